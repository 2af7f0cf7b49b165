#!/usr/bin/python3
"""Draws the fusion host's solutions on one page: the ENU track coloured by RTK state with its
start and end, the position standard deviations north, east and down, heading, pitch and roll,
the satellites and the interval between solutions, over time.

Sources (topics under --prefix, /path and tf are not needed):
  --bag FILE      a ROS bag: from the converter orvex_raw2bag or from `rosbag record`
  --raw FILE      a raw recording of the host's byte stream (the node's --record_raw file):
                  converted to a bag by orvex_raw2bag first
  --topics        the running node's topics, for --duration seconds or until Ctrl-C

The time axis is the header stamp of the solution's topics: the node's receive time, the time
of week with --use_original_timestamps, or the solution's UTC in a converted bag. /num_sats and
/rtk_state have no header: each is matched to the solution received closest to it.
The output format follows the file name (.png, .svg or .pdf); --show opens a window.
The exit status is 0 when at least one solution was plotted, 1 otherwise.
"""

import argparse
import glob
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

# ROS's Python modules are installed for Debian's interpreter only: run under it whatever
# python3 comes first on PATH.
SYSTEM_PYTHON = "/usr/bin/python3"
if (__name__ == "__main__" and os.path.exists(SYSTEM_PYTHON)
        and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)):
    os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)

import numpy  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
DEFAULT_PREFIX = "/orvex/solution"
PACKAGE = "orvex_ros_adapter"
CONVERTER = "orvex_raw2bag"
BAG_MAGIC = b"#ROSBAG V2.0\n"
FORMATS = (".png", ".svg", ".pdf")

# Topics read, without the prefix. The first three carry the solution's header stamp.
HEADER_TOPICS = ("/pos", "/pos_stddev", "/att_euler")
HEADERLESS_TOPICS = ("/num_sats", "/rtk_state")
TOPICS = HEADER_TOPICS + HEADERLESS_TOPICS

# Console texts.
NO_CONVERTER = ("{file} is a raw recording: it is converted to a bag by " + CONVERTER + ", which "
                "was not found ({where}). Build it (cmake --build build --target " + CONVERTER
                + ") or give its path with --converter.")
NOT_A_BAG = ("{file} is not a ROS bag (it does not start with '#ROSBAG V2.0'); for a raw "
             "recording of the host's bytes use --raw {file}.")
NO_SOLUTIONS = ("No solution topics under {prefix} in {source} (looked for {topics}); "
                "other --prefix?")
EXISTS = "{file} exists: give --force to replace it."
BAD_FORMAT = "Unknown picture format of {file}: the name must end in .png, .svg or .pdf."

DEG_PER_RAD = 180.0 / math.pi


class Solutions:
    """The plotted values, one array element per solution, NaN where a value is missing or
    was not finite. Positions in ENU metres, angles in degrees, time in seconds."""

    FIELDS = ("stamp", "time", "east", "north", "up", "sd_north", "sd_east", "sd_down",
              "heading", "pitch", "roll", "num_sats", "rtk_state", "interval")

    def __init__(self, count):
        for name in self.FIELDS:
            setattr(self, name, numpy.full(count, numpy.nan))
        self.missing = []  # full names of the topics that were not there at all

    def __len__(self):
        return len(self.stamp)


def stamp_of(message):
    return message.header.stamp.to_sec()


