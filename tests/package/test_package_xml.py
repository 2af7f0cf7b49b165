#!/usr/bin/python3
"""package.xml against what the build and the tools really use, so that the two cannot drift
apart: every pkg-config module and every library found by name in any CMakeLists.txt (those
only the tests and benchmarks link may be test dependencies), every message package whose
headers the C++ code includes and every ROS Python module the scripts import must be declared,
and every build dependency declared must be used."""
import os
import re
import unittest
import xml.etree.ElementTree as ElementTree

from catkin_pkg.package import parse_package

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# pkg_check_modules(<prefix> [keywords] <module>...) and pkg_search_module likewise.
PKG_CALL = re.compile(r"\bpkg_(?:check_modules|search_module)\s*\(([^)]*)\)", re.IGNORECASE)
PKG_KEYWORDS = {"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                "NO_CMAKE_ENVIRONMENT_PATH"}
# find_library(<variable> <name> ...) and find_package(<name> ...): libraries outside pkg-config.
LIB_CALL = re.compile(r"\bfind_library\s*\(\s*\S+\s+([A-Za-z0-9_]+)", re.IGNORECASE)
PACKAGE_CALL = re.compile(r"\bfind_package\s*\(\s*([A-Za-z0-9_]+)", re.IGNORECASE)
# The package.xml key of a library whose CMake or pkg-config name is not its key; CMake's own
# packages (Threads, PkgConfig) and the test frameworks are left out.
LIBRARY_KEYS = {"BZip2": "bzip2", "console_bridge": "libconsole-bridge-dev",
                "CycloneDDS": "cyclonedds", "libzstd": "libzstd-dev", "liblz4": "liblz4-dev"}
NOT_PACKAGES = {"Threads", "PkgConfig", "GTest", "benchmark"}
# The package.xml key of a Python module that is no ROS package of the same name.
PYTHON_KEYS = {"rospkg": "python3-rospkg"}
MSG_INCLUDE = re.compile(r"^\s*#\s*include\s*[<\"]([A-Za-z0-9_]+_msgs)/", re.MULTILINE)
PY_IMPORT = re.compile(r"^\s*(?:from|import)\s+([A-Za-z0-9_]+)", re.MULTILINE)


def project_files(predicate):
    """Files of the project (not build directories, not hidden ones) that match predicate."""
    for directory, subdirectories, files in os.walk(ROOT):
        subdirectories[:] = sorted(d for d in subdirectories
                                   if not d.startswith((".", "build")) and d != "__pycache__")
        for name in sorted(files):
            path = os.path.join(directory, name)
            if predicate(path):
                yield path


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def pkg_config_modules(cmake_text):
    """Module names of the pkg-config calls in one CMake text, version conditions removed."""
    text = re.sub(r"#[^\n]*", "", cmake_text)  # comments (no '#' inside these calls)
    modules = set()
    for call in PKG_CALL.finditer(text):
        words = call.group(1).split()
        for word in words[1:]:  # the first word is the variable prefix
            if word.upper() in PKG_KEYWORDS:
                continue
            modules.add(re.split(r"[<>=]", word.strip("\"'"), maxsplit=1)[0])
    return modules


def found_libraries(cmake_text):
    """Libraries a CMake text finds without pkg-config, as package.xml keys."""
    text = re.sub(r"#[^\n]*", "", cmake_text)
    names = set(LIB_CALL.findall(text)) | set(PACKAGE_CALL.findall(text))
    return {LIBRARY_KEYS.get(n, n) for n in names if n not in NOT_PACKAGES}


def ros_python_modules(python_text):
    """Top-level ROS modules a Python text imports: ros* and *_msgs, as package.xml keys."""
    names = set(PY_IMPORT.findall(python_text))
    return {PYTHON_KEYS.get(n, n) for n in names if n.startswith("ros") or n.endswith("_msgs")}


def is_cmake(path):
    return os.path.basename(path) == "CMakeLists.txt" or path.endswith(".cmake")


def is_cpp(path):
    return path.endswith((".cpp", ".h", ".hpp", ".cc"))


def is_python(path):
    if path.endswith(".py"):
        return True
    # Scripts without the suffix, e.g. scripts/*, when they are Python.
    if os.path.dirname(path).endswith("scripts") and os.access(path, os.X_OK):
        return read(path).startswith("#!") and "python" in read(path).splitlines()[0]
    return False


def under(path, *folders):
    relative = os.path.relpath(path, ROOT)
    return relative.split(os.sep)[0] in folders


def ros1_package():
    """package.xml as the ROS 1 tools read it: conditions evaluated without a ROS_VERSION, as
    Debian's ROS 1 leaves it (the build these tests check is the ROS 1 one)."""
    package = parse_package(os.path.join(ROOT, "package.xml"))
    package.evaluate_conditions({})
    return package


def declared():
    """The dependencies of package.xml for ROS 1, by kind ("depend" for those that are build,
    build export and run dependencies at once)."""
    package = ros1_package()

    def names(dependencies):
        return {d.name for d in dependencies if d.evaluated_condition is not False}

    build, run = names(package.build_depends), names(package.exec_depends)
    export = names(package.build_export_depends)
    common = build & run & export
    return {"depend": common, "build_depend": build - common, "exec_depend": run - common,
            "test_depend": names(package.test_depends),
            "buildtool_depend": names(package.buildtool_depends)}


class Parsing(unittest.TestCase):
    def test_pkg_config_calls(self):
        cases = [
            ("pkg_check_modules(ROS REQUIRED IMPORTED_TARGET roscpp tf2_ros tf2)",
             {"roscpp", "tf2_ros", "tf2"}),
            ("pkg_check_modules(BAG REQUIRED\n    IMPORTED_TARGET\n    rosbag_storage>=1.15  # x\n"
             "    tf2_msgs)", {"rosbag_storage", "tf2_msgs"}),
            ("PKG_SEARCH_MODULE(D QUIET diagnostic_updater)", {"diagnostic_updater"}),
            ("# pkg_check_modules(OLD REQUIRED gone)\nadd_library(x y.cpp)", set()),
            ("pkg_check_modules(V REQUIRED \"a=1\" b<2)", {"a", "b"}),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(pkg_config_modules(text), expected)

    def test_python_imports(self):
        text = ("import os\nimport rospy\nfrom nav_msgs.msg import Odometry\n"
                "    import rosbag  # inside a function\nfrom rosgraph import masterapi\n")
        self.assertEqual(ros_python_modules(text), {"rospy", "nav_msgs", "rosbag", "rosgraph"})
        self.assertEqual(ros_python_modules("import rospkg\n"), {"python3-rospkg"})


class PackageXml(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kinds = declared()
        cls.build_deps = cls.kinds.get("depend", set()) | cls.kinds.get("build_depend", set())
        cls.run_deps = cls.kinds.get("depend", set()) | cls.kinds.get("exec_depend", set())
        cls.test_deps = cls.kinds.get("test_depend", set())
        cls.buildtool_deps = cls.kinds.get("buildtool_depend", set())
        cls.modules = {}  # module or library -> CMake files naming it
        for path in project_files(is_cmake):
            text = read(path)
            modules = {LIBRARY_KEYS.get(m, m) for m in pkg_config_modules(text)}
            for module in modules | found_libraries(text):
                cls.modules.setdefault(module, []).append(os.path.relpath(path, ROOT))

    def test_the_build_is_read(self):
        # The root CMakeLists.txt names roscpp; a parser that finds nothing proves nothing.
        self.assertIn("roscpp", self.modules)

    def test_every_pkg_config_module_is_a_build_dependency(self):
        missing = {}
        for module, files in self.modules.items():
            only_tests = all(under(os.path.join(ROOT, f), "tests", "bench", "fuzz") for f in files)
            allowed = self.build_deps | self.buildtool_deps | (self.test_deps if only_tests
                                                                else set())
            if module not in allowed:
                missing[module] = files
        self.assertEqual(missing, {}, "libraries of the build that package.xml lacks as <depend>, "
                                      "<build_depend> or <buildtool_depend> (<test_depend> "
                                      "for the tests' own)")

    def test_libraries_found_without_pkg_config(self):
        text = ("find_package(BZip2 REQUIRED)\nfind_package(Threads REQUIRED)\n"
                "find_library(X_LIBRARY rosbag_storage REQUIRED)\n# find_library(Y gone)\n")
        self.assertEqual(found_libraries(text), {"bzip2", "rosbag_storage"})

    def test_every_included_message_package_is_declared(self):
        missing = {}
        for path in project_files(is_cpp):
            in_tests = under(path, "tests", "bench", "fuzz")
            allowed = self.build_deps | (self.test_deps if in_tests else set())
            for package in MSG_INCLUDE.findall(read(path)):
                if package not in allowed:
                    missing.setdefault(package, []).append(os.path.relpath(path, ROOT))
        self.assertEqual(missing, {}, "message headers included without a dependency")

    def test_every_imported_ros_python_module_is_declared(self):
        missing = {}
        for path in project_files(is_python):
            allowed = self.run_deps | (self.test_deps if under(path, "tests", "bench") else set())
            for module in ros_python_modules(read(path)):
                if module not in allowed:
                    missing.setdefault(module, []).append(os.path.relpath(path, ROOT))
        self.assertEqual(missing, {}, "ROS Python modules imported without a dependency")

    def test_a_catkin_package(self):
        # catkin_make, catkin_make_isolated and catkin build take the package as a catkin
        # package only with catkin as its build type (the default) and build tool.
        root = ElementTree.parse(os.path.join(ROOT, "package.xml")).getroot()
        self.assertIn(root.get("format"), ("2", "3"))
        self.assertIn("catkin", self.kinds.get("buildtool_depend", set()))
        self.assertEqual(ros1_package().get_build_type(), "catkin")
        project = re.search(r"\bproject\s*\(\s*(\w+)[^)]*\bVERSION\s+([0-9.]+)",
                            read(os.path.join(ROOT, "CMakeLists.txt")))
        self.assertEqual((root.findtext("name"), root.findtext("version")),
                         (project.group(1), project.group(2)))

    def test_every_build_dependency_is_used(self):
        included = set()
        for path in project_files(is_cpp):
            included |= set(MSG_INCLUDE.findall(read(path)))
        unused = sorted(self.build_deps - set(self.modules) - included)
        self.assertEqual(unused, [], "build dependencies that no CMakeLists.txt links and no "
                                     "source includes")


if __name__ == "__main__":
    unittest.main()
