#!/usr/bin/python3
"""The launch files as roslaunch reads them: the options each argument gives the node, and the
demo launch running end to end (roslaunch starts its own master on a free port)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from process_support import free_port, stop_group, wait_for  # noqa: E402
PACKAGE = None  # a package directory holding the launch files and this build's executables


def setUpModule():
    """roslaunch takes the first executable of a name under the package directory: give it one
    package with exactly the executables under test (paths from the build, see CMakeLists).
    The node runs in ROS_HOME and reads the configuration file there, as a user puts it."""
    global PACKAGE
    scratch = tempfile.mkdtemp(prefix="orvex-launch-test-")
    PACKAGE = os.path.join(scratch, "orvex_ros_adapter")
    os.makedirs(os.path.join(PACKAGE, "bin"))
    shutil.copy(os.path.join(ROOT, "package.xml"), PACKAGE)
    shutil.copytree(os.path.join(ROOT, "launch"), os.path.join(PACKAGE, "launch"))
    shutil.copytree(os.path.join(ROOT, "config"), os.path.join(PACKAGE, "config"))
    os.makedirs(os.path.join(scratch, "ros-home", "configs"))
    shutil.copy(os.path.join(ROOT, "configs", "ORVEX.conf"),
                os.path.join(scratch, "ros-home", "configs"))
    for variable in ("ORVEX_NODE_EXE", "ORVEX_HOST_EXE"):
        executable = os.environ[variable]
        os.symlink(executable, os.path.join(PACKAGE, "bin", os.path.basename(executable)))


def tearDownModule():
    shutil.rmtree(os.path.dirname(PACKAGE), ignore_errors=True)


def environment(master_port=11311, ros_home=None):
    env = dict(os.environ)
    env["ROS_PACKAGE_PATH"] = PACKAGE
    env["ROS_MASTER_URI"] = "http://127.0.0.1:%d/" % master_port
    env["ROS_HOME"] = ros_home or os.path.join(os.path.dirname(PACKAGE), "ros-home")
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


def dumped_parameters(launch_file, *arguments):
    """The parameters roslaunch would set, without setting them."""
    out = subprocess.run(["roslaunch", "--dump-params",
                          os.path.join(PACKAGE, "launch", launch_file)] + list(arguments),
                         env=environment(), cwd=ROOT, capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        raise AssertionError("roslaunch --dump-params failed:\n" + out.stdout + out.stderr)
    return yaml.safe_load(out.stdout)


def private(parameters, node="orvex_solution2ros"):
    prefix = "/%s/" % node
    return {k[len(prefix):]: v for k, v in parameters.items() if k.startswith(prefix)}


def package_yaml():
    with open(os.path.join(ROOT, "config", "orvex.yaml")) as f:
        return yaml.safe_load(f)


class LaunchConfiguration(unittest.TestCase):
    def test_the_node_gets_no_options_of_its_own(self):
        words = node_command("orvex_ros_adapter.launch", "orvex_solution2ros")
        self.assertEqual([w for w in words[1:] if not w.startswith("__")], ["zorsolution2ros"])
        node = node_command("demo.launch", "orvex_solution2ros")
        self.assertEqual([w for w in node[1:] if not w.startswith("__")], ["zorsolution2ros"])

    def test_the_package_file_is_loaded_into_the_private_namespace(self):
        self.assertEqual(private(dumped_parameters("orvex_ros_adapter.launch")), package_yaml())

    def test_arguments_over_the_file(self):
        # The arguments users pass win over the file; left out or empty, the file's values
        # apply. roslaunch ignores an argument the launch file does not declare.
        with tempfile.NamedTemporaryFile("w", suffix=".yaml") as own:
            own.write("port: 16999\nenable_pose: true\n")
            own.flush()
            package = package_yaml()
            cases = [
                ([], package),
                (["ip:=192.168.1.10", "port:=16805"],
                 dict(package, ip="192.168.1.10", port=16805)),
                (["ip:=car-host.local", "topic_prefix:=/car/solution"],
                 dict(package, ip="car-host.local", topic_prefix="/car/solution")),
                (["ip:=", "port:=", "topic_prefix:="], package),
                (["config:=" + own.name], {"port": 16999, "enable_pose": True}),
                (["config:=" + own.name, "port:=16805", "ip:=10.0.0.2"],
                 {"port": 16805, "enable_pose": True, "ip": "10.0.0.2"}),
            ]
            for arguments, expected in cases:
                with self.subTest(arguments=arguments):
                    dumped = dumped_parameters("orvex_ros_adapter.launch", *arguments)
                    self.assertEqual(private(dumped), expected)
                    self.assertEqual(set(dumped), {"/orvex_solution2ros/" + k for k in expected})

    def test_a_namespace_moves_the_node_and_its_parameters(self):
        dumped = dumped_parameters("orvex_ros_adapter.launch", "ns:=car1", "port:=16805")
        self.assertEqual(private(dumped, "car1/orvex_solution2ros"),
                         dict(package_yaml(), port=16805))
        nodes = subprocess.run(["roslaunch", "--nodes",
                                os.path.join(PACKAGE, "launch", "orvex_ros_adapter.launch"),
                                "ns:=car1"], env=environment(), capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(nodes.stdout.split(), ["/car1/orvex_solution2ros"], nodes.stderr)

    def test_demo_host_and_node_share_the_port(self):
        host = node_command("demo.launch", "orvex_sim_host", "port:=16321", "rate:=50")
        self.assertEqual(option_value(host, "--port"), "16321")
        self.assertEqual(option_value(host, "--rate"), "50")
        expected = dict(package_yaml(), port=16321, enable_odom=True, enable_pose=True,
                        publish_to_tf=True, publish_path=True)
        self.assertEqual(private(dumped_parameters("demo.launch", "port:=16321")), expected)


def run_until_connecting(command, env):
    """Runs a command (roslaunch or the node) until the node tries to connect; returns the
    output so far and keeps the process running for the caller to stop."""
    log = tempfile.NamedTemporaryFile(prefix="orvex-launch-", suffix=".log")
    process = subprocess.Popen(command, env=env, cwd=ROOT, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline and process.poll() is None:
        with open(log.name) as f:
            if "TCP client connecting..." in f.read():
                break
        time.sleep(0.1)
    return process, log


def stop(process, log):
    stop_group(process, signal.SIGINT, 60)
    with open(log.name) as f:
        return f.read()


def preparation_echo(output):
    """The node's echo from "Mode: " to its first connection attempt, without roslaunch's own
    lines."""
    start = output.index("Mode: ")
    end = output.index("TCP client connecting...", start)
    return [line for line in output[start:end].split("\n") if not line.startswith("process[")]


class LaunchRun(unittest.TestCase):
    """The node started by roslaunch with the package file or a file of one's own: the echo is
    that of the same values given on the command line, marked where a parameter set them, and
    ~effective holds the settings in force."""

    def launch_and_command_line(self, launch_arguments, node_arguments):
        master_port = free_port()
        env = environment(master_port)
        launch, launch_log = run_until_connecting(
            ["roslaunch", "-p", str(master_port),
             os.path.join(PACKAGE, "launch", "orvex_ros_adapter.launch")] + launch_arguments, env)
        try:
            effective = subprocess.run(["rosparam", "get", "/orvex_solution2ros/effective"],
                                       env=env, capture_output=True, text=True, timeout=60)
        finally:
            launch_output = stop(launch, launch_log)
        self.assertEqual(effective.returncode, 0, effective.stderr + launch_output)
        node, node_log = run_until_connecting(
            [os.environ["ORVEX_NODE_EXE"], "zorsolution2ros"] + node_arguments,
            environment(free_port()))
        node_output = stop(node, node_log)
        return preparation_echo(launch_output), preparation_echo(node_output), \
            yaml.safe_load(effective.stdout)

    def test_the_package_file_changes_nothing(self):
        launch_echo, node_echo, effective = self.launch_and_command_line([], [])
        self.assertEqual(launch_echo, node_echo)
        self.assertIn("   no additional options set", launch_echo)
        self.assertEqual(effective, package_yaml())

    def test_a_file_of_ones_own(self):
        host = free_port()  # nothing listens there
        values = {"port": host, "topic_prefix": "/car", "enable_odom": True, "publish_path": True,
                  "path_max_length": 50, "use_gnss_time": True, "leap_seconds": 17,
                  "reconnection_delay": 1}
        with tempfile.NamedTemporaryFile("w", suffix=".yaml") as own:
            yaml.safe_dump(values, own)
            own.flush()
            launch_echo, node_echo, effective = self.launch_and_command_line(
                ["config:=" + own.name],
                ["--port", str(host), "--topic_prefix", "/car", "--enable_odom",
                 "--publish_path", "--path_max_length", "50", "--use_gnss_time",
                 "--leap_seconds", "17", "--reconnection_delay", "1"])
        self.assertIn("   port: %d (parameter)" % host, launch_echo)
        self.assertIn("   use_gnss_time: enabled (parameter), leap_seconds: 17 (parameter)",
                      launch_echo)
        self.assertEqual([line.replace(" (parameter)", "") for line in launch_echo], node_echo)
        self.assertEqual(effective, dict(package_yaml(), **values))

    def test_demo_opens_rviz_with_the_package_view_only_when_asked(self):
        demo = os.path.join(PACKAGE, "launch", "demo.launch")
        nodes = subprocess.run(["roslaunch", "--nodes", demo], env=environment(), cwd=ROOT,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(nodes.returncode, 0, nodes.stderr)
        self.assertNotIn("/rviz", nodes.stdout.split())
        rviz = node_command("demo.launch", "rviz", "rviz:=true")
        self.assertEqual(option_value(rviz, "-d"), os.path.join(PACKAGE, "launch", "orvex.rviz"))
        self.assertTrue(os.path.isfile(option_value(rviz, "-d")))


class LaunchOnARunningMaster(unittest.TestCase):
    """roslaunch on a master that outlives the launch, as a robot's master does: what an earlier
    launch left there, and where the node works."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="orvex-launch-master-")
        self.ros_home = os.path.join(self.scratch, "ros-home")
        self.env = environment(free_port(), self.ros_home)
        self.children = []
        port = self.env["ROS_MASTER_URI"].rstrip("/").rsplit(":", 1)[1]
        self.start(["rosmaster", "--core", "-p", port])
        self.assertTrue(wait_for(lambda: self.rosparam("list").returncode == 0, 60),
                        "the test's master did not come up")

    def tearDown(self):
        for child in reversed(self.children):
            stop_group(child, signal.SIGINT, 60)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start(self, command):
        child = subprocess.Popen(command, env=self.env, cwd=ROOT, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        self.children.append(child)
        return child

    def rosparam(self, *arguments):
        return subprocess.run(["rosparam"] + list(arguments), env=self.env, capture_output=True,
                              text=True, timeout=60)

    def own_file(self, values):
        path = os.path.join(self.scratch, "own.yaml")
        with open(path, "w") as f:
            yaml.safe_dump(values, f)
        return path

    def test_parameters_of_an_earlier_launch_do_not_leak_into_the_next(self):
        # An earlier launch with another file left these on the master.
        for name in ("enable_odom", "publish_path"):
            self.assertEqual(self.rosparam("set", "/orvex_solution2ros/" + name, "true")
                             .returncode, 0)
        host_port = free_port()  # nothing listens there
        own = self.own_file({"port": host_port, "reconnection_delay": 1})
        launch, log = run_until_connecting(
            ["roslaunch", os.path.join(PACKAGE, "launch", "orvex_ros_adapter.launch"),
             "config:=" + own], self.env)
        try:
            effective = self.rosparam("get", "/orvex_solution2ros/effective")
        finally:
            output = stop(launch, log)
        self.assertEqual(effective.returncode, 0, effective.stderr + output)
        self.assertEqual(yaml.safe_load(effective.stdout),
                         dict(package_yaml(), port=host_port, reconnection_delay=1))

    def test_the_node_works_in_ros_home(self):
        # A relative record_raw lands in ROS_HOME, and the configuration file is read there.
        os.makedirs(os.path.join(self.ros_home, "configs"))
        with open(os.path.join(self.ros_home, "configs", "ORVEX.conf"), "w") as f:
            f.write("customer_code = 3\n")
        host_port = free_port()
        self.start([os.environ["ORVEX_HOST_EXE"], "--port", str(host_port), "--rate", "50"])
        own = self.own_file({"record_raw": "field.ubx"})
        recorded = os.path.join(self.ros_home, "field.ubx")
        launch, log = run_until_connecting(
            ["roslaunch", os.path.join(PACKAGE, "launch", "orvex_ros_adapter.launch"),
             "config:=" + own, "port:=%d" % host_port], self.env)
        try:
            wait_for(lambda: os.path.exists(recorded) and os.path.getsize(recorded) > 0, 60)
        finally:
            output = stop(launch, log)
        self.assertIn("TCP client successfully connected.", output)
        self.assertIn("customer_code: 3", output)
        self.assertTrue(os.path.exists(recorded) and os.path.getsize(recorded) > 0,
                        "nothing recorded in %s; elsewhere: %s\n%s" % (
                            recorded, [os.path.join(d, "field.ubx") for d in
                                       (os.path.join(PACKAGE, "bin"), ROOT)
                                       if os.path.exists(os.path.join(d, "field.ubx"))],
                            output))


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
