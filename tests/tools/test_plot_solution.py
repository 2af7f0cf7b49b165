#!/usr/bin/python3
"""The plot tool on bags of known content written with the Python rosbag module: the values
it extracts are the bag's, whatever is missing or not finite; it writes PNG and SVG pictures,
refuses what it cannot read with a clear message, and runs under the interpreter that has the
ROS modules whatever python3 comes first on PATH."""
import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import matplotlib
import rosbag
import rospy
from geometry_msgs.msg import PointStamped
from PIL import Image
from std_msgs.msg import UInt8

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(ROOT, "tools", "plot_solution.py")
sys.path.insert(0, os.path.dirname(TOOL))
import plot_solution  # noqa: E402

PREFIX = "/orvex/solution"
NAN = float("nan")
START = 1700000000.0  # header stamp of the first solution


def solution(i, stamp, sd=(0.01, 0.02, 0.03), rtk=2, sats=12):
    """Topic values of solution i: NED position, deviations, attitude in radians."""
    return {
        "stamp": stamp,
        "/pos": (10.0 + i, 20.0 - 0.5 * i, -0.1 * i),
        "/pos_stddev": sd,
        "/att_euler": (math.radians((350.0 + 7.0 * i) % 360.0), math.radians(1.5),
                       math.radians(-2.0 - 0.1 * i)),
        "/num_sats": sats,
        "/rtk_state": rtk,
    }


def write_bag(path, solutions, prefix=PREFIX, leave_out=(), headerless_delay=0.001):
    """One message per topic and solution, in the node's order; the receive time follows the
    header stamp by two milliseconds, the headerless topics arrive last, headerless_delay
    after the others."""
    with rosbag.Bag(path, "w") as bag:
        for s in solutions:
            received = rospy.Time.from_sec(s["stamp"] + 0.002)
            for topic in ("/pos", "/att_euler", "/pos_stddev"):
                if topic in leave_out:
                    continue
                m = PointStamped()
                m.header.stamp = rospy.Time.from_sec(s["stamp"])
                m.header.frame_id = "map"
                m.point.x, m.point.y, m.point.z = s[topic]
                bag.write(prefix + topic, m, received)
            for topic in ("/rtk_state", "/num_sats"):
                if topic not in leave_out:
                    bag.write(prefix + topic, UInt8(data=s[topic]),
                              received + rospy.Duration.from_sec(headerless_delay))
        # Topics the tool does not read.
        bag.write("/other", UInt8(data=7), rospy.Time.from_sec(START))


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or abs(a - b) <= 1e-9 * max(1.0, abs(b))