def extract(messages, prefix=DEFAULT_PREFIX):
    """The solutions in (topic, message, receive time) triples, as rosbag's read_messages
    yields them. A solution is one header stamp of /pos, /pos_stddev or /att_euler; /num_sats
    and /rtk_state go to the solution whose first topic arrived closest to them."""
    header = {prefix + t: {} for t in HEADER_TOPICS}
    headerless = {prefix + t: [] for t in HEADERLESS_TOPICS}
    arrival = {}  # stamp -> earliest receive time of its header topics
    for topic, message, received in messages:
        received = received.to_sec() if hasattr(received, "to_sec") else float(received)
        if topic in header:
            stamp = stamp_of(message)
            header[topic][stamp] = message
            arrival[stamp] = min(arrival.get(stamp, received), received)
        elif topic in headerless:
            headerless[topic].append((received, message.data))

    stamps = sorted(arrival)
    out = Solutions(len(stamps))
    out.missing = [t for t in list(header) + list(headerless)
                   if not (header.get(t) or headerless.get(t))]
    if not stamps:
        return out
    out.stamp[:] = stamps
    out.time[:] = out.stamp - out.stamp[0]
    out.interval[1:] = numpy.diff(out.stamp)

    def points(topic):
        found = header[prefix + topic]
        for i, stamp in enumerate(stamps):
            if stamp in found:
                p = found[stamp].point
                yield i, (p.x, p.y, p.z)

    for i, (north, east, down) in points("/pos"):
        out.east[i], out.north[i], out.up[i] = east, north, -down
    for i, (north, east, down) in points("/pos_stddev"):
        out.sd_north[i], out.sd_east[i], out.sd_down[i] = north, east, down
    for i, (heading, pitch, roll) in points("/att_euler"):
        out.heading[i] = heading * DEG_PER_RAD
        out.pitch[i] = pitch * DEG_PER_RAD
        out.roll[i] = roll * DEG_PER_RAD

    arrivals = numpy.array([arrival[s] for s in stamps])
    for topic, field in (("/num_sats", out.num_sats), ("/rtk_state", out.rtk_state)):
        for received, value in headerless[prefix + topic]:
            field[int(numpy.argmin(numpy.abs(arrivals - received)))] = value
    for name in Solutions.FIELDS:
        values = getattr(out, name)
        values[~numpy.isfinite(values)] = numpy.nan
    return out


def read_bag(path, prefix=DEFAULT_PREFIX):
    import rosbag
    with open(path, "rb") as f:
        if f.read(len(BAG_MAGIC)) != BAG_MAGIC:
            raise SystemExit(NOT_A_BAG.format(file=path))
    with rosbag.Bag(path) as bag:
        return extract(bag.read_messages(topics=[prefix + t for t in TOPICS]), prefix)


def package_programs(name):
    """The package's programs of that name as rosrun and roslaunch find them (a sourced catkin
    workspace's first), or none when ROS does not know the package."""
    try:
        import roslib.packages
        import rospkg
    except ImportError:
        return []
    try:
        return roslib.packages.find_node(PACKAGE, name)
    except rospkg.ResourceNotFound:
        return []


def find_converter(given):
    """The converter's path, or None: --converter, then beside this tool (an installed
    package), then the package's as ROS finds it, then this checkout's build folders, then
    PATH. Also returns where it was looked for."""
    if given:
        return (given if os.access(given, os.X_OK) else None), given
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [os.path.join(here, CONVERTER)] + package_programs(CONVERTER) + sorted(
        glob.glob(os.path.join(ROOT, "build*", "**", CONVERTER), recursive=True))
    for candidate in candidates:
        if os.access(candidate, os.X_OK) and os.path.isfile(candidate):
            return candidate, None
    where = "looked beside %s, in the ROS package %s, in %s and on PATH" % (
        os.path.basename(__file__), PACKAGE, os.path.join(ROOT, "build*"))
    return shutil.which(CONVERTER), where


def read_raw(path, prefix, converter):
    found, where = find_converter(converter)
    if found is None:
        raise SystemExit(NO_CONVERTER.format(file=path, where=where))
    scratch = tempfile.mkdtemp(prefix="orvex-plot-")
    try:
        bag = os.path.join(scratch, "converted.bag")
        run = subprocess.run([found, "--topic_prefix", prefix, "-o", bag, path])
        if run.returncode != 0 or not os.path.exists(bag):
            raise SystemExit("%s could not convert %s (exit status %d)"
                             % (found, path, run.returncode))
        return read_bag(bag, prefix)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def read_topics(prefix, duration):
    import rospy
    from geometry_msgs.msg import PointStamped
    from std_msgs.msg import UInt8

    received = []

    def keep(topic):
        return lambda message: received.append((topic, message, rospy.get_rostime()))

    rospy.init_node("orvex_plot_solution", anonymous=True)
    subscribers = [rospy.Subscriber(prefix + t, PointStamped if t in HEADER_TOPICS else UInt8,
                                    keep(prefix + t), queue_size=1000) for t in TOPICS]
    started = time.monotonic()
    try:
        while not rospy.is_shutdown() and (duration <= 0 or time.monotonic() - started < duration):
            time.sleep(0.05)
    except KeyboardInterrupt:
        pass
    for subscriber in subscribers:
        subscriber.unregister()
    return extract(list(received), prefix)


