#!/usr/bin/python3
"""The package in a catkin workspace, built as a ROS user builds it with the commands of
docs/running.md, "Build in a catkin workspace": Debian's catkin builds a workspace in a
temporary folder, with the package linked into its src/, by catkin_make (devel space),
catkin_make_isolated --install (install space) and catkin build (devel space), each workspace
on its own. After sourcing its setup file rospack finds the package; rosrun runs the
workspace's simulated host, converter and plot tool (which converts with the workspace's
converter); the workspace's node, started by rosrun and then by roslaunch with port:=P,
connects to the simulated host at P and publishes /orvex/solution/tow on a real master
(roscore). The node that runs is the workspace's, never one of a build folder inside the
package (the checkout's own build/ is there while CTest runs this).

The first python3 on PATH may lack catkin_pkg (a pyenv, conda or venv): the commands run with
/usr/bin first on PATH, as docs/running.md says."""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from process_support import free_port, stop_group, wait_for  # noqa: E402

PACKAGE = "orvex_ros_adapter"
BUILD_TIMEOUT = 1200  # seconds for one workspace build on a slow, loaded machine
TOW_DEADLINE = 60.0


class Workspace:
    """One way of building: the commands of docs/running.md, the setup file they leave, the
    prefix under which the programs land and the folder rospack then finds the package in."""

    def __init__(self, name, commands, setup, prefix, package_dir, needs):
        self.name, self.commands, self.setup = name, commands, setup
        self.prefix, self.package_dir, self.needs = prefix, package_dir, needs


WORKSPACES = [
    Workspace("catkin_make", ["catkin_make"], "devel/setup.bash", "devel",
              "src/" + PACKAGE, "catkin_make"),
    Workspace("catkin_make_isolated", ["catkin_make_isolated --install"],
              "install_isolated/setup.bash", "install_isolated",
              "install_isolated/share/" + PACKAGE, "catkin_make_isolated"),
    Workspace("catkin build", ["catkin init", "catkin build"], "devel/setup.bash", "devel",
              "src/" + PACKAGE, "catkin"),
]


