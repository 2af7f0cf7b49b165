#!/usr/bin/python3
"""Compares an MCAP file the converter wrote with the bag of the same conversion.

    /usr/bin/python3 mcap_check.py BAG DECODED.json ros2|ros1

DECODED.json is what decode_mcap.mjs printed for the MCAP file (@mcap/core and Foxglove's
decoders). The bag is read by ROS's own Python rosbag module. Checked: the same topics with the
same message counts, in the same order per topic; each MCAP log time (and publish time) equal
to the bag time; every field equal, ROS 2 style for ros2 (header without seq, time as
sec/nanosec) and in full for ros1, where each payload must also be the bag's bytes. Prints
"ok: ..." and exits 0, or prints the differences and exits 1.
"""

import json
import math
import sys
from collections import defaultdict

import genpy
import rosbag


def plain(value, ros2):
    """A ROS 1 message as the JSON the decoders print: dicts, lists, numbers, strings."""
    if isinstance(value, genpy.TVal):
        if ros2:
            return {"sec": value.secs, "nanosec": value.nsecs}
        return {"sec": value.secs, "nsec": value.nsecs}
    if isinstance(value, genpy.Message):
        out = {}
        for slot in value.__slots__:
            if ros2 and slot == "seq" and value._type == "std_msgs/Header":
                continue
            out[slot] = plain(getattr(value, slot), ros2)
        return out
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    if isinstance(value, (list, tuple)):
        return [plain(v, ros2) for v in value]
    if isinstance(value, float) and not math.isfinite(value):
        return str(value).replace("nan", "NaN").replace("inf", "Infinity")
    return value


def differences(expected, got, path, out):
    if isinstance(expected, dict) and isinstance(got, dict):
        if set(expected) != set(got):
            out.append("%s: fields %s, decoded %s" % (path, sorted(expected), sorted(got)))
            return
        for key in expected:
            differences(expected[key], got[key], path + "." + key, out)
    elif isinstance(expected, list) and isinstance(got, list):
        if len(expected) != len(got):
            out.append("%s: %d items, decoded %d" % (path, len(expected), len(got)))
            return
        for i, (e, g) in enumerate(zip(expected, got)):
            differences(e, g, "%s[%d]" % (path, i), out)
    elif isinstance(expected, bool) or isinstance(got, bool):
        if bool(expected) != bool(got) or not isinstance(got, bool):
            out.append("%s: %r, decoded %r" % (path, expected, got))
    elif expected != got:
        out.append("%s: %r, decoded %r" % (path, expected, got))


def main():
    bag_path, decoded_path, profile = sys.argv[1:4]
    ros2 = profile == "ros2"
    with open(decoded_path) as f:
        decoded = json.load(f)
    if "error" in decoded:
        print("reader refused the file: " + decoded["error"])
        return 1
    by_topic = defaultdict(list)
    for m in decoded["messages"]:
        by_topic[m["topic"]].append(m)

    problems = []
    bag_counts = defaultdict(int)
    with rosbag.Bag(bag_path) as bag:
        for topic, msg, t in bag.read_messages():
            i = bag_counts[topic]
            bag_counts[topic] += 1
            if i >= len(by_topic[topic]):
                continue
            m = by_topic[topic][i]
            where = "%s #%d" % (topic, i)
            if int(m["logTime"]) != t.to_nsec() or int(m["publishTime"]) != t.to_nsec():
                problems.append("%s: log time %s, publish time %s, bag time %d" % (
                    where, m["logTime"], m["publishTime"], t.to_nsec()))
            differences(plain(msg, ros2), m["message"], where, problems)
        if not ros2:
            raw_counts = defaultdict(int)
            for topic, raw, _t in bag.read_messages(raw=True):
                i = raw_counts[topic]
                raw_counts[topic] += 1
                if i < len(by_topic[topic]) and raw[1].hex() != by_topic[topic][i]["data"]:
                    problems.append("%s #%d: payload is not the bag's bytes" % (topic, i))
    mcap_counts = {t: len(ms) for t, ms in by_topic.items()}
    if dict(bag_counts) != mcap_counts:
        problems.append("message counts per topic: bag %s, MCAP %s" % (
            sorted(bag_counts.items()), sorted(mcap_counts.items())))
    if problems:
        print("\n".join(problems[:20]))
        print("%d differences" % len(problems))
        return 1
    print("ok: %d messages on %d topics" % (sum(bag_counts.values()), len(bag_counts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
