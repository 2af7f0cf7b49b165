#!/usr/bin/python3
"""The package as ROS 2 receives it, beside ROS 1.

- package.xml read by catkin_pkg (the parser of catkin, rosdep, colcon-ros and bloom) with its
  conditions evaluated for ROS 1 (ROS_VERSION 1, or unset as Debian's ROS 1 leaves it) and for
  ROS 2: the build type and the dependencies each ROS version sees.
- The ROS 2 install: the project configured as colcon configures it in a sourced ROS 2 shell
  (ROS_VERSION=2 in the environment), its programs built and installed into a temporary
  prefix: every file ros2 run and ros2 launch look for, and nothing of ROS 1.
- The ROS 2 parameter file in ROS 2's layout, with the program's option names and types.
- The ROS 2 launch file: compiled, and read (launch_ros is not installed here) for the launch
  arguments it declares and what it passes to the node. What launch_ros then gives the program
  (--ros-args -r __node:=... -r __ns:=... --params-file ...) is run by the ROS 2 tests.

ORVEX_BUILD_DIR names the build folder; the ROS 2 configuration is kept in its ros2-package/
so that later runs only rebuild what changed."""
import ast
import os
import py_compile
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import yaml
from catkin_pkg.package import parse_package

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE = "orvex_ros_adapter"
PROGRAMS = ["orvex_ros2_adapter", "orvex_raw2bag", "orvex_sim_host"]
LAUNCH_FILE = os.path.join(ROOT, "launch", "orvex_ros2_adapter.launch.py")
PARAMS_FILE = os.path.join(ROOT, "config", "orvex_ros2_adapter.yaml")
WITHOUT_ROS1 = os.path.join(ROOT, "tests", "support", "without_ros1")
BUILD_TIMEOUT = 3600  # seconds: a first build of the programs on a slow, loaded machine


def option_names():
    """The option table's names (src/settings/options.cpp)."""
    with open(os.path.join(ROOT, "src", "settings", "options.cpp"), encoding="utf-8") as f:
        names = re.findall(r'\{"([a-z0-9_]+)",\s*&Settings::', f.read())
    assert names, "no option table found"
    return set(names)


def evaluated(ros_version):
    """package.xml with its conditions evaluated as the tools of one ROS version do."""
    package = parse_package(os.path.join(ROOT, "package.xml"))
    context = {} if ros_version is None else {"ROS_VERSION": ros_version}
    package.evaluate_conditions(context)
    return package


def names(dependencies):
    return {d.name for d in dependencies if d.evaluated_condition is not False}


class PackageXml(unittest.TestCase):
    # What each ROS version must and must not see. ROS 1's set is the catkin package as before.
    ROS1_BUILD = {"roscpp", "tf2", "tf2_ros", "roslz4", "std_msgs", "geometry_msgs",
                  "nav_msgs", "sensor_msgs", "tf2_msgs", "diagnostic_msgs", "rosgraph_msgs",
                  "bzip2", "libzstd-dev", "liblz4-dev", "yaml-cpp", "cyclonedds"}
    ROS1_EXEC_ONLY = {"rospy", "rosbag", "roslib", "python3-rospkg", "python3-matplotlib",
                      "rviz"}
    ROS2_EXEC = {"cyclonedds", "std_msgs", "geometry_msgs", "nav_msgs", "sensor_msgs",
                 "tf2_msgs", "diagnostic_msgs", "builtin_interfaces", "launch", "launch_ros"}
    ROS1_ONLY = {"roscpp", "rospy", "rosbag", "roslib", "rostime", "roslz4", "tf2_ros",
                 "rosgraph_msgs", "rviz", "catkin", "rosmaster", "roslaunch", "xmlrpcpp"}

    def test_format_three(self):
        # Conditions need format 3; catkin_pkg refuses them in format 2.
        self.assertEqual(evaluated("1").package_format, 3)

    def test_each_ros_version(self):
        cases = [
            # (ROS_VERSION, build type, build tools)
            (None, "catkin", {"catkin", "cmake", "pkg-config"}),
            ("1", "catkin", {"catkin", "cmake", "pkg-config"}),
            ("2", "ament_cmake", {"ament_cmake", "cmake", "pkg-config"}),
        ]
        for ros_version, build_type, buildtools in cases:
            with self.subTest(ros_version=ros_version):
                package = evaluated(ros_version)
                self.assertEqual(package.get_build_type(), build_type)
                self.assertEqual(names(package.buildtool_depends), buildtools)
                build = names(package.build_depends)
                run = names(package.exec_depends)
                every = build | run | names(package.test_depends) | buildtools
                if ros_version == "2":
                    self.assertEqual(run & self.ROS2_EXEC, self.ROS2_EXEC)
                    self.assertEqual(every & self.ROS1_ONLY, set(), "ROS 1 packages on ROS 2")
                    self.assertIn("rmw_cyclonedds_cpp", names(package.test_depends))
                else:
                    self.assertEqual(build, self.ROS1_BUILD)
                    self.assertEqual(run, self.ROS1_BUILD | self.ROS1_EXEC_ONLY)
                    self.assertEqual(every & {"ament_cmake", "launch_ros", "rmw_cyclonedds_cpp"},
                                     set(), "ROS 2 packages on ROS 1")