class Extraction(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="orvex-plot-test-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def expected(self, s, previous_stamp):
        north, east, down = s["/pos"]
        heading, pitch, roll = (math.degrees(a) for a in s["/att_euler"])
        sd_north, sd_east, sd_down = s["/pos_stddev"]
        return {"time": s["stamp"] - START, "east": east, "north": north, "up": -down,
                "sd_north": sd_north, "sd_east": sd_east, "sd_down": sd_down,
                "heading": heading, "pitch": pitch, "roll": roll, "num_sats": s["/num_sats"],
                "rtk_state": s["/rtk_state"],
                "interval": NAN if previous_stamp is None else s["stamp"] - previous_stamp}

    def test_values_equal_the_bags(self):
        ten_hz = [START + 0.1 * i for i in range(30)]
        gap = ten_hz[:10] + [ten_hz[9] + 2.5 + 0.1 * i for i in range(10)]
        cases = [
            ("complete", [solution(i, t) for i, t in enumerate(ten_hz)], (), {}),
            ("nan accuracy fields",
             [solution(i, t, sd=(NAN, 0.02, NAN) if i % 3 == 0 else (0.01, 0.02, 0.03))
              for i, t in enumerate(ten_hz)], (), {}),
            ("gap in the solutions", [solution(i, t) for i, t in enumerate(gap)], (), {}),
            ("rtk state change", [solution(i, t, rtk=1 if i < 12 else 2, sats=9 + i // 10)
                                  for i, t in enumerate(ten_hz)], (), {}),
            ("missing deviations and satellites", [solution(i, t) for i, t in enumerate(ten_hz)],
             ("/pos_stddev", "/num_sats"), {"sd_north", "sd_east", "sd_down", "num_sats"}),
            ("missing position", [solution(i, t) for i, t in enumerate(ten_hz)], ("/pos",),
             {"east", "north", "up"}),
            ("headerless topics late by 45 % of an interval",
             [solution(i, t, rtk=i % 4, sats=5 + i) for i, t in enumerate(ten_hz)], (), {}),
        ]
        for name, solutions, leave_out, absent in cases:
            with self.subTest(case=name):
                path = os.path.join(self.scratch, name.replace(" ", "_") + ".bag")
                delay = 0.045 if name.startswith("headerless") else 0.001
                write_bag(path, solutions, leave_out=leave_out, headerless_delay=delay)
                got = plot_solution.read_bag(path, PREFIX)
                self.assertEqual(len(got), len(solutions))
                self.assertEqual(got.missing, [PREFIX + t for t in
                                               ("/pos", "/pos_stddev", "/att_euler",
                                                "/num_sats", "/rtk_state") if t in leave_out])
                previous = None
                for i, s in enumerate(solutions):
                    for field, value in self.expected(s, previous).items():
                        if field in absent:
                            value = NAN
                        self.assertTrue(same(getattr(got, field)[i], value),
                                        "%s[%d] = %r, expected %r"
                                        % (field, i, getattr(got, field)[i], value))
                    previous = s["stamp"]

    def test_gap_and_rtk_runs_as_plotted(self):
        stamps = [START + 0.1 * i for i in range(5)] + [START + 3.0 + 0.1 * i for i in range(5)]
        path = os.path.join(self.scratch, "runs.bag")
        write_bag(path, [solution(i, t, rtk=[1, 1, 2, 2, 2, 3, 3, 3, 3, 2][i])
                         for i, t in enumerate(stamps)])
        got = plot_solution.read_bag(path, PREFIX)
        intervals = [round(v, 6) for v in got.interval[1:]]
        self.assertEqual(intervals, [0.1] * 4 + [2.6] + [0.1] * 4)
        # Each run of one state is drawn in its colour and joins the next one.
        self.assertEqual(plot_solution.rtk_runs(got), [(1, 0, 2), (2, 2, 5), (3, 5, 9), (2, 9, 9)])

    def test_another_prefix_and_no_solutions(self):
        path = os.path.join(self.scratch, "car.bag")
        write_bag(path, [solution(i, START + i) for i in range(3)], prefix="/car")
        self.assertEqual(len(plot_solution.read_bag(path, "/car")), 3)
        nothing = plot_solution.read_bag(path, PREFIX)
        self.assertEqual(len(nothing), 0)
        self.assertEqual(len(nothing.missing), 5)


def finite_runs(line):
    """The (x, y) runs of a drawn line between its NaN breaks, as lists of points; runs of one
    point draw nothing."""
    runs, run = [], []
    for x, y in zip(line.get_xdata(), line.get_ydata()):
        if math.isfinite(x) and math.isfinite(y):
            run.append((x, y))
        else:
            runs.append(run)
            run = []
    runs.append(run)
    return [r for r in runs if len(r) >= 2]


class GapsAsPlotted(unittest.TestCase):
    """What the figure shows around an outage: no line of the track or of any time series
    joins the solutions on both sides of a gap, and the interval panel keeps the scale of the
    regular intervals with the gaps marked at its top edge."""

    SERIES = ("Position standard deviation", "Heading", "Pitch and roll", "Satellites")

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="orvex-plot-gaps-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def figure_of(self, stamps):
        path = os.path.join(self.scratch, "gaps.bag")
        write_bag(path, [solution(i, t) for i, t in enumerate(stamps)])
        solutions = plot_solution.read_bag(path, PREFIX)
        figure = plot_solution.draw(solutions, "gaps")
        self.addCleanup(plt.close, figure)
        return {ax.get_title(): ax for ax in figure.axes}, solutions

    def test_lines_break_at_gaps(self):
        ten_hz = [START + 0.1 * i for i in range(40)]
        jitter = [START + 0.1 * i + (0.004 if i % 3 else -0.003) for i in range(40)]
        one_gap = ten_hz[:20] + [ten_hz[19] + 10.0 + 0.1 * i for i in range(20)]
        two_gaps = (ten_hz[:10] + [ten_hz[9] + 1.0 + 0.1 * i for i in range(10)]
                    + [ten_hz[9] + 30.0 + 0.1 * i for i in range(20)])
        slower = ten_hz[:20] + [ten_hz[19] + 0.2 * (i + 1) for i in range(20)]
        cases = [
            # name, stamps, runs of every line, the gaps (last time before, first after)
            ("steady 10 Hz", ten_hz, 1, []),
            ("10 Hz with jitter", jitter, 1, []),
            ("a 10 s outage", one_gap, 2, [(1.9, 11.9)]),
            ("a 1 s and a 29 s outage", two_gaps, 3, [(0.9, 1.9), (2.8, 30.9)]),
            ("5 Hz after 10 Hz is no gap", slower, 1, []),
        ]
        for name, stamps, runs, gaps in cases:
            with self.subTest(case=name):
                axes, solutions = self.figure_of(stamps)
                track_lines = [line for line in axes["Track (ENU)"].get_lines()
                               if line.get_label() not in ("Start", "End")]
                self.assertEqual(sum(len(finite_runs(line)) for line in track_lines), runs)
                # The heading also breaks where it wraps from 360 to 0 degrees.
                heading = [math.degrees(solution(i, t)["/att_euler"][0])
                           for i, t in enumerate(stamps)]
                wraps = sum(abs(b - a) > 180.0 for a, b in zip(heading, heading[1:]))
                for title in self.SERIES:
                    for line in axes[title].get_lines():
                        self.assertEqual(len(finite_runs(line)),
                                         runs + (wraps if title == "Heading" else 0),
                                         "%s: %s" % (title, line.get_label()))
                        for run in finite_runs(line):
                            for before, after in gaps:
                                self.assertFalse(
                                    run[0][0] <= before + 1e-6 and run[-1][0] >= after - 1e-6,
                                    "%s draws across the gap %s" % (title, (before, after)))

                interval = axes["Interval between solutions"]
                bottom, top = interval.get_ylim()
                regular = [v * 1000.0 for v in solutions.interval[1:]
                           if v <= 3.0 * 0.1 + 1e-9]
                self.assertEqual(bottom, 0)
                self.assertGreaterEqual(top, max(regular))
                marked = [line for line in interval.get_lines() if line.get_label() == "gap"]
                if gaps:
                    self.assertLess(top, 2.0 * max(regular), "the gaps set the scale")
                    self.assertEqual(len(marked), 1)
                    self.assertEqual([round(x, 6) for x in marked[0].get_xdata()],
                                     [round(after, 6) for _, after in gaps])
                    self.assertTrue(all(y == top for y in marked[0].get_ydata()))
                    self.assertIn("longest %.1f s" % max(a - b for b, a in gaps),
                                  " ".join(text.get_text() for text in interval.texts))
                else:
                    self.assertEqual(marked, [])
                    self.assertEqual(list(interval.texts), [])


class Tool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="orvex-plot-tool-")
        cls.bag = os.path.join(cls.scratch, "drive.bag")
        write_bag(cls.bag, [solution(i, START + 0.1 * i, rtk=1 if i < 40 else 2,
                                     sd=(NAN, NAN, NAN) if i == 5 else (0.01, 0.02, 0.03))
                            for i in range(80)])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def run_tool(self, *arguments, interpreter="/usr/bin/python3"):
        return subprocess.run([interpreter, TOOL] + list(arguments), capture_output=True,
                              text=True, timeout=300, cwd=self.scratch)

    def test_writes_png_and_svg(self):
        for extension in ("png", "svg"):
            with self.subTest(format=extension):
                out = os.path.join(self.scratch, "drive." + extension)
                run = self.run_tool("--bag", self.bag, "-o", out)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertIn("80 solutions plotted to " + out, run.stdout)
                if extension == "png":
                    with Image.open(out) as picture:
                        self.assertEqual(picture.format, "PNG")
                        self.assertEqual(picture.size, (1500, 1000))
                else:
                    root = ElementTree.parse(out).getroot()
                    self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
                    with open(out) as f:
                        text = f.read()
                    for label in ("East (m)", "North (m)", "Heading (°)", "Satellites",
                                  "Interval (ms)", "RTK state 1", "RTK state 2", "Start", "End",
                                  "Time since the first solution (s)", "Deviation (cm)"):
                        self.assertIn(label, text)
                self.assertEqual([f for f in os.listdir(self.scratch) if f.startswith(".plot-")],
                                 [])
                umask = os.umask(0)
                os.umask(umask)
                self.assertEqual(os.stat(out).st_mode & 0o777, 0o666 & ~umask)

    def test_runs_with_ros_python_whatever_comes_first_on_path(self):
        # Any other python3 (e.g. a pyenv without ROS) hands over to /usr/bin/python3.
        other = shutil.which("python3")
        out = os.path.join(self.scratch, "other-python.png")
        run = self.run_tool("--bag", self.bag, "-o", out, interpreter=other)
        self.assertEqual(run.returncode, 0, "%s: %s%s" % (other, run.stdout, run.stderr))
        self.assertTrue(os.path.isfile(out))

    def test_raw_recording_goes_through_the_converter(self):
        # A recording of the simulated host, plotted through the real converter: the plotted
        # values are those of the converter's own table of the same recording.
        converter, host = os.environ.get("ORVEX_RAW2BAG"), os.environ.get("ORVEX_SIM_HOST")
        if not converter or not host:
            self.skipTest("ORVEX_RAW2BAG and ORVEX_SIM_HOST name the programs (set by CTest)")
        raw = os.path.join(self.scratch, "drive.ubx")
        table = os.path.join(self.scratch, "drive-table.csv")
        plotted = os.path.join(self.scratch, "drive-plotted.csv")
        made = subprocess.run([host, "--write", raw, "--count", "40", "--force"],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        converted = subprocess.run([converter, "--quiet", "--csv", table, raw],
                                   capture_output=True, text=True, timeout=120)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        run = self.run_tool("--raw", raw, "--converter", converter, "-o", "converted.png",
                            "--csv", plotted)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("40 solutions plotted to converted.png", run.stdout)
        with open(table) as f:
            rows = list(csv.DictReader(f))
        with open(plotted) as f:
            points = list(csv.DictReader(f))
        self.assertEqual(len(points), len(rows))
        first = float(rows[0]["utc_unix_s"])
        for row, point in zip(rows, points):
            expected = {"time_s": float(row["utc_unix_s"]) - first,
                        "east_m": float(row["pos_east_m"]), "north_m": float(row["pos_north_m"]),
                        "up_m": -float(row["pos_down_m"]),
                        "sd_north_m": float(row["pos_stddev_north_m"]),
                        "sd_east_m": float(row["pos_stddev_east_m"]),
                        "sd_down_m": float(row["pos_stddev_down_m"]),
                        "heading_deg": float(row["heading_deg"]),
                        "pitch_deg": float(row["pitch_deg"]), "roll_deg": float(row["roll_deg"]),
                        "num_sats": float(row["num_sats"]), "rtk_state": float(row["rtk_state"])}
            for name, value in expected.items():
                with self.subTest(tow=row["tow_s"], column=name):
                    self.assertTrue(abs(float(point[name]) - value) <= 1e-6 * max(1.0, abs(value)),
                                    "%s: plotted %s, table %r" % (name, point[name], value))

    def test_refusals(self):
        raw = os.path.join(self.scratch, "field.ubx")
        with open(raw, "wb") as f:
            f.write(b"\xb5\x62\x02\xe0" + bytes(40))
        existing = os.path.join(self.scratch, "existing.png")
        with open(existing, "w") as f:
            f.write("keep me")
        missing = os.path.join(self.scratch, "none", "orvex_raw2bag")
        cases = [
            (["--raw", raw, "--converter", missing, "-o", "raw.png"],
             plot_solution.NO_CONVERTER.format(file=raw, where=missing)),
            (["--bag", raw, "-o", "raw.png"], plot_solution.NOT_A_BAG.format(file=raw)),
            (["--bag", self.bag, "-o", existing], plot_solution.EXISTS.format(file=existing)),
            (["--bag", self.bag, "-o", "drive.jpg"],
             plot_solution.BAD_FORMAT.format(file="drive.jpg")),
            (["--bag", self.bag, "--prefix", "/car", "-o", "car.png"],
             plot_solution.NO_SOLUTIONS.format(prefix="/car", source="drive.bag",
                                               topics="/car/pos, /car/pos_stddev, "
                                                      "/car/att_euler")),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                run = self.run_tool(*arguments)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(message, run.stderr.replace("\n", " "))
        with open(existing) as f:
            self.assertEqual(f.read(), "keep me")
        self.assertFalse(os.path.exists(os.path.join(self.scratch, "raw.png")))
        run = self.run_tool("--bag", self.bag, "-o", existing, "--force")
        self.assertEqual(run.returncode, 0, run.stderr)
        with Image.open(existing) as picture:
            self.assertEqual(picture.format, "PNG")


if __name__ == "__main__":
    sys.exit(unittest.main())