def write_csv(solutions, path):
    names = ("time_s", "east_m", "north_m", "up_m", "sd_north_m", "sd_east_m", "sd_down_m",
             "heading_deg", "pitch_deg", "roll_deg", "num_sats", "rtk_state", "interval_s")
    fields = ("time", "east", "north", "up", "sd_north", "sd_east", "sd_down", "heading",
              "pitch", "roll", "num_sats", "rtk_state", "interval")
    with open(path, "w") as out:
        out.write(",".join(names) + "\n")
        for i in range(len(solutions)):
            out.write(",".join(repr(float(getattr(solutions, f)[i])) for f in fields) + "\n")


# --------------------------------------------------------------------------------------------
# Drawing

RTK_COLOURS = {0: "tab:red", 1: "tab:orange", 2: "tab:green", 3: "tab:blue"}
UNKNOWN_COLOUR = "tab:grey"
# An interval longer than this many times the median is a gap (an outage, a lost connection):
# no line is drawn across it, and the interval panel marks it at its top edge instead of
# scaling to it.
GAP_FACTOR = 3.0
INTERVAL_HEADROOM = 1.25  # the interval panel's top above the longest interval that is no gap


def gap_starts(solutions):
    """Indices of the solutions that follow a gap, in increasing order."""
    finite = solutions.interval[numpy.isfinite(solutions.interval)]
    if len(finite) == 0:
        return numpy.array([], dtype=int)
    longest_regular = GAP_FACTOR * numpy.median(finite)
    with numpy.errstate(invalid="ignore"):
        return numpy.nonzero(solutions.interval > longest_regular)[0]


def broken(x, y, breaks):
    """x and y with NaN put before each index in breaks: the line stops there and starts anew
    with the next value."""
    return numpy.insert(x, breaks, numpy.nan), numpy.insert(y, breaks, numpy.nan)


def rtk_runs(solutions):
    """(state or None, first index, last index) of each run of one RTK state along the track;
    consecutive runs share their boundary point so that the track stays connected."""
    runs = []
    start = 0
    states = [None if math.isnan(s) else int(s) for s in solutions.rtk_state]
    for i in range(1, len(states) + 1):
        if i == len(states) or states[i] != states[start]:
            runs.append((states[start], start, min(i, len(states) - 1)))
            start = i
    return runs


def note_missing(ax, solutions, topics, prefix):
    absent = [prefix + t for t in topics if prefix + t in solutions.missing]
    if absent:
        ax.text(0.5, 0.5, "No " + ", ".join(absent), transform=ax.transAxes, ha="center",
                va="center", color="tab:grey")
    return bool(absent)


