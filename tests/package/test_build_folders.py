#!/usr/bin/python3
"""The build folders of scripts/test beside the package's files, as rosrun and roslaunch see
them: both search the package folder for an executable of the given name (rosrun skips only
<package>/build/, roslaunch's walk only folders whose names start with a dot and takes the
first match). A node left in the sanitizer or fuzz build must never be the one they run: with
the package on ROS_PACKAGE_PATH and a program of the node's name in every folder that
scripts/test builds in, roslaunch finds only the one in build/ and rosrun none but that one."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE = "orvex_ros_adapter"


def script_build_folders():
    """The folders scripts/test configures (cmake -B <folder>)."""
    with open(os.path.join(ROOT, "scripts", "test")) as f:
        return re.findall(r"-B\s+(\S+)", f.read())


class BuildFolders(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="orvex-build-folders-")
        self.package = os.path.join(self.scratch, PACKAGE)
        os.makedirs(self.package)
        shutil.copy(os.path.join(ROOT, "package.xml"), self.package)
        self.folders = script_build_folders()
        for folder in self.folders:
            # Where a build folder keeps the node; the subfolder does not matter to the search.
            program = os.path.join(self.package, folder, "src", "node", PACKAGE)
            os.makedirs(os.path.dirname(program))
            with open(program, "w") as f:
                f.write("#!/bin/sh\necho 'ran the node of %s'\n" % folder)
            os.chmod(program, 0o755)
        self.env = dict(os.environ, ROS_PACKAGE_PATH=self.package,
                        ROS_HOME=os.path.join(self.scratch, "ros-home"))

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_the_script_builds_in_build_and_beside_it(self):
        self.assertEqual(self.folders[0], "build")
        self.assertGreater(len(self.folders), 1, "scripts/test has more than one build")

    def test_roslaunch_finds_only_the_main_build(self):
        found = subprocess.run(
            ["/usr/bin/python3", "-c", "import roslib.packages as p; "
             "print('\\n'.join(p.find_node(%r, %r)))" % (PACKAGE, PACKAGE)],
            env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stdout.split(),
                         [os.path.join(self.package, "build", "src", "node", PACKAGE)])

    def test_rosrun_runs_no_other_build(self):
        run = subprocess.run(["rosrun", PACKAGE, PACKAGE], env=self.env, capture_output=True,
                             text=True, timeout=60, stdin=subprocess.DEVNULL)
        ran = re.findall(r"ran the node of (\S+)", run.stdout)
        self.assertIn(ran, ([], ["build"]), run.stdout + run.stderr)
        self.assertNotIn("non-unique", run.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
