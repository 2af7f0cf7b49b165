#!/usr/bin/python3
"""Private parameters through a real rosmaster: the node started as roslaunch starts it (with
"__name:=") or with rosrun's "_name:=value" arguments, parameters set with ROS's own client,
the echo read from the node's output and the settings in force read back from ~effective. And
the warnings about them, and the node's other warnings, on /rosout as rqt_console and rosout.log
get them through roscore's rosout node."""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import rosgraph
import rospy
from rosgraph_msgs.msg import Log

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from process_support import free_port, wait_for  # noqa: E402
NODE = os.environ["ORVEX_NODE_EXE"]
NAME = "/orvex_solution2ros"
CLEANING_UP = "Cleaning up and exiting program ..."


class Node:
    """The node as a child process, its output gathered in a file."""

    def __init__(self, arguments, env, separate_errors=False):
        self.log = tempfile.NamedTemporaryFile(prefix="orvex-node-", suffix=".log")
        self.errors = tempfile.NamedTemporaryFile(prefix="orvex-node-", suffix=".err")
        self.process = subprocess.Popen([NODE, "zorsolution2ros"] + arguments, cwd=ROOT, env=env,
                                        stdout=self.log,
                                        stderr=self.errors if separate_errors else subprocess.STDOUT)

    def output(self):
        with open(self.log.name) as f:
            return f.read()

    def error_output(self):
        with open(self.errors.name) as f:
            return f.read()

    def wait_for_output(self, text, count=1):
        return wait_for(lambda: self.output().count(text) >= count)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=60)


def options_block(output):
    """The lines from "Options set: " to the empty line after it."""
    start = output.index("Options set: \n") + len("Options set: \n")
    return output[start:output.index("\n\n", start)].split("\n")


def before_options(output):
    return output[:output.index("Options set: ")].split("\n")