class Ros2Install(unittest.TestCase):
    """Configured with ROS_VERSION=2 as colcon does it where ROS 1 cannot be found (a machine with
    ROS 2 alone), built with its tests and installed into a prefix."""

    @classmethod
    def setUpClass(cls):
        build_dir = os.environ.get("ORVEX_BUILD_DIR", os.path.join(ROOT, "build"))
        cls.build = os.path.join(build_dir, "ros2-package")
        cls.prefix = tempfile.mkdtemp(prefix="orvex-ros2-install-")
        env = dict(os.environ, ROS_VERSION="2")
        probe = subprocess.run([WITHOUT_ROS1, "true"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
        if probe.returncode == 77:
            raise unittest.SkipTest(probe.stderr.strip())
        # Unoptimised, without debug information: such a build takes a fraction of the time.
        configure = ["cmake", "-S", ROOT, "-B", cls.build, "-DCMAKE_BUILD_TYPE=Debug",
                     "-DCMAKE_CXX_FLAGS_DEBUG=-O0", "-DORVEX_BUILD_BENCH=OFF",
                     "-DORVEX_BUILD_TESTS=ON"]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        cls.configure_output = cls.run_step(configure, env)
        cls.run_step(["cmake", "--build", cls.build, "-j2"], env)
        cls.run_step(["cmake", "--install", cls.build, "--prefix", cls.prefix], env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    @staticmethod
    def run_step(command, env):
        result = subprocess.run([WITHOUT_ROS1] + command, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, universal_newlines=True,
                                timeout=BUILD_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError("%s failed:\n%s" % (" ".join(command), result.stdout[-4000:]))
        return result.stdout

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_configured_as_a_ros2_package_without_ros1(self):
        self.assertIn("orvex_ros_adapter: ROS 2 package", self.configure_output)
        self.assertIn("ROS 1 node: OFF", self.configure_output)

    def test_tests_pass_without_ros1(self):
        # Every test of this build needs no ROS 1. The ROS 2 oracle's tests and the discovery
        # matrix ran in the main build on the same code; here the core, the converter and the
        # ROS 2 end run where ROS 1 cannot be found.
        result = subprocess.run(
            [WITHOUT_ROS1, "ctest", "--test-dir", self.build, "-j2", "--output-on-failure",
             "-E", "test_ros2_(package|discovery_matrix|oracle|arguments_oracle|node_reader)|"
                   "test_docs_commands|test_package_xml"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
            timeout=BUILD_TIMEOUT, cwd=ROOT)
        self.assertEqual(result.returncode, 0, result.stdout[-6000:])
        self.assertRegex(result.stdout, r"100% tests passed, 0 tests failed out of [1-9]")
        for name in ["test_solution_topics", "test_cdr", "test_raw2bag_mcap", "test_ros2_adapter"]:
            self.assertIn(name, result.stdout)

    def test_exactly_the_ros2_files(self):
        found = set()
        for directory, _, files in os.walk(self.prefix):
            for name in files:
                found.add(os.path.relpath(os.path.join(directory, name), self.prefix))
        share = "share/" + PACKAGE + "/"
        expected = {"lib/%s/%s" % (PACKAGE, p) for p in PROGRAMS} | {
            "share/ament_index/resource_index/packages/" + PACKAGE,
            share + "package.xml",
            share + "launch/orvex_ros2_adapter.launch.py",
            share + "config/orvex_ros2_adapter.yaml",
            share + "configs/ORVEX.conf",
            share + "local_setup.dsv",
        }
        # Nothing of ROS 1: no orvex_ros_adapter, plot tool, roslaunch files or ROS 1 params.
        self.assertEqual(found, expected)

    def test_programs_run_from_lib_package(self):
        # ros2 run runs what is executable in <prefix>/lib/<package>.
        for program in PROGRAMS:
            with self.subTest(program=program):
                path = self.installed("lib", PACKAGE, program)
                self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR)
                self.assertTrue(os.access(path, os.X_OK))
        help_run = subprocess.run([self.installed("lib", PACKAGE, "orvex_ros2_adapter"), "--help"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  universal_newlines=True, timeout=60)
        self.assertEqual(help_run.returncode, 0, help_run.stdout)
        self.assertIn("--ros2_distro", help_run.stdout)

    def test_share_files_are_the_sources(self):
        cases = [("package.xml", "package.xml"),
                 ("launch/orvex_ros2_adapter.launch.py", "launch/orvex_ros2_adapter.launch.py"),
                 ("config/orvex_ros2_adapter.yaml", "config/orvex_ros2_adapter.yaml"),
                 ("configs/ORVEX.conf", "configs/ORVEX.conf")]
        for installed, source in cases:
            with self.subTest(file=installed):
                with open(self.installed("share", PACKAGE, installed), "rb") as a, \
                        open(os.path.join(ROOT, source), "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_ament_index_and_colcon_hook(self):
        # The index entry is an empty file named after the package (ament_index's marker).
        marker = self.installed("share", "ament_index", "resource_index", "packages", PACKAGE)
        self.assertEqual(os.path.getsize(marker), 0)
        # colcon's set-up puts the package's own prefix (empty value) on AMENT_PREFIX_PATH.
        with open(self.installed("share", PACKAGE, "local_setup.dsv"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), ["prepend-non-duplicate;AMENT_PREFIX_PATH;"])


class ParameterFile(unittest.TestCase):
    def test_ros2_layout_with_option_names_and_types(self):
        with open(PARAMS_FILE, encoding="utf-8") as f:
            document = yaml.safe_load(f)
        self.assertEqual(list(document), ["/**"])
        self.assertEqual(list(document["/**"]), ["ros__parameters"])
        parameters = document["/**"]["ros__parameters"]
        # ROS 1's parameter file holds every option at its default: the types to compare with.
        with open(os.path.join(ROOT, "config", "orvex.yaml"), encoding="utf-8") as f:
            ros1_defaults = yaml.safe_load(f)
        options = option_names()
        self.assertGreater(len(parameters), 20)
        for name, value in parameters.items():
            with self.subTest(parameter=name):
                self.assertIn(name, options)
                self.assertIs(type(value), type(ros1_defaults[name]))
        # Relative, so that a namespace moves the topics as the program's own ROS 2 default does.
        self.assertFalse(parameters["topic_prefix"].startswith("/"))
        # Options that are no settings of orvex_ros2_adapter stay out.
        self.assertNotIn("ros2", parameters)


def call_name(node):
    function = node.func
    return function.id if isinstance(function, ast.Name) else getattr(function, "attr", None)


def string_value(node):
    return node.value if isinstance(node, ast.Constant) and isinstance(node.value, str) else None


class LaunchFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(LAUNCH_FILE, encoding="utf-8") as f:
            cls.tree = ast.parse(f.read(), LAUNCH_FILE)
        cls.calls = [n for n in ast.walk(cls.tree) if isinstance(n, ast.Call)]

    def calls_of(self, name):
        return [c for c in self.calls if call_name(c) == name]

    def test_compiles(self):
        with tempfile.TemporaryDirectory() as scratch:
            py_compile.compile(LAUNCH_FILE, cfile=os.path.join(scratch, "launch.pyc"),
                               doraise=True)

    def test_declares_the_arguments_and_reads_each(self):
        declared = [string_value(c.args[0]) for c in self.calls_of("DeclareLaunchArgument")]
        self.assertEqual(sorted(declared),
                         sorted(["ip", "port", "namespace", "params_file", "ros2_distro"]))
        read = {string_value(c.args[0]) for c in self.calls_of("LaunchConfiguration")
                if c.args and string_value(c.args[0])}
        # ip, port and ros2_distro are read through the table of option arguments.
        table = self.module_constant("OPTION_ARGUMENTS")
        read |= {name for name, _ in table}
        self.assertEqual(read, set(declared))

    def module_constant(self, name):
        for node in self.tree.body:
            if isinstance(node, ast.Assign) and any(
                    isinstance(t, ast.Name) and t.id == name for t in node.targets):
                return ast.literal_eval(node.value)
        self.fail("no %s in the launch file" % name)

    def test_options_are_the_programs(self):
        options = option_names()
        for argument, option in self.module_constant("OPTION_ARGUMENTS"):
            with self.subTest(argument=argument):
                self.assertEqual(option, "--" + argument)
                self.assertIn(argument, options)

    def test_node(self):
        nodes = self.calls_of("Node")
        self.assertEqual(len(nodes), 1)
        keywords = {k.arg: k.value for k in nodes[0].keywords}
        self.assertEqual(string_value(keywords["executable"]), "orvex_ros2_adapter")
        self.assertEqual(keywords["package"].id, "PACKAGE")
        self.assertEqual(self.module_constant("PACKAGE"), PACKAGE)
        parameters = keywords["parameters"]
        self.assertIsInstance(parameters, ast.List)
        self.assertEqual(len(parameters.elts), 1)
        self.assertEqual(string_value(parameters.elts[0].args[0]), "params_file")
        self.assertIn("namespace", keywords)
        self.assertIn("arguments", keywords)

    def test_default_parameter_file_is_installed(self):
        declaration = next(c for c in self.calls_of("DeclareLaunchArgument")
                           if string_value(c.args[0]) == "params_file")
        default = next(k.value for k in declaration.keywords if k.arg == "default_value")
        parts = [string_value(e) for e in default.args[0].elts[1:]]
        self.assertEqual(parts, ["config", "orvex_ros2_adapter.yaml"])
        self.assertTrue(os.path.isfile(os.path.join(ROOT, *parts)))


if __name__ == "__main__":
    unittest.main()
