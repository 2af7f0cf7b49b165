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
  bag_check.py ranges BAG
      for every stamp t in the bag, read_messages with end_time t, with start_time t and with
      both must give the messages a full read finds in that range; the bag's start and end
      times must be its first and last stamps
  bag_check.py parts WHOLE [--max-span S] PART...
      the PARTs of a split bag: per topic, their messages one after the other must be WHOLE's,
      /path apart; each part has one /path, whose poses are the part's /pose_enu poses; with
      --max-span, no part spans more than S seconds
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


def ranges(path):
    with rosbag.Bag(path) as bag:
        every = [(topic, t.to_nsec()) for topic, _, t in bag.read_messages(raw=True)]
        stamps = sorted({t for _, t in every})
        failed = 0
        for t in stamps:
            at = rospy.Time(t // 1000000000, t % 1000000000)
            for start, end in ((None, at), (at, None), (at, at)):
                wanted = sorted(m for m in every if (start is None or m[1] >= t)
                                and (end is None or m[1] <= t))
                found = sorted((topic, time.to_nsec()) for topic, _, time in
                               bag.read_messages(start_time=start, end_time=end, raw=True))
                if found != wanted:
                    print("from", start, "to", end, ": found", len(found), "of", len(wanted))
                    failed += 1
        first = rospy.Time(stamps[0] // 1000000000, stamps[0] % 1000000000).to_sec()
        last = rospy.Time(stamps[-1] // 1000000000, stamps[-1] % 1000000000).to_sec()
        if bag.get_start_time() != first or bag.get_end_time() != last:
            print("start", bag.get_start_time(), "end", bag.get_end_time(), "but the stamps go from",
                  first, "to", last)
            failed += 1
        print("ranges", 3 * len(stamps), "failed", failed)
    return 1 if failed else 0


def pose_values(header, pose):
    """The numbers of a stamped pose: messages of two bags have classes of their own."""
    p, q = pose.position, pose.orientation
    return (header.stamp.to_nsec(), header.frame_id, p.x, p.y, p.z, q.x, q.y, q.z, q.w)


def parts(whole_path, part_paths, max_span):
    whole = read_topics(whole_path)
    whole.pop("/path", None)
    joined = {}
    failed = False
    for path in part_paths:
        with rosbag.Bag(path) as bag:
            times = [t.to_nsec() for _, _, t in bag.read_messages(raw=True)]
            span = (max(times) - min(times)) / 1e9
            if max_span is not None and span > max_span:
                print(path, "spans", span, "s")
                failed = True
            poses = [m for _, m, _ in bag.read_messages(topics=["/orvex/solution/pose_enu"])]
            paths = [m for _, m, _ in bag.read_messages(topics=["/path"])]
            if len(paths) != 1:
                print(path, "has", len(paths), "/path messages")
                failed = True
            elif ([pose_values(p.header, p.pose) for p in paths[0].poses] !=
                  [pose_values(p.header, p.pose.pose) for p in poses]):
                print(path, "/path has", len(paths[0].poses), "poses, the part",
                      len(poses), "/pose_enu")
                failed = True
        for topic, (datatype, messages) in read_topics(path).items():
            if topic != "/path":
                joined.setdefault(topic, (datatype, []))[1].extend(messages)
        print(path, len(times), "messages over", span, "s")
    if joined != whole:
        print("the parts together differ from the whole bag:",
              {t: len(m) for t, (_, m) in joined.items()}, {t: len(m) for t, (_, m) in whole.items()})
        failed = True
    return 1 if failed else 0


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
    if len(argv) >= 3 and argv[0] == "parts":
        rest = argv[2:]
        max_span = None
        if rest[0] == "--max-span":
            max_span = float(rest[1])
            rest = rest[2:]
        return parts(argv[1], rest, max_span)
    if len(argv) >= 2 and argv[0] == "ranges":
        return ranges(argv[1])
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