class RosMaster:
    """A rosmaster on a free port; with `roscore`, the rosout node as well."""

    def __init__(self, roscore=False):
        self.port = free_port()
        self.uri = "http://127.0.0.1:%d/" % self.port
        self.home = tempfile.mkdtemp(prefix="orvex-ros-home-")
        command = ["roscore"] if roscore else ["rosmaster", "--core"]
        self.process = subprocess.Popen(command + ["-p", str(self.port)],
                                        env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.master = rosgraph.Master("/orvex_parameter_test", master_uri=self.uri)
        if not wait_for(self.online):
            raise AssertionError("rosmaster did not start")

    def online(self):
        try:
            self.master.getPid()
            return True
        except Exception:
            return False

    def has_node(self, name):
        try:
            self.master.lookupNode(name)
            return True
        except Exception:
            return False

    def env(self):
        env = dict(os.environ)
        env.update(ROS_MASTER_URI=self.uri, ROS_HOME=self.home, ROS_LOG_DIR=self.home,
                   ROS_IP="127.0.0.1")
        return env

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(timeout=60)


class ParameterTable(unittest.TestCase):
    """One case per row: parameters on the master, the node's own words, and what it shows."""

    @classmethod
    def setUpClass(cls):
        cls.ros = RosMaster()

    @classmethod
    def tearDownClass(cls):
        cls.ros.stop()

    def run_node(self, parameters, arguments, named=True, until="TCP client connecting"):
        master = self.ros.master
        for namespace in self.node_namespaces():
            master.deleteParam(namespace)
        for name, value in parameters.items():
            master.setParam(NAME + "/" + name, value)
        node = Node(arguments + (["__name:=orvex_solution2ros"] if named else []), self.ros.env())
        try:
            self.assertTrue(node.wait_for_output(until), node.output())
        finally:
            self.assertEqual(node.stop(), 0)
        return node.output()

    def node_namespaces(self):
        """The namespaces on the master that hold parameters of the node: its given name, or the
        anonymous name ROS makes of "orvex_solution2ros" when it has none."""
        found = set()
        for name in self.ros.master.getParamNames():
            match = re.match(r"(/orvex_solution2ros(_\d+)?)/", name)
            if match:
                found.add(match.group(1))
        return sorted(found)

    def effective(self):
        return self.ros.master.getParam(NAME + "/effective")

    def test_private_arguments_without_a_name(self):
        """rosrun's "_name:=value" alone: the values land under the node's anonymous name, typed
        as ROS types them, and count as parameters with the same checks and precedence. The
        node connects to a host, so that ROS starts in the connection loop as well."""
        host = ListenerCountingConnections()
        cases = [
            ("the rosrun idiom",
             ["_port:=%d" % host.port, "_enable_odom:=true", "_topic_prefix:=/rr"],
             ["   port: %d (parameter)" % host.port],
             ["   topic_prefix: /rr (parameter)", "   enable_odom: set (parameter)"],
             {"port": host.port, "enable_odom": True, "topic_prefix": "/rr"},
             {"port": host.port, "enable_odom": True, "topic_prefix": "/rr"}),
            ("the command line wins; wrong types, ranges and names are refused",
             ["--port", str(host.port), "_port:=1234", "_publish_path:=1",
              "_enable_odometry:=true", "_path_max_length:=-1", "_navsatfix_frame:=2.5"],
             ["Bad value for ~navsatfix_frame: 2.5 (expected a string), keeping gnss",
              "Bad value for ~publish_path: 1 (expected true or false), keeping false",
              "[WARN] Unknown parameter ~enable_odometry: no option of this name, ignored",
              "   port: %d" % host.port],
             ["Bad value for ~path_max_length: -1 (allowed: 0 or more), keeping 10000",
              "   path_max_length: 10000"],
             {"port": 1234, "publish_path": 1, "enable_odometry": True, "path_max_length": -1,
              "navsatfix_frame": 2.5},
             {"port": host.port, "publish_path": False, "path_max_length": 10000,
              "navsatfix_frame": "gnss"}),
        ]
        for what, arguments, head, block, on_master, effective in cases:
            with self.subTest(what):
                output = self.run_node({}, arguments, named=False,
                                       until="Decoding Orvex sensor fusion solution stream")
                namespaces = self.node_namespaces()
                self.assertEqual(len(namespaces), 1, namespaces)
                namespace = namespaces[0]
                self.assertRegex(namespace, r"^/orvex_solution2ros_\d+$")
                master = self.ros.master
                for name, value in on_master.items():
                    held = master.getParam(namespace + "/" + name)
                    self.assertEqual((held, type(held)), (value, type(value)), name)
                lines = before_options(output)
                for line in head:
                    self.assertEqual(lines.count(line), 1, line + "\n" + output)
                self.assertEqual(options_block(output), block, output)
                written = master.getParam(namespace + "/effective")
                for name, value in effective.items():
                    self.assertEqual(written[name], value, name)
                self.assertEqual(output.count("[WARN]"), sum("[WARN]" in l for l in head), output)

    def test_cases(self):
        host = free_port()  # nothing listens there: the node never connects
        cases = [
            ("parameter only",
             {"port": host, "topic_prefix": "/car", "enable_odom": True, "reconnection_delay": 2,
              "leap_seconds": 17},
             [],
             ["   port: %d (parameter)" % host],
             ["   topic_prefix: /car (parameter)", "   enable_odom: set (parameter)",
              "   leap_seconds: 17 (parameter) (no effect without --use_gnss_time)"],
             {"port": host, "topic_prefix": "/car", "enable_odom": True,
              "reconnection_delay": 2, "leap_seconds": 17}),
            ("flag only",
             {},
             ["--port", str(host), "--enable_odom", "--topic_prefix", "/flag"],
             ["   port: %d" % host],
             ["   topic_prefix: /flag", "   enable_odom: set"],
             {"port": host, "topic_prefix": "/flag", "enable_odom": True, "enable_pose": False}),
            ("both, the flag wins",
             {"port": 1234, "topic_prefix": "/param", "enable_pose": True},
             ["--port", str(host), "--topic_prefix", "/flag"],
             ["   port: %d" % host],
             ["   topic_prefix: /flag", "   enable_pose: set (parameter)"],
             {"port": host, "topic_prefix": "/flag", "enable_pose": True}),
            ("wrong type",
             {"reconnection_delay": "3", "publish_path": 1, "navsatfix_frame": 5.5},
             ["--port", str(host)],
             ['Bad value for ~navsatfix_frame: 5.5 (expected a string), keeping gnss',
              'Bad value for ~publish_path: 1 (expected true or false), keeping false',
              'Bad value for ~reconnection_delay: "3" (expected an integer), keeping 5'],
             ["   no additional options set"],
             {"reconnection_delay": 5, "publish_path": False, "navsatfix_frame": "gnss"}),
            ("out of range",
             {"port": 70000, "path_max_length": -1, "diagnostics_min_rate": 300},
             ["--ip", "127.0.0.1"],
             ["Bad value for ~port: 70000 (allowed: 1 to 65535), keeping 6001",
              "   port: 6001"],
             ["Bad value for ~path_max_length: -1 (allowed: 0 or more), keeping 10000",
              "   path_max_length: 10000",
              "Bad value for ~diagnostics_min_rate: 300 (allowed: 1 to 250), keeping 5",
              "   diagnostics_min_rate: 5"],
             {"port": 6001, "path_max_length": 10000, "diagnostics_min_rate": 5}),
            ("unknown name, and what an earlier run wrote back",
             {"enable_odometry": True, "effective": {"port": 1, "enable_odom": True}},
             ["--port", str(host)],
             ["[WARN] Unknown parameter ~enable_odometry: no option of this name, ignored"],
             ["   no additional options set"],
             {"port": host, "enable_odom": False}),
            ("a private parameter given as an argument, as ROS sets it",
             {},
             ["--port", str(host), "_navsatfix_frame:=antenna", "_publish_imu:=true"],
             [],
             ["   navsatfix_frame: antenna (parameter)", "   publish_imu: enabled (parameter)"],
             {"navsatfix_frame": "antenna", "publish_imu": True}),
        ]
        for what, parameters, arguments, head, block, effective in cases:
            with self.subTest(what):
                output = self.run_node(parameters, arguments)
                lines = before_options(output)
                for line in head:
                    self.assertEqual(lines.count(line), 1, line + "\n" + output)
                self.assertEqual(options_block(output), block, output)
                written = self.effective()
                for name, value in effective.items():
                    self.assertEqual(written[name], value, name)
                self.assertNotIn("effective", written)
                self.assertEqual(output.count("[WARN]"), sum("[WARN]" in l for l in head), output)

    def test_without_name_the_parameters_are_ignored(self):
        host = free_port()
        output = self.run_node({"port": 1234, "enable_odom": True, "publish_path": True},
                               ["--port", str(host)], named=False)
        self.assertNotIn("(parameter)", output)
        self.assertIn("   port: %d\n" % host, output)
        self.assertEqual(options_block(output), ["   no additional options set"])
        self.assertFalse(self.ros.master.hasParam(NAME + "/effective"))


class ListenerCountingConnections:
    """A TCP port that accepts and counts connections and answers nothing: no master."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.count = 0
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            self.count += 1
            connection.close()


class NoMaster(unittest.TestCase):
    def run_without_master(self, opt_in):
        fake_master = ListenerCountingConnections()
        env = dict(os.environ, ROS_MASTER_URI="http://127.0.0.1:%d/" % fake_master.port,
                   ROS_HOME=tempfile.mkdtemp(prefix="orvex-ros-home-"))
        arguments = ["--port", str(free_port()), "--reconnection_delay", "0"]
        node = Node(arguments + opt_in, env)
        return fake_master, node

    def test_without_name_no_master_is_contacted_before_the_first_connection(self):
        fake_master, node = self.run_without_master([])
        try:
            self.assertTrue(node.wait_for_output("Client reconnect in", count=3), node.output())
        finally:
            self.assertEqual(node.stop(), 0)
        self.assertEqual(fake_master.count, 0)
        self.assertIn(CLEANING_UP, node.output())

    def test_with_name_the_node_waits_for_the_master_and_stops_on_a_signal(self):
        for opt_in in (["__name:=orvex_solution2ros"], ["_enable_odom:=true"]):
            with self.subTest(opt_in[0]):
                fake_master, node = self.run_without_master(opt_in)
                try:
                    self.assertTrue(node.wait_for_output(
                        "[WARN] Waiting for the ROS master at http://127.0.0.1:%d/ to read the "
                        "parameters" % fake_master.port), node.output())
                    self.assertTrue(wait_for(lambda: fake_master.count >= 2))
                    self.assertNotIn("Options set", node.output())
                finally:
                    node.process.send_signal(signal.SIGINT)
                    self.assertEqual(node.process.wait(timeout=60), 0)
                self.assertIn(CLEANING_UP, node.output())


class TalkingHost:
    """A fusion host that keeps its client and sends it a zero byte every 20 ms: no frames, but
    never silent."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(4)
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            try:
                while True:
                    connection.sendall(b"\0")
                    time.sleep(0.02)
            except OSError:
                connection.close()


class RosoutCopies(unittest.TestCase):
    """The node's [WARN] lines on /rosout at level WARN under the node's name, as roscore's rosout
    node passes them on to /rosout_agg (what rqt_console shows) and rosout.log; the console text
    stays as it is, with nothing on standard error."""

    @classmethod
    def setUpClass(cls):
        cls.ros = RosMaster(roscore=True)
        os.environ.update(cls.ros.env())
        if not wait_for(lambda: cls.ros.has_node("/rosout")):
            raise AssertionError("roscore started no rosout node")
        rospy.init_node("orvex_rosout_test", anonymous=True, disable_signals=True)
        cls.lock = threading.Lock()
        cls.received = []
        cls.subscriber = rospy.Subscriber("/rosout_agg", Log, cls.receive, queue_size=1000)
        if not wait_for(lambda: cls.subscriber.get_num_connections() > 0):
            raise AssertionError("no connection to /rosout_agg")

    @classmethod
    def tearDownClass(cls):
        rospy.signal_shutdown("test done")
        cls.ros.stop()

    @classmethod
    def receive(cls, message):
        with cls.lock:
            cls.received.append(message)

    def from_node(self, name):
        with self.lock:
            return [m for m in self.received if m.name == name and m.level >= Log.WARN]

    def rosout_log(self):
        text = ""
        for path in glob.glob(os.path.join(self.ros.home, "**", "rosout.log"), recursive=True):
            with open(path) as f:
                text += f.read()
        return text

    def test_warnings_before_and_after_ros_starts(self):
        """Two configuration warnings printed before the node is a ROS node (it becomes one
        on connecting to the host), one while it is: recording to /dev/full fails on the first
        bytes received."""
        name = "/orvex_rosout_probe"
        expected = [
            (Log.WARN, "Unknown parameter ~enable_odometry: no option of this name, ignored"),
            (Log.WARN, "Unknown option --prot: ignored"),
            (Log.WARN,
             "Writing to '/dev/full' failed (No space left on device): recording stopped."),
        ]
        host = TalkingHost()
        started = time.time()
        node = Node(["--port", str(host.port), "--prot", "5", "--record_raw", "/dev/full",
                     "_enable_odometry:=true", "__name:=" + name[1:]], self.ros.env(),
                    separate_errors=True)
        try:
            self.assertTrue(wait_for(lambda: len(self.from_node(name)) >= len(expected)),
                            node.output())
            log_lines = lambda: [l for l in self.rosout_log().splitlines() if name in l]
            self.assertTrue(wait_for(lambda: len(log_lines()) >= len(expected)),
                            self.rosout_log())
        finally:
            self.assertEqual(node.stop(), 0)
        messages = self.from_node(name)
        self.assertEqual([(m.level, m.msg) for m in messages], expected)
        stamps = [m.header.stamp.to_sec() for m in messages]
        self.assertEqual(stamps, sorted(stamps))
        self.assertTrue(started <= stamps[0] and stamps[-1] <= time.time(), stamps)
        for line, (_, text) in zip(log_lines(), expected):
            self.assertIn(" WARN ", line)
            self.assertTrue(line.endswith(text), line)

        output = node.output()
        for _, text in expected:
            self.assertEqual(output.count("[WARN] " + text + "\n"), 1, output)
        self.assertEqual(output.count("[WARN]"), len(expected), output)
        self.assertEqual(node.error_output(), "")


if __name__ == "__main__":
    sys.exit(unittest.main())
