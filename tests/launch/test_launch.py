#!/usr/bin/python3
"""The launch files as roslaunch reads them: the options each argument gives the node, and the
demo launch running end to end (roslaunch starts its own master on a free port)."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE = None  # a package directory holding the launch files and this build's executables


def setUpModule():
    """roslaunch takes the first executable of a name under the package directory: give it one
    package with exactly the executables under test (paths from the build, see CMakeLists)."""
    global PACKAGE
    scratch = tempfile.mkdtemp(prefix="orvex-launch-test-")
    PACKAGE = os.path.join(scratch, "orvex_ros_adapter")
    os.makedirs(os.path.join(PACKAGE, "bin", "configs"))
    shutil.copy(os.path.join(ROOT, "package.xml"), PACKAGE)
    shutil.copytree(os.path.join(ROOT, "launch"), os.path.join(PACKAGE, "launch"))
    shutil.copy(os.path.join(ROOT, "configs", "ORVEX.conf"),
                os.path.join(PACKAGE, "bin", "configs"))
    for variable in ("ORVEX_NODE_EXE", "ORVEX_HOST_EXE"):
        executable = os.environ[variable]
        os.symlink(executable, os.path.join(PACKAGE, "bin", os.path.basename(executable)))


def tearDownModule():
    shutil.rmtree(os.path.dirname(PACKAGE), ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def environment(master_port=11311):
    env = dict(os.environ)
    env["ROS_PACKAGE_PATH"] = PACKAGE
    env["ROS_MASTER_URI"] = "http://127.0.0.1:%d/" % master_port
    env["ROS_HOME"] = os.path.join(os.path.dirname(PACKAGE), "ros-home")
    return env


def node_command(launch_file, node_name, *arguments):
    """The command line roslaunch would run for one node, without running it."""
    out = subprocess.run(["roslaunch", "--args", node_name, os.path.join(PACKAGE, "launch", launch_file)] +
                         list(arguments), env=environment(), cwd=ROOT, capture_output=True,
                         text=True, timeout=60)
    if out.returncode != 0:
        raise AssertionError("roslaunch --args failed:\n" + out.stdout + out.stderr)
    return out.stdout.split()


def option_value(words, option):
    return words[words.index(option) + 1]


class NodeArguments(unittest.TestCase):
    FLAGS = ["use_original_timestamps", "remove_pos_offset", "publish_to_tf", "publish_path",
             "publish_ref_station", "enable_odom", "enable_pose", "odom_only", "pose_only",
             "publish_navsatfix", "publish_imu", "publish_diagnostics", "use_gnss_time"]

    def flags_given(self, words):
        return [w[2:] for w in words if w[2:] in self.FLAGS]

    def test_defaults(self):
        words = node_command("orvex_ros_adapter.launch", "orvex_solution2ros")
        self.assertIn("zorsolution2ros", words)
        for option, value in [("--ip", "127.0.0.1"), ("--port", "6001"),
                              ("--reconnection_delay", "5"), ("--topic_prefix", "/orvex/solution"),
                              ("--publisher_queue_size", "1"), ("--path_max_length", "10000"),
                              ("--navsatfix_frame", "gnss"), ("--leap_seconds", "18")]:
            self.assertEqual(option_value(words, option), value, option)
        self.assertEqual(self.flags_given(words), [])
        self.assertNotIn("--record_raw", words)

    def test_each_flag_argument_gives_its_option(self):
        for argument in self.FLAGS:
            with self.subTest(argument=argument):
                words = node_command("orvex_ros_adapter.launch", "orvex_solution2ros",
                                     argument + ":=true")
                self.assertEqual(self.flags_given(words), [argument])

    def test_values_and_recording(self):
        words = node_command("orvex_ros_adapter.launch", "orvex_solution2ros", "ip:=10.0.0.7",
                             "port:=6100", "topic_prefix:=/car", "record_raw:=/tmp/r.ubx")
        self.assertEqual(option_value(words, "--ip"), "10.0.0.7")
        self.assertEqual(option_value(words, "--port"), "6100")
        self.assertEqual(option_value(words, "--topic_prefix"), "/car")
        self.assertEqual(option_value(words, "--record_raw"), "/tmp/r.ubx")

    def test_demo_host_and_node_share_the_port(self):
        host = node_command("demo.launch", "orvex_sim_host", "port:=16321", "rate:=50")
        self.assertEqual(option_value(host, "--port"), "16321")
        self.assertEqual(option_value(host, "--rate"), "50")
        node = node_command("demo.launch", "orvex_solution2ros", "port:=16321")
        self.assertEqual(option_value(node, "--port"), "16321")
        for flag in ["--enable_odom", "--enable_pose", "--publish_to_tf", "--publish_path"]:
            self.assertIn(flag, node)

    def test_demo_opens_rviz_with_the_package_view_only_when_asked(self):
        demo = os.path.join(PACKAGE, "launch", "demo.launch")
        nodes = subprocess.run(["roslaunch", "--nodes", demo], env=environment(), cwd=ROOT,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(nodes.returncode, 0, nodes.stderr)
        self.assertNotIn("/rviz", nodes.stdout.split())
        rviz = node_command("demo.launch", "rviz", "rviz:=true")
        self.assertEqual(option_value(rviz, "-d"), os.path.join(PACKAGE, "launch", "orvex.rviz"))
        self.assertTrue(os.path.isfile(option_value(rviz, "-d")))


class DemoLaunch(unittest.TestCase):
    def test_runs_publishes_and_stops_on_sigint(self):
        master_port = free_port()
        env = environment(master_port)
        launch = subprocess.Popen(["roslaunch", "-p", str(master_port),
                                   os.path.join(PACKAGE, "launch", "demo.launch"),
                                   "port:=%d" % free_port()],
                                  env=env, cwd=ROOT, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            received = None
            deadline = time.monotonic() + 90
            while time.monotonic() < deadline and launch.poll() is None:
                echo = subprocess.run(["rostopic", "echo", "-n", "1",
                                       "/orvex/solution/odom/child_frame_id"],
                                      env=env, capture_output=True, text=True, timeout=60)
                if echo.returncode == 0 and "base_link" in echo.stdout:
                    received = echo.stdout
                    break
                time.sleep(0.5)
            if received is None and launch.poll() is not None:
                self.fail("the demo launch ended early:\n" + launch.communicate()[0])
            self.assertIsNotNone(received, "no odometry from the demo launch")
        finally:
            if launch.poll() is None:
                os.killpg(launch.pid, signal.SIGINT)
            try:
                output, _ = launch.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(launch.pid, signal.SIGKILL)
                output, _ = launch.communicate()
        self.assertEqual(launch.returncode, 0, output)
        self.assertNotIn("process has died", output)
        self.assertIn("TCP client successfully connected.", output)


if __name__ == "__main__":
    sys.exit(unittest.main())
