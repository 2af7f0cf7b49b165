#!/usr/bin/python3
"""Every shell command that README.md and the pages under docs/ show is one that a test or a
script of the repository runs, so that a command a reader copies cannot drift away from what
is exercised.

A shown command is a line of a ```sh, ```bash, ```shell or ```console block (continuation
lines joined, comments dropped, split at &&, ||, |, ; and &), or a line beginning with the
prompt "$ " in any block. Every code block must say its language, so that no command hides in
an unmarked one. A command counts as run when one file under tests/, scripts/, bench/ or .ci/
holds its program and each of its option words: the program is the base name of the first
word after any VAR=value (for rosrun the executable, for roslaunch the launch file; for the
multi-command tools their subcommand, written in the file as one phrase); the option words are
the words beginning with a dash, cut at "=", and the ROS arguments "name:=" (values and
placeholders such as <port>, [options], $HOME/car.yaml do not count). What no test can run
here is listed in EXCEPTIONS with the reason."""
import os
import re
import shlex
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SEARCHED = ("tests", "scripts", "bench", ".ci")
SHELL_LANGUAGES = {"sh", "bash", "shell", "console"}
FENCE = re.compile(r"^\s*```\s*([A-Za-z0-9_+-]*)\s*$")
SEPARATORS = {"&&", "||", "|", ";", "&"}
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")
# Shell plumbing around the commands (changing folders, making and linking them, sourcing a
# setup file): the tests do the same with Python's os functions and their own environment.
PLUMBING = {"cd", "mkdir", "ln", "source", ".", "export", "rm"}
# Tools that take a subcommand: how many words after the program name it.
SUBCOMMAND_WORDS = {"ros2": 2, "rosbag": 1, "rostopic": 1, "rosparam": 1, "rosnode": 1,
                    "rospack": 1, "catkin": 1, "colcon": 1}
# Interpreters: the program is the script they are given.
INTERPRETERS = {"python3", "python", "bash", "sh", "node"}

# Commands shown that no test or script here runs, as the page shows them (continuation lines
# joined, comments dropped), each with the reason.
NO_ROS2_CLI = "the ros2 command line is not installed here (the Humble at hand has no ros2 tool)"
NO_COLCON = "colcon and a ROS 2 setup.bash are not installed here; test_ros2_package installs " \
    "the package as colcon would, with CMake"
EXCEPTIONS = {
    # docs/ros2.md: the colcon workspace.
    "colcon build": NO_COLCON,
    "ros2 run orvex_ros_adapter orvex_ros2_adapter --ros-args -p ip:=192.168.1.10":
        NO_ROS2_CLI + "; the tests run the program with the arguments ros2 run passes",
    "ros2 launch orvex_ros_adapter orvex_ros2_adapter.launch.py ip:=192.168.1.10 "
    "namespace:=car1":
        NO_ROS2_CLI + " nor launch_ros; test_ros2_package reads the launch file's arguments",
    "ros2 launch orvex_ros_adapter orvex_ros2_adapter.launch.py "
    "params_file:=$HOME/car1.yaml":
        NO_ROS2_CLI + " nor launch_ros; test_ros2_package reads the launch file's arguments",
    # docs/ros2.md: reading the topics with ROS 2's tools (the tests read them with rclcpp,
    # Fast DDS and Foxglove's readers instead).
    "ros2 topic echo /orvex/solution/tow": NO_ROS2_CLI,
    "ros2 topic echo /orvex/solution/pos_llh": NO_ROS2_CLI,
    "ros2 topic echo /tf": NO_ROS2_CLI,
    "ros2 topic echo /car1/orvex/solution/tow": NO_ROS2_CLI,
    "ros2 topic echo /car2/orvex/solution/tow": NO_ROS2_CLI,
    # docs/recording-and-conversion.md: the MCAP file in ROS 2's tools (the tests read it with
    # the MCAP project's own reader).
    "ros2 bag info drive.mcap": NO_ROS2_CLI,
    "ros2 bag play drive.mcap": NO_ROS2_CLI,
    # docs/recording-and-conversion.md: steps for a person at a screen.
    "scripts/demo --rviz": "opens rviz's window for a person to look at; test_rviz starts rviz "
    "with the same view and the demo's node options under a virtual X server instead",
    "rosbag play --clock field.bag": "plays a bag into rviz for a person to look at; the "
    "converter's tests read its bags with ROS's rosbag module and librosbag",
    "rosbag record -O demo.bag --duration=70 /orvex/solution/pos /orvex/solution/pos_stddev "
    "/orvex/solution/att_euler /orvex/solution/num_sats /orvex/solution/rtk_state":
        "how the picture docs/plot_demo.png was recorded by hand while scripts/demo ran; no "
        "test records with rosbag record",
}


def code_blocks(text):
    """(language, lines) of each fenced block; a block without a language is (None, lines)."""
    blocks, language, lines = [], None, None
    for line in text.split("\n"):
        fence = FENCE.match(line)
        if fence and lines is None:
            language, lines = fence.group(1) or None, []
        elif fence and not fence.group(1):
            blocks.append((language, lines))
            lines = None
        elif lines is not None:
            lines.append(line)
    return blocks


