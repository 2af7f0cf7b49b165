#!/usr/bin/python3
"""scripts/demo on a machine whose first python3 on PATH lacks the ROS modules (a pyenv, conda
or venv): it must publish /tow soon and never start a rosmaster where one already answers.
Runs the demo with --prebuilt on this build, a free master port and a free host port."""
import os
import sys
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from process_support import free_port, stop_group, wait_for  # noqa: E402
BUILD_DIR = os.environ["ORVEX_BUILD_DIR"]
TOW_DEADLINE = 30.0  # seconds from the demo's start to the first /tow


def rosmasters_on(port):
    """Process ids of the rosmaster processes started for this port (any parent)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if any(os.path.basename(a) == "rosmaster" for a in argv[:2]) and \
                "-p" in argv and argv[argv.index("-p") + 1:][:1] == [str(port)]:
            found.append(int(entry))
    return found


class DemoWithoutRosPython(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="orvex-demo-test-")
        # A python3 that exists and runs but has no ROS modules, first on PATH.
        fake_bin = os.path.join(self.scratch, "bin")
        os.makedirs(fake_bin)
        fake = os.path.join(fake_bin, "python3")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n")
        os.chmod(fake, 0o755)
        self.master_port = free_port()
        self.env = dict(os.environ)
        self.env["PATH"] = fake_bin + os.pathsep + os.environ["PATH"]
        self.env["ROS_MASTER_URI"] = "http://127.0.0.1:%d/" % self.master_port
        self.env["ROS_HOME"] = os.path.join(self.scratch, "ros-home")
        self.children = []
        check = subprocess.run(["python3", "-c", "import rospy"], env=self.env,
                               capture_output=True)
        self.assertNotEqual(check.returncode, 0, "the python3 first on PATH must lack rospy")

    def tearDown(self):
        for child in reversed(self.children):
            stop_group(child, signal.SIGTERM, 20)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def start(self, argv, log_name):
        log = open(os.path.join(self.scratch, log_name), "w")
        child = subprocess.Popen(argv, cwd=ROOT, env=self.env, stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        self.children.append(child)
        return child

    def log(self, name):
        with open(os.path.join(self.scratch, name)) as f:
            return f.read()

    def run_demo_until_tow(self):
        """Starts the demo; returns its process and the seconds until a /tow arrived."""
        started = time.monotonic()
        demo = self.start([os.path.join(ROOT, "scripts", "demo"), "--prebuilt", BUILD_DIR,
                           "--port", str(free_port())], "demo.log")
        tow = None
        while time.monotonic() - started < TOW_DEADLINE and demo.poll() is None:
            remaining = TOW_DEADLINE - (time.monotonic() - started)
            try:
                echo = subprocess.run(["rostopic", "echo", "-n", "1", "/orvex/solution/tow"],
                                      env=self.env, capture_output=True, text=True,
                                      timeout=max(remaining, 1))
            except subprocess.TimeoutExpired:
                break
            if echo.returncode == 0 and "orvex tow" in echo.stdout:
                tow = time.monotonic() - started
                break
            time.sleep(0.2)  # no master yet: rostopic ends at once
        self.assertIsNotNone(tow, "no /tow within %.0f s; demo output:\n%s"
                             % (TOW_DEADLINE, self.log("demo.log")))
        return demo, tow

    def stop_demo(self, demo):
        demo.send_signal(signal.SIGINT)
        self.assertEqual(demo.wait(timeout=30), 0, self.log("demo.log"))

    def test_uses_the_master_that_answers(self):
        master = self.start(["rosmaster", "--core", "-p", str(self.master_port)], "master.log")
        self.assertTrue(wait_for(lambda: subprocess.run(["rostopic", "list"], env=self.env,
                                                        capture_output=True).returncode == 0,
                                 60), "the test's own master did not come up")
        demo, seconds = self.run_demo_until_tow()
        print("demo with a master running: /tow after %.1f s" % seconds)
        self.assertEqual(rosmasters_on(self.master_port), [master.pid])
        self.assertIn("Using the ROS master at", self.log("demo.log"))
        self.stop_demo(demo)
        self.assertIsNone(master.poll(), "the demo stopped a master it did not start")

    def test_starts_one_master_when_none_answers(self):
        demo, seconds = self.run_demo_until_tow()
        print("demo without a master: /tow after %.1f s" % seconds)
        masters = rosmasters_on(self.master_port)
        self.assertEqual(len(masters), 1, masters)
        self.assertIn("Starting a ROS master at", self.log("demo.log"))
        self.stop_demo(demo)
        self.assertTrue(wait_for(lambda: not rosmasters_on(self.master_port), 30),
                        "the demo left its master running")

    def test_stops_where_another_program_holds_a_port(self):
        # Something that is neither a ROS master nor the simulated host listens on a port the
        # demo needs: the demo says so and stops, starting no master, and its node never
        # connects to that program (it would publish whatever the program sends).
        cases = [
            # port taken, expected words, may the demo knock (its master check connects)
            ("master", "not starting a second one", True),
            ("host", "the simulated host cannot listen on port", False),
        ]
        for taken, words, may_connect in cases:
            with self.subTest(port=taken):
                host_port = free_port()
                with socket.socket() as listener:
                    listener.bind(("127.0.0.1",
                                   self.master_port if taken == "master" else host_port))
                    listener.listen()
                    demo = self.start([os.path.join(ROOT, "scripts", "demo"), "--prebuilt",
                                       BUILD_DIR, "--port", str(host_port)], "demo.log")
                    try:
                        status = demo.wait(timeout=120)
                    except subprocess.TimeoutExpired:
                        status = None
                    listener.setblocking(False)
                    try:
                        listener.accept()[0].close()
                        connected = True
                    except BlockingIOError:
                        connected = False
                self.assertEqual(status, 1, self.log("demo.log"))
                self.assertIn(words, self.log("demo.log"))
                if not may_connect:
                    self.assertFalse(connected, "the demo's node connected to another program")
                self.assertTrue(wait_for(lambda: not rosmasters_on(self.master_port), 30),
                                "a master is left running on the demo's port")
                stop_group(demo, signal.SIGTERM, 20)
                self.children.remove(demo)


if __name__ == "__main__":
    unittest.main(verbosity=2)