def draw(solutions, title, prefix=DEFAULT_PREFIX, show=False):
    import matplotlib
    if not show:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator

    plt.rcParams["svg.fonttype"] = "none"  # text stays text in SVG: smaller, searchable
    figure = plt.figure(figsize=(15, 10), layout="constrained")
    grid = figure.add_gridspec(5, 2, width_ratios=[1.05, 1])
    figure.suptitle(title)
    t = solutions.time
    gaps = gap_starts(solutions)

    track = figure.add_subplot(grid[:, 0])
    track.set_title("Track (ENU)")
    track.set_xlabel("East (m)")
    track.set_ylabel("North (m)")
    track.set_aspect("equal", adjustable="datalim")
    track.grid(True, alpha=0.3)
    if not note_missing(track, solutions, ["/pos"], prefix):
        labelled = set()
        for state, first, last in rtk_runs(solutions):
            label = "RTK state %d" % state if state is not None else "RTK state unknown"
            colour = RTK_COLOURS.get(state, UNKNOWN_COLOUR)
            inside = gaps[(gaps > first) & (gaps <= last)] - first
            track.plot(*broken(solutions.east[first:last + 1], solutions.north[first:last + 1],
                               inside),
                       color=colour, linewidth=1.8,
                       label=None if label in labelled else label)
            labelled.add(label)
        finite = numpy.nonzero(numpy.isfinite(solutions.east) & numpy.isfinite(solutions.north))[0]
        if len(finite):
            first, last = finite[0], finite[-1]
            track.plot(solutions.east[first], solutions.north[first], "o", color="black",
                       markersize=9, markerfacecolor="white", label="Start", zorder=3)
            track.plot(solutions.east[last], solutions.north[last], "s", color="black",
                       markersize=8, label="End", zorder=3)
        track.legend(loc="best")

    series = [figure.add_subplot(grid[i, 1]) for i in range(5)]
    for ax in series[1:]:
        ax.sharex(series[0])
    for ax in series:
        ax.grid(True, alpha=0.3)
    for ax in series[:-1]:
        ax.tick_params(labelbottom=False)
    series[-1].set_xlabel("Time since the first solution (s)")

    deviations = series[0]
    deviations.set_title("Position standard deviation")
    if not note_missing(deviations, solutions, ["/pos_stddev"], prefix):
        largest = numpy.nanmax(numpy.concatenate(
            [solutions.sd_north, solutions.sd_east, solutions.sd_down, [0.0]]))
        factor, unit = (100.0, "cm") if largest < 1.0 else (1.0, "m")
        for values, name in ((solutions.sd_north, "North"), (solutions.sd_east, "East"),
                             (solutions.sd_down, "Down")):
            deviations.plot(*broken(t, values * factor, gaps), label=name)
        deviations.set_ylabel("Deviation (%s)" % unit)
        deviations.legend(loc="upper right", ncol=3)

    heading_ax = series[1]
    heading_ax.set_title("Heading")
    attitude_ax = series[2]
    attitude_ax.set_title("Pitch and roll")
    if not note_missing(heading_ax, solutions, ["/att_euler"], prefix):
        jumps = numpy.nonzero(numpy.abs(numpy.diff(solutions.heading)) > 180.0)[0]
        heading_ax.plot(*broken(t, solutions.heading, numpy.union1d(jumps + 1, gaps)),
                        color="tab:purple")
        heading_ax.set_ylabel("Heading (°)")
        heading_ax.set_ylim(-5, 365)
        heading_ax.set_yticks([0, 90, 180, 270, 360])
        attitude_ax.plot(*broken(t, solutions.pitch, gaps), label="Pitch")
        attitude_ax.plot(*broken(t, solutions.roll, gaps), label="Roll")
        attitude_ax.set_ylabel("Angle (°)")
        attitude_ax.legend(loc="upper right", ncol=2)
    else:
        note_missing(attitude_ax, solutions, ["/att_euler"], prefix)

    satellites = series[3]
    satellites.set_title("Satellites")
    if not note_missing(satellites, solutions, ["/num_sats"], prefix):
        satellites.step(*broken(t, solutions.num_sats, gaps), where="post", color="tab:brown")
        satellites.set_ylabel("Satellites")
        if numpy.isfinite(solutions.num_sats).any():
            # A margin of one satellite keeps the ticks on whole numbers for a constant count.
            satellites.set_ylim(numpy.nanmin(solutions.num_sats) - 1,
                                numpy.nanmax(solutions.num_sats) + 1)
        satellites.yaxis.set_major_locator(MaxNLocator(integer=True))

    interval = series[4]
    interval.set_title("Interval between solutions")
    interval.set_ylabel("Interval (ms)")
    milliseconds = solutions.interval * 1000.0
    regular = numpy.ones(len(solutions), dtype=bool)
    regular[gaps] = False
    interval.plot(t[regular], milliseconds[regular], ".", markersize=3, color="tab:cyan")
    interval.set_ylim(bottom=0)
    if len(gaps):
        # The gaps would flatten the regular intervals to a line at zero: they are marked at
        # the top edge and named, and the panel keeps the scale of the regular ones.
        top = INTERVAL_HEADROOM * numpy.nanmax(
            numpy.concatenate([milliseconds[regular], [1.0]]))
        interval.set_ylim(0, top)
        interval.plot(t[gaps], numpy.full(len(gaps), top), "v", color="tab:red", markersize=7,
                      clip_on=False, label="gap")
        interval.text(0.01, 0.94, "%d gap%s above %.0f ms (off scale), longest %.1f s"
                      % (len(gaps), "" if len(gaps) == 1 else "s",
                         GAP_FACTOR * numpy.nanmedian(milliseconds),
                         numpy.max(milliseconds[gaps]) / 1000.0),
                      transform=interval.transAxes, va="top", color="tab:red")
    return figure