def joined(lines):
    """Lines with their continuation lines (a trailing backslash) joined."""
    out, pending = [], ""
    for line in lines:
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
        else:
            out.append(pending + line)
            pending = ""
    return out


def shown_commands(text):
    """Every command a page shows, as a list of words per simple command."""
    commands = []
    for language, lines in code_blocks(text):
        for line in joined(lines):
            stripped = line.strip()
            if stripped.startswith("$ "):
                stripped = stripped[2:]
            elif language not in SHELL_LANGUAGES or language == "console":
                continue
            words = shlex.split(stripped, comments=True)
            command = []
            for word in words + ["&&"]:
                if word in SEPARATORS:
                    if command:
                        commands.append(command)
                    command = []
                else:
                    command.append(word)
    return commands


def needed_words(command):
    """(display, program, phrases): the command as shown, its program as written and the
    phrases a file running it must hold; None for shell plumbing."""
    words = [w for w in command if not ASSIGNMENT.match(w)] or command
    words = [w.strip("[]") for w in words]
    if os.path.basename(words[0]) in INTERPRETERS and len(words) > 1:
        words = words[1:]
    program = os.path.basename(words[0])
    if program in PLUMBING:
        return None
    positional = [w for w in words[1:] if w and not w.startswith("-") and ":=" not in w]
    phrases = []
    if program == "rosrun" and len(positional) >= 2:
        phrases = ["rosrun", positional[1]]
    elif program == "roslaunch" and positional:
        phrases = ["roslaunch", os.path.basename(positional[-1])]
    elif program in SUBCOMMAND_WORDS:
        count = SUBCOMMAND_WORDS[program]
        phrases = [" ".join([program] + positional[:count])]
    elif "/" in words[0] and not words[0].startswith(("build/", "/")):
        phrases = [words[0].replace("/", " ")]  # a script of the repository, by its path
    else:
        phrases = [program]
    for word in words[1:]:
        if word.startswith("-") and len(word) > 1:
            phrases.append(word.split("=", 1)[0])
        elif ":=" in word:
            phrases.append(word.split(":=", 1)[0] + ":=")
    return " ".join(command), words[0], phrases


def phrase_pattern(phrase):
    """A phrase as it stands in a shell line, a path or a Python/C++ list of arguments; a
    "name:=" is followed by its value."""
    parts = [re.escape(p) for p in phrase.split(" ")]
    end = "" if phrase.endswith("=") else r"(?![\w-])"
    return re.compile(r"(?<![\w.-])" + r"""["',/\s]+""".join(parts) + end)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def searched_files():
    """(path, text) of each searched file; a test's text includes its folder's CMakeLists.txt,
    which hands it the paths of the programs it runs (ORVEX_PLOT_TOOL_PATH=.../plot_solution.py)."""
    this = os.path.abspath(__file__)
    for top in SEARCHED:
        for directory, subdirectories, files in os.walk(os.path.join(ROOT, top)):
            subdirectories[:] = [d for d in subdirectories
                                 if d not in ("node_modules", "__pycache__", "data")]
            cmake = os.path.join(directory, "CMakeLists.txt")
            folder_text = read(cmake) if os.path.exists(cmake) else ""
            for name in files:
                path = os.path.join(directory, name)
                if os.path.abspath(path) != this:
                    yield path, read(path) + "\n" + folder_text


def documentation():
    pages = [os.path.join(ROOT, "README.md")]
    docs = os.path.join(ROOT, "docs")
    pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    return pages


class DocsCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = list(searched_files())
        cls.shown = {}  # display -> (page, program, phrases)
        for page in documentation():
            for command in shown_commands(read(page)):
                needed = needed_words(command)
                if needed:
                    cls.shown.setdefault(needed[0], (os.path.relpath(page, ROOT),) + needed[1:])

    def run_by(self, program, phrases):
        """The first searched file holding every phrase, or None; a script of the repository
        does not run itself."""
        patterns = [phrase_pattern(p) for p in phrases]
        itself = os.path.join(ROOT, program)
        for path, text in self.files:
            if path != itself and all(p.search(text) for p in patterns):
                return path
        return None

    def test_every_block_says_its_language(self):
        for page in documentation():
            for language, lines in code_blocks(read(page)):
                with self.subTest(page=os.path.relpath(page, ROOT), block=lines[:1]):
                    self.assertIsNotNone(language, "a code block without a language")

    def test_the_pages_show_commands(self):
        # The README's two commands and the pages' examples: an extraction that finds none
        # would make the next test pass on nothing.
        self.assertIn("scripts/demo", self.shown)
        self.assertIn("scripts/test", self.shown)
        self.assertGreater(len(self.shown), 30)

    def test_every_shown_command_is_run_by_a_test_or_script(self):
        for display, (page, program, phrases) in sorted(self.shown.items()):
            if display in EXCEPTIONS:
                continue
            with self.subTest(page=page, command=display):
                self.assertIsNotNone(self.run_by(program, phrases),
                                     "no file under %s holds %s" % ("/".join(SEARCHED), phrases))

    def test_every_exception_is_shown(self):
        for display in EXCEPTIONS:
            with self.subTest(command=display):
                self.assertIn(display, self.shown, "an exception that no page shows")


if __name__ == "__main__":
    unittest.main()
