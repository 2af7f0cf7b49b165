#!/usr/bin/python3
"""Prints a bag as ROS's own Python rosbag module reads it, for the bag writer's round-trip test:

  read_bag.py BAG

  "chunks N" and "compression NAME" (from the chunk records), then per topic
  "topic TOPIC TYPE MD5 COUNT" in name order, then per message in time order
  "message TOPIC SEC NSEC LATCHING CALLERID HEX" (LATCHING 1 or 0, HEX the serialised message
  or "-" when empty). Definitions are printed as "definition TOPIC HEX".
"""
import sys

import rosbag


def text(value):
    """A connection header field as text; the module gives some fields as bytes."""
    return value.decode() if isinstance(value, bytes) else value


def main(path):
    with rosbag.Bag(path) as bag:
        # The chunk count is not offered publicly; the reader keeps one info per chunk record.
        print("chunks", len(bag._chunks))
        print("compression", bag.get_compression_info().compression)
        info = bag.get_type_and_topic_info()
        for topic in sorted(info.topics):
            entry = info.topics[topic]
            print("topic", topic, entry.msg_type, info.msg_types[entry.msg_type],
                  entry.message_count)
        for connection in sorted(bag._get_connections(), key=lambda c: c.topic):
            definition = text(connection.header["message_definition"]).encode()
            print("definition", connection.topic, definition.hex())
        for topic, raw, time, header in bag.read_messages(raw=True,
                                                          return_connection_header=True):
            data = bytes(raw[1])
            print("message", topic, time.secs, time.nsecs, text(header.get("latching", "0")),
                  text(header["callerid"]), data.hex() if data else "-")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
