#!/usr/bin/python3
"""The layering of src/, read from the #include lines: the core includes no end and no ROS, and
no end includes another. Programs that run several ends together are put together in their
own main, where an end's folder lists it."""
import os
import re
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(ROOT, "src")

CORE = ["stream", "io", "net", "ubx", "msg", "ros1wire", "solution", "settings", "rosbag1",
        "mcap", "cdr", "link"]
ENDS = ["ros1", "ros2", "convert"]
# Headers of any ROS (ROS 1's C++ API and message packages, ROS 2's rcl, rclcpp and rmw).
ROS_HEADER = re.compile(r"#include\s*<(ros|rosbag|tf2|tf2_ros|std_msgs|geometry_msgs|nav_msgs|"
                        r"sensor_msgs|tf2_msgs|diagnostic_msgs|diagnostic_updater|rcl|rclcpp|"
                        r"rmw)/")
PROJECT_HEADER = re.compile(r'#include\s*"([a-z0-9_]+)/')
# The programs that run the ROS 1 node with the ROS 2 end beside it: their mains alone.
COMPOSING_MAINS = {os.path.join("ros1", "main.cpp")}


def sources(folder):
    for directory, _, files in os.walk(os.path.join(SRC, folder)):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(directory, name)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.lstrip().startswith("#include")]


class Layering(unittest.TestCase):
    def test_every_folder_is_listed(self):
        folders = {d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d))}
        self.assertEqual(folders, set(CORE) | set(ENDS))

    def test_core_includes_no_end_and_no_ros(self):
        for folder in CORE:
            for path in sources(folder):
                for line in includes(path):
                    with self.subTest(file=os.path.relpath(path, ROOT), include=line):
                        match = PROJECT_HEADER.search(line)
                        self.assertFalse(match and match.group(1) in ENDS, "core includes an end")
                        self.assertIsNone(ROS_HEADER.search(line), "core includes ROS")

    def test_no_end_includes_another(self):
        for end in ENDS:
            for path in sources(end):
                if os.path.relpath(path, SRC) in COMPOSING_MAINS:
                    continue
                for line in includes(path):
                    match = PROJECT_HEADER.search(line)
                    with self.subTest(file=os.path.relpath(path, ROOT), include=line):
                        self.assertFalse(match and match.group(1) in ENDS and
                                         match.group(1) != end, "an end includes another")

    def test_the_check_sees_a_violation(self):
        # The patterns match the lines they are meant to catch.
        self.assertTrue(ROS_HEADER.search("#include <ros/time.h>"))
        self.assertTrue(ROS_HEADER.search("#include <geometry_msgs/PointStamped.h>"))
        self.assertIsNone(ROS_HEADER.search('#include "rosbag1/bag_writer.h"'))
        self.assertEqual(PROJECT_HEADER.search('#include "ros2/ros2_output.h"').group(1), "ros2")


if __name__ == "__main__":
    unittest.main()