def describe(solutions):
    if len(solutions) == 0:
        return "no solutions"
    return "%d solutions over %.1f s" % (len(solutions), solutions.time[-1])


def save(figure, path, force):
    """Written under a temporary name beside the output, renamed when complete."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in FORMATS:
        raise SystemExit(BAD_FORMAT.format(file=path))
    if os.path.exists(path) and not force:
        raise SystemExit(EXISTS.format(file=path))
    directory = os.path.dirname(os.path.abspath(path))
    handle, partial = tempfile.mkstemp(prefix=".plot-", suffix=extension, dir=directory)
    os.close(handle)
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(partial, 0o666 & ~umask)  # as an ordinary new file, not mkstemp's private mode
    try:
        figure.savefig(partial, format=extension[1:], dpi=100)
        os.replace(partial, path)
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--bag", metavar="FILE", help="ROS bag to read")
    source.add_argument("--raw", metavar="FILE", help="raw recording, converted by " + CONVERTER)
    source.add_argument("--topics", action="store_true", help="subscribe to the node's topics")
    parser.add_argument("--prefix", default=DEFAULT_PREFIX,
                        help="topic prefix (default %(default)s)")
    parser.add_argument("--duration", type=float, default=0.0,
                        help="seconds to listen with --topics; 0 until Ctrl-C")
    parser.add_argument("--converter", metavar="PATH",
                        help="the %s executable (default: beside this tool, the ROS "
                        "package's, this checkout's build, then PATH)"
                        % CONVERTER)
    parser.add_argument("-o", "--output", metavar="FILE", help="picture to write (.png, .svg)")
    parser.add_argument("--force", action="store_true", help="replace an existing output")
    parser.add_argument("--show", action="store_true", help="open the figure in a window")
    parser.add_argument("--csv", metavar="FILE", help="also write the plotted values as CSV")
    args = parser.parse_args(argv)
    if not args.output and not args.show:
        parser.error("give -o FILE, --show or both")
    if args.output and os.path.splitext(args.output)[1].lower() not in FORMATS:
        parser.error(BAD_FORMAT.format(file=args.output))
    if args.output and os.path.exists(args.output) and not args.force:
        parser.error(EXISTS.format(file=args.output))

    prefix = args.prefix.rstrip("/")
    if args.bag:
        solutions = read_bag(args.bag, prefix)
        name = os.path.basename(args.bag)
    elif args.raw:
        solutions = read_raw(args.raw, prefix, args.converter)
        name = os.path.basename(args.raw)
    else:
        solutions = read_topics(prefix, args.duration)
        name = prefix
    if len(solutions) == 0:
        print(NO_SOLUTIONS.format(prefix=prefix, source=name,
                                  topics=", ".join(prefix + t for t in HEADER_TOPICS)),
              file=sys.stderr)
        return 1
    if args.csv:
        write_csv(solutions, args.csv)
    figure = draw(solutions, "Orvex solutions: %s, %s" % (name, describe(solutions)), prefix,
                  show=args.show)
    if args.output:
        save(figure, args.output, args.force)
        print("%d solutions plotted to %s" % (len(solutions), args.output))
    if args.show:
        import matplotlib.pyplot as plt
        plt.show()
    return 0


if __name__ == "__main__":
    sys.exit(main())