def base_environment(scratch, master_port):
    """The environment a user's terminal has: no workspace sourced yet, /usr/bin first."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("ROS_PACKAGE_PATH", "CMAKE_PREFIX_PATH", "ROS_ROOT", "PYTHONPATH")}
    env["PATH"] = "/usr/bin" + os.pathsep + os.environ.get("PATH", "")
    env["ROS_MASTER_URI"] = "http://127.0.0.1:%d/" % master_port
    env["ROS_HOME"] = os.path.join(scratch, "ros-home")
    return env


class CatkinWorkspace(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="orvex-catkin-test-")
        self.env = base_environment(self.scratch, free_port())
        self.children = []

    def tearDown(self):
        for child in reversed(self.children):
            stop_group(child, signal.SIGINT, 30)
        shutil.rmtree(self.scratch, ignore_errors=True)

    # ---- commands in a sourced workspace

    def sourced(self, ws, workspace, command):
        return ["bash", "-c", "source %s && %s" % (
            shlex.quote(os.path.join(ws, workspace.setup)), command)]

    def run_sourced(self, ws, workspace, command, timeout=120):
        return subprocess.run(self.sourced(ws, workspace, command), env=self.env, cwd=ws,
                              capture_output=True, text=True, timeout=timeout)

    def start_sourced(self, ws, workspace, command, log_name):
        log = open(os.path.join(self.scratch, log_name), "w")
        child = subprocess.Popen(self.sourced(ws, workspace, "exec " + command), env=self.env,
                                 cwd=ws, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True)
        log.close()
        self.children.append(child)
        return child

    def log(self, name):
        with open(os.path.join(self.scratch, name)) as f:
            return f.read()

    def stop(self, child):
        stop_group(child, signal.SIGINT, 30)
        self.children.remove(child)

    # ---- the steps

    def build(self, workspace):
        ws = os.path.join(self.scratch, workspace.name.replace(" ", "_"))
        os.makedirs(os.path.join(ws, "src"))
        os.symlink(ROOT, os.path.join(ws, "src", PACKAGE))
        log_path = os.path.join(self.scratch, "build.log")
        started = time.monotonic()
        for command in workspace.commands:
            with open(log_path, "a") as log:
                # catkin_make takes the workspace from PWD, as a shell sets it.
                run = subprocess.run(shlex.split(command), cwd=ws, env=dict(self.env, PWD=ws),
                                     stdout=log, stderr=subprocess.STDOUT,
                                     timeout=BUILD_TIMEOUT)
            if run.returncode != 0:
                self.fail("%s failed (%d):\n%s" % (command, run.returncode,
                                                   self.log("build.log")[-6000:]))
        print("%s: built in %.0f s" % (workspace.name, time.monotonic() - started))
        return ws

    def program(self, ws, workspace, name):
        """Where the program runs from (catkin build's devel/lib links to its own folders)."""
        return os.path.realpath(os.path.join(ws, workspace.prefix, "lib", PACKAGE, name))

    def wait_for_tow(self, ws, workspace, watched):
        """True once a message arrives on /orvex/solution/tow; False when `watched` ends or
        the deadline passes."""
        deadline = time.monotonic() + TOW_DEADLINE
        while time.monotonic() < deadline and watched.poll() is None:
            try:
                echo = self.run_sourced(ws, workspace, "rostopic echo -n 1 /orvex/solution/tow",
                                        timeout=max(deadline - time.monotonic(), 1))
            except subprocess.TimeoutExpired:
                return False
            if echo.returncode == 0 and "orvex tow" in echo.stdout:
                return True
            time.sleep(0.2)
        return False

    def node_executable(self, ws, workspace):
        """The executable of the running /orvex_solution2ros, as the master knows its pid."""
        info = self.run_sourced(ws, workspace, "rosnode info /orvex_solution2ros")
        pid = [line.split()[1] for line in info.stdout.splitlines() if line.startswith("Pid:")]
        self.assertEqual(len(pid), 1, info.stdout + info.stderr)
        return os.readlink("/proc/%s/exe" % pid[0])

    def check_workspace(self, workspace):
        ws = self.build(workspace)

        found = self.run_sourced(ws, workspace, "rospack find " + PACKAGE)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(os.path.realpath(found.stdout.strip()),
                         os.path.realpath(os.path.join(ws, workspace.package_dir)))

        # The converter and the plot tool through rosrun, on a recording of the host.
        written = self.run_sourced(ws, workspace, "rosrun %s orvex_sim_host --write drive.ubx "
                                   "--count 20 --force" % PACKAGE)
        self.assertEqual(written.returncode, 0, written.stdout + written.stderr)
        converted = self.run_sourced(ws, workspace, "rosrun %s orvex_raw2bag --quiet --csv "
                                     "drive.csv drive.ubx" % PACKAGE)
        self.assertEqual(converted.returncode, 0, converted.stdout + converted.stderr)
        with open(os.path.join(ws, "drive.csv")) as f:
            self.assertEqual(len(f.read().splitlines()), 21)  # the header and 20 solutions
        plotted = self.run_sourced(ws, workspace, "rosrun %s plot_solution.py --raw drive.ubx "
                                   "-o drive.png" % PACKAGE, timeout=300)
        self.assertEqual(plotted.returncode, 0, plotted.stdout + plotted.stderr)
        self.assertIn("20 solutions plotted to drive.png", plotted.stdout)

        # A real master, the workspace's simulated host, the node through rosrun.
        master_port = self.env["ROS_MASTER_URI"].rstrip("/").rsplit(":", 1)[1]
        master = self.start_sourced(ws, workspace, "roscore -p " + master_port,
                                    "master.log")
        self.assertTrue(wait_for(lambda: self.run_sourced(ws, workspace, "rosparam list")
                                 .returncode == 0, 60), self.log("master.log"))
        host_port = free_port()
        host = self.start_sourced(ws, workspace, "rosrun %s orvex_sim_host --port %d --rate 20"
                                  % (PACKAGE, host_port), "host.log")
        node = self.start_sourced(ws, workspace, "rosrun %s orvex_ros_adapter zorsolution2ros "
                                  "--port %d" % (PACKAGE, host_port), "rosrun.log")
        self.assertTrue(self.wait_for_tow(ws, workspace, node),
                        "no /tow from the node started by rosrun:\n" + self.log("rosrun.log"))
        self.assertEqual(os.readlink("/proc/%d/exe" % node.pid),
                         self.program(ws, workspace, "orvex_ros_adapter"))
        self.assertEqual(os.readlink("/proc/%d/exe" % host.pid),
                         self.program(ws, workspace, "orvex_sim_host"))
        self.stop(node)

        # The node through roslaunch, with the port as argument.
        launch = self.start_sourced(ws, workspace, "roslaunch %s orvex_ros_adapter.launch "
                                    "port:=%d" % (PACKAGE, host_port), "roslaunch.log")
        self.assertTrue(self.wait_for_tow(ws, workspace, launch),
                        "no /tow from the node started by roslaunch:\n"
                        + self.log("roslaunch.log"))
        self.assertEqual(self.node_executable(ws, workspace),
                         self.program(ws, workspace, "orvex_ros_adapter"))
        self.stop(launch)
        output = self.log("roslaunch.log")
        self.assertIn("   port: %d (parameter)" % host_port, output)
        self.assertIn("TCP client successfully connected.", output)
        self.stop(host)
        self.stop(master)

    def test_workspaces(self):
        for workspace in WORKSPACES:
            with self.subTest(build=workspace.name):
                if shutil.which(workspace.needs, path=self.env["PATH"]) is None:
                    self.skipTest("%s is not installed (scripts/setup installs it)"
                                  % workspace.needs)
                try:
                    self.check_workspace(workspace)
                finally:
                    for child in reversed(self.children):
                        stop_group(child, signal.SIGINT, 30)
                    self.children = []


if __name__ == "__main__":
    unittest.main(verbosity=2)
