#!/usr/bin/python3
"""Bag checks for the converter's tests, with ROS's own Python rosbag module as the reader.

  bag_check.py count BAG
      reads every message, prints "TOPIC COUNT" per topic and "total N"
  bag_check.py compare LIVE[,LIVE...] CONVERTED [--may-miss TOPIC=N ...] [--last-only TOPIC ...]
      every topic of the LIVE bags must be in CONVERTED with the same type, and its messages
      must be byte for byte the converted ones, in order, and every converted topic must be
      live; a topic named by --may-miss may lack up to N of the converted messages at the start
      and end together (a subscriber that could only connect after the first one was sent);
      for a topic named by --last-only, the one converted message must equal the live one's
      last; for a topic named by --no-stamp, the header stamps are left out of the comparison
      (the live one is the receive time). Prints "TOPIC COUNT" per compared topic, exits 1 on a difference.
  bag_check.py wait-connected NODE TOPIC... [--timeout S]
      waits until NODE has an inbound connection on every TOPIC
"""
import io
import sys
import time
import xmlrpc.client

import rosbag
import rosgraph
import rospy


def read_topics(path, no_stamp=()):
    """topic -> (type, [serialised message, ...]) in the order of the bag's reader; the
    messages of the topics in no_stamp with a zero header stamp."""
    topics = {}
    with rosbag.Bag(path) as bag:
        for topic, raw, _ in bag.read_messages(raw=True):
            entry = topics.setdefault(topic, (raw[0], []))
            data = bytes(raw[1])
            if topic in no_stamp:
                message = raw[4]()
                message.deserialize(data)
                message.header.stamp = rospy.Time(0)
                buffer = io.BytesIO()
                message.serialize(buffer)
                data = buffer.getvalue()
            entry[1].append(data)
    return topics


def count(path):
    topics = read_topics(path)
    total = 0
    for topic in sorted(topics):
        print(topic, len(topics[topic][1]))
        total += len(topics[topic][1])
    print("total", total)
    return 0


def compare(live_paths, converted_path, may_miss, last_only, no_stamp):
    live = {}
    for path in live_paths.split(","):
        live.update(read_topics(path, no_stamp))
    converted = read_topics(converted_path, no_stamp)
    failed = False
    for topic in sorted(live):
        live_type, live_messages = live[topic]
        if topic not in converted:
            print("missing in the converted bag:", topic)
            failed = True
            continue
        converted_type, converted_messages = converted[topic]
        if live_type != converted_type:
            print(topic, "type", live_type, "!=", converted_type)
            failed = True
            continue
        if topic in last_only:
            if len(converted_messages) != 1 or converted_messages[0] != live_messages[-1]:
                print(topic, "the converted message is not the live one's last")
                failed = True
            print(topic, len(converted_messages))
            continue
        missing = len(converted_messages) - len(live_messages)
        if missing < 0 or missing > may_miss.get(topic, 0):
            print(topic, "live", len(live_messages), "converted", len(converted_messages))
            failed = True
            continue
        offsets = [k for k in range(missing + 1)
                   if converted_messages[k:k + len(live_messages)] == live_messages]
        if not offsets:
            for index, (a, b) in enumerate(zip(live_messages, converted_messages)):
                if a != b:
                    print(topic, "message", index, "differs")
                    break
            failed = True
            continue
        print(topic, len(live_messages),
              "" if missing == 0 else "(%d missed by the recorder)" % missing)
    for topic in sorted(set(converted) - set(live)):
        print("only in the converted bag:", topic)
        failed = True
    return 1 if failed else 0


def wait_connected(node, topics, timeout):
    master = rosgraph.Master("/bag_check")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            uri = master.lookupNode(node)
            code, _, info = xmlrpc.client.ServerProxy(uri).getBusInfo("/bag_check")
            inbound = {entry[4] for entry in info if code == 1 and entry[2] == "i"}
            if all(topic in inbound for topic in topics):
                return 0
        except (rosgraph.MasterError, OSError, xmlrpc.client.Error):
            pass
        time.sleep(0.05)
    print("not connected within", timeout, "s:", node, topics)
    return 1


def main(argv):
    if len(argv) >= 2 and argv[0] == "count":
        return count(argv[1])
    if len(argv) >= 3 and argv[0] == "compare":
        may_miss = {}
        last_only = set()
        no_stamp = set()
        rest = argv[3:]
        while rest:
            if rest[0] == "--may-miss":
                topic, number = rest[1].rsplit("=", 1)
                may_miss[topic] = int(number)
            elif rest[0] == "--no-stamp":
                no_stamp.add(rest[1])
            elif rest[0] == "--last-only":
                last_only.add(rest[1])
            else:
                break
            rest = rest[2:]
        return compare(argv[1], argv[2], may_miss, last_only, no_stamp)
    if len(argv) >= 3 and argv[0] == "wait-connected":
        timeout = 120.0
        topics = argv[2:]
        if "--timeout" in topics:
            at = topics.index("--timeout")
            timeout = float(topics[at + 1])
            topics = topics[:at] + topics[at + 2:]
        return wait_connected(argv[1], topics, timeout)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
