#!/usr/bin/env python3
"""Turns the fusion host's solutions into one PNG picture.

The picture shows the east-north track relative to the first position with the 1-sigma
position ellipses, and heading, pitch, roll and the satellite count over time.

Sources:
  --raw FILE      a raw recording of the host's byte stream (the node's --record_raw file, or
                  what the simulated host replays): UBX frames are cut out, checked against
                  their checksum and the solution frames (class 0x02, id 0xE0) decoded.
  --topics        the running node's topics under --prefix (/pos, /pos_stddev, /att_euler,
                  /num_sats), for --duration seconds or until Ctrl-C. Needs rospy
                  (Debian: python3-rospy); the messages are read without their Python classes.

Only the Python standard library is used: the picture is drawn and written as PNG here.
The exit status is 0 when at least one solution was plotted, 1 otherwise.
"""

import argparse
import math
import struct
import sys
import time
import zlib

SOLUTION_CLASS = 0x02
SOLUTION_ID = 0xE0
FIXED_PAYLOAD_SIZE = 370  # payload up to and with num_sats
SECONDS_PER_WEEK = 604800.0

# --------------------------------------------------------------------------------------------
# Samples


class Sample:
    """One solution: time, local NED position and deviations, attitude in degrees, sats."""

    __slots__ = ("t", "week", "tow", "pos", "pos_sd", "att", "num_sats")

    def __init__(self, t, week, tow, pos, pos_sd, att, num_sats):
        self.t = t
        self.week = week
        self.tow = tow
        self.pos = pos  # north, east, down (m)
        self.pos_sd = pos_sd  # north, east, down (m)
        self.att = att  # heading, pitch, roll (deg)
        self.num_sats = num_sats


def fletcher(data):
    ck_a = 0
    ck_b = 0
    for byte in data:
        ck_a = (ck_a + byte) & 0xFF
        ck_b = (ck_b + ck_a) & 0xFF
    return ck_a, ck_b


def ubx_frames(data):
    """(class, id, payload) of every UBX frame with a valid checksum, in stream order. After
    a wrong checksum the search goes on one byte after the bad frame's first sync byte."""
    position = 0
    end = len(data)
    while True:
        start = data.find(b"\xb5\x62", position)
        if start < 0 or start + 8 > end:
            return
        cls, msg_id, length = struct.unpack_from("<BBH", data, start + 2)
        frame_end = start + 6 + length + 2
        if frame_end > end:
            position = start + 1
            continue
        if fletcher(data[start + 2:start + 6 + length]) == (data[frame_end - 2],
                                                           data[frame_end - 1]):
            yield cls, msg_id, data[start + 6:start + 6 + length]
            position = frame_end
        else:
            position = start + 1


def decode_solution(payload):
    """The plotted fields of one solution payload, None when it is too short."""
    if len(payload) < FIXED_PAYLOAD_SIZE:
        return None
    week, tow = struct.unpack_from("<Hd", payload, 3)
    pos = struct.unpack_from("<3d", payload, 73)
    pos_sd = struct.unpack_from("<3d", payload, 97)
    att = struct.unpack_from("<3d", payload, 217)
    num_sats = payload[369]
    return week, tow, pos, pos_sd, att, num_sats


def samples_from_raw(path):
    with open(path, "rb") as stream:
        data = stream.read()
    samples = []
    first = None
    for cls, msg_id, payload in ubx_frames(data):
        if cls != SOLUTION_CLASS or msg_id != SOLUTION_ID:
            continue
        fields = decode_solution(payload)
        if fields is None:
            continue
        week, tow, pos, pos_sd, att, num_sats = fields
        if first is None:
            first = (week, tow)
        elapsed = (week - first[0]) * SECONDS_PER_WEEK + (tow - first[1])
        samples.append(Sample(elapsed, week, tow, pos, pos_sd, att, num_sats))
    return samples


# Serialized ROS messages, read without their generated classes.
def read_header(buffer, offset):
    seq, sec, nsec, frame_length = struct.unpack_from("<IIII", buffer, offset)
    return sec + nsec * 1e-9, offset + 16 + frame_length


def point_stamped(buffer):
    stamp, offset = read_header(buffer, 0)
    return stamp, struct.unpack_from("<3d", buffer, offset)


def samples_from_topics(prefix, duration):
    try:
        import rospy
    except ImportError:
        sys.exit("--topics needs rospy (Debian: python3-rospy; run with /usr/bin/python3)")

    series = {"pos": {}, "pos_stddev": {}, "att_euler": {}}
    sats = []

    def keep(name):
        def callback(message):
            stamp, values = point_stamped(message._buff)
            series[name][stamp] = values
        return callback

    def keep_sats(message):
        sats.append((time.monotonic(), message._buff[0]))

    rospy.init_node("orvex_plot_solution", anonymous=True, disable_signals=False)
    subscribers = [rospy.Subscriber(prefix + "/" + name, rospy.AnyMsg, keep(name), queue_size=1000)
                   for name in series]
    subscribers.append(rospy.Subscriber(prefix + "/num_sats", rospy.AnyMsg, keep_sats,
                                        queue_size=1000))
    started = time.monotonic()
    try:
        while not rospy.is_shutdown() and (duration <= 0 or time.monotonic() - started < duration):
            time.sleep(0.05)
    except KeyboardInterrupt:
        pass
    for subscriber in subscribers:
        subscriber.unregister()

    # The topics of one solution share its header stamp; each topic has its own connection, so
    # at the edges of the listening time a solution may lack one of them: only whole ones count.
    samples = []
    stamps = sorted(set(series["pos"]) & set(series["pos_stddev"]) & set(series["att_euler"]))
    for stamp in stamps:
        att = tuple(math.degrees(a) for a in series["att_euler"][stamp])
        samples.append(Sample(stamp - stamps[0], 0, math.nan, series["pos"][stamp],
                              series["pos_stddev"][stamp], att, None))
    # The satellite count has no header: it is placed by the time it arrived.
    if sats and samples:
        first_arrival = sats[0][0]
        for sample in samples:
            index = min(range(len(sats)),
                        key=lambda i, t=sample.t: abs(sats[i][0] - first_arrival - t))
            sample.num_sats = sats[index][1]
    return samples


def write_csv(samples, path):
    with open(path, "w") as out:
        out.write("t,week,tow,east,north,up,sd_east,sd_north,sd_up,heading,pitch,roll,num_sats\n")
        for s in samples:
            values = (s.t, s.week, s.tow, s.pos[1], s.pos[0], -s.pos[2], s.pos_sd[1],
                      s.pos_sd[0], s.pos_sd[2], s.att[0], s.att[1], s.att[2], s.num_sats)
            out.write(",".join(repr(v) if isinstance(v, float) else str(v) for v in values) + "\n")


# --------------------------------------------------------------------------------------------
# Drawing

# 5x7 glyphs, one row per string, "#" set.
FONT = {
    " ": ["     "] * 7,
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": ["#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "H": ["#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "I": [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "J": ["  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "],
    "K": ["#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "Q": [" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "W": ["#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "],
    "X": ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "Z": ["#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"],
    ".": ["     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "],
    ",": ["     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "],
    "-": ["     ", "     ", "     ", "#####", "     ", "     ", "     "],
    "+": ["     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "],
    ":": ["     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "],
    "/": ["     ", "    #", "   # ", "  #  ", " #   ", "#    ", "     "],
    "(": ["   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "],
    ")": [" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "],
    "=": ["     ", "     ", "#####", "     ", "#####", "     ", "     "],
    "?": [" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "],
}

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
GREY = (200, 200, 200)
BLUE = (31, 119, 180)
ORANGE = (255, 160, 60)
GREEN = (44, 160, 44)
RED = (214, 39, 40)
PURPLE = (148, 103, 189)


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(WHITE * (width * height))

    def set(self, x, y, color, clip=None):
        if clip is not None:
            left, top, right, bottom = clip
            if x < left or x > right or y < top or y > bottom:
                return
        if 0 <= x < self.width and 0 <= y < self.height:
            at = 3 * (y * self.width + x)
            self.pixels[at:at + 3] = bytes(color)

    def line(self, x0, y0, x1, y1, color, clip=None, width=1):
        if not all(math.isfinite(v) for v in (x0, y0, x1, y1)):
            return
        x0, y0, x1, y1 = int(round(x0)), int(round(y0)), int(round(x1)), int(round(y1))
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        if steps > 20000:  # far outside the picture
            return
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i // steps
            y = y0 + (y1 - y0) * i // steps
            for dx in range(width):
                for dy in range(width):
                    self.set(x + dx, y + dy, color, clip)

    def rect(self, left, top, right, bottom, color):
        self.line(left, top, right, top, color)
        self.line(right, top, right, bottom, color)
        self.line(right, bottom, left, bottom, color)
        self.line(left, bottom, left, top, color)

    def text(self, x, y, text, color=BLACK, scale=2):
        for index, char in enumerate(text.upper()):
            glyph = FONT.get(char, FONT["?"])
            for row, bits in enumerate(glyph):
                for column, bit in enumerate(bits):
                    if bit == "#":
                        for sx in range(scale):
                            for sy in range(scale):
                                self.set(x + (index * 6 + column) * scale + sx,
                                         y + row * scale + sy, color)

    @staticmethod
    def text_width(text, scale=2):
        return len(text) * 6 * scale

    def png(self):
        rows = b"".join(b"\x00" + bytes(self.pixels[3 * y * self.width:3 * (y + 1) * self.width])
                        for y in range(self.height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def nice_ticks(low, high, count=5):
    """Round tick values covering [low, high]."""
    if not (math.isfinite(low) and math.isfinite(high)):
        return [0.0]
    if high <= low:
        high = low + 1.0
    raw = (high - low) / count
    magnitude = 10 ** math.floor(math.log10(raw))
    step = next(m * magnitude for m in (1, 2, 2.5, 5, 10) if m * magnitude >= raw)
    first = math.ceil(low / step - 1e-9) * step
    ticks = []
    value = first
    while value <= high + 1e-9 * step:
        ticks.append(0.0 if abs(value) < step * 1e-9 else value)
        value += step
    return ticks


def label(value):
    text = ("%.3f" % value).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def finite_range(values, pad_fraction=0.05, minimum_span=1.0):
    finite = [v for v in values if v is not None and math.isfinite(v)]
    if not finite:
        return 0.0, minimum_span
    low, high = min(finite), max(finite)
    span = max(high - low, minimum_span)
    middle = (low + high) / 2
    return middle - span * (0.5 + pad_fraction), middle + span * (0.5 + pad_fraction)


class Axes:
    """A plot area in pixels with a linear mapping of data to it."""

    def __init__(self, canvas, box, x_range, y_range, title, x_label, y_label):
        self.canvas = canvas
        self.box = box  # left, top, right, bottom
        self.x_range = x_range
        self.y_range = y_range
        left, top, right, bottom = box
        canvas.text(left, top - 34, title)
        for tick in nice_ticks(*x_range):
            x = self.px(tick, y_range[0])[0]
            canvas.line(x, top, x, bottom, GREY)
            text = label(tick)
            canvas.text(int(x - Canvas.text_width(text, 1) / 2), bottom + 5, text, scale=1)
        for tick in nice_ticks(*y_range):
            y = self.px(x_range[0], tick)[1]
            canvas.line(left, y, right, y, GREY)
            text = label(tick)
            canvas.text(left - Canvas.text_width(text, 1) - 4, int(y - 3), text, scale=1)
        canvas.rect(left, top, right, bottom, BLACK)
        canvas.text(int((left + right - Canvas.text_width(x_label, 1)) / 2), bottom + 16,
                    x_label, scale=1)
        canvas.text(left, top - 12, y_label, scale=1)

    def px(self, x, y):
        left, top, right, bottom = self.box
        (x0, x1), (y0, y1) = self.x_range, self.y_range
        return (left + (x - x0) / (x1 - x0) * (right - left),
                bottom - (y - y0) / (y1 - y0) * (bottom - top))

    def polyline(self, xs, ys, color, width=1):
        previous = None
        for x, y in zip(xs, ys):
            if x is None or y is None or not (math.isfinite(x) and math.isfinite(y)):
                previous = None
                continue
            point = self.px(x, y)
            if previous is not None:
                self.canvas.line(*previous, *point, color, clip=self.box, width=width)
            previous = point

    def ellipse(self, x, y, radius_x, radius_y, color):
        if not all(math.isfinite(v) for v in (x, y, radius_x, radius_y)):
            return
        segments = 36
        points = [self.px(x + radius_x * math.cos(2 * math.pi * i / segments),
                          y + radius_y * math.sin(2 * math.pi * i / segments))
                  for i in range(segments + 1)]
        for a, b in zip(points, points[1:]):
            self.canvas.line(*a, *b, color, clip=self.box)

    def marker(self, x, y, color):
        if math.isfinite(x) and math.isfinite(y):
            px, py = self.px(x, y)
            for dx in range(-4, 5):
                for dy in range(-4, 5):
                    if dx * dx + dy * dy <= 16:
                        self.canvas.set(int(px) + dx, int(py) + dy, color, self.box)


def thin(samples, most):
    """At most `most` samples, evenly spread, the last one always kept."""
    if len(samples) <= most:
        return samples
    step = len(samples) / most
    kept = [samples[int(i * step)] for i in range(most)]
    kept[-1] = samples[-1]
    return kept


def draw(samples, title):
    width, height = 1400, 900
    canvas = Canvas(width, height)
    canvas.text(30, 14, title, scale=3)

    # Track: east and north relative to the first finite position, 1-sigma ellipses.
    origin = next((s.pos for s in samples if all(math.isfinite(v) for v in s.pos)), (0, 0, 0))
    east = [s.pos[1] - origin[1] for s in samples]
    north = [s.pos[0] - origin[0] for s in samples]
    east_range = finite_range(east)
    north_range = finite_range(north)
    box = (90, 100, 690, 810)
    # Same metres per pixel on both axes.
    scale = max((east_range[1] - east_range[0]) / (box[2] - box[0]),
                (north_range[1] - north_range[0]) / (box[3] - box[1]))
    east_middle = sum(east_range) / 2
    north_middle = sum(north_range) / 2
    half_width = scale * (box[2] - box[0]) / 2
    half_height = scale * (box[3] - box[1]) / 2
    track = Axes(canvas, box, (east_middle - half_width, east_middle + half_width),
                 (north_middle - half_height, north_middle + half_height),
                 "ENU TRACK WITH 1-SIGMA ELLIPSES", "EAST (M)", "NORTH (M)")
    for s in thin(samples, 80):
        track.ellipse(s.pos[1] - origin[1], s.pos[0] - origin[0], s.pos_sd[1], s.pos_sd[0],
                      ORANGE)
    shown = thin(samples, 5000)
    track.polyline([s.pos[1] - origin[1] for s in shown], [s.pos[0] - origin[0] for s in shown],
                   BLUE, width=2)
    if samples:
        track.marker(east[0], north[0], GREEN)
        track.marker(east[-1], north[-1], RED)
    canvas.text(box[0], box[3] + 36, "START", GREEN, scale=1)
    canvas.text(box[0] + 50, box[3] + 36, "END", RED, scale=1)
    canvas.text(box[0] + 90, box[3] + 36, "1-SIGMA ELLIPSE", ORANGE, scale=1)

    # Time series.
    times = [s.t for s in shown]
    time_range = (min(times), max(max(times), min(times) + 1.0)) if times else (0.0, 1.0)
    rows = [
        ("HEADING (DEG)", [s.att[0] for s in shown], BLUE),
        ("PITCH (DEG)", [s.att[1] for s in shown], GREEN),
        ("ROLL (DEG)", [s.att[2] for s in shown], RED),
        ("SATELLITES", [s.num_sats for s in shown], PURPLE),
    ]
    left, right, top, row_height = 800, 1370, 100, 190
    for index, (name, values, color) in enumerate(rows):
        row_top = top + index * row_height
        axes = Axes(canvas, (left, row_top, right, row_top + row_height - 70), time_range,
                    finite_range(values, minimum_span=2.0), name, "TIME (S)", "")
        axes.polyline(times, values, color, width=2)
    canvas.text(30, height - 24, "%d SOLUTIONS, %.1f S" % (len(samples), time_range[1]
                                                          - time_range[0]), scale=1)
    return canvas


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--raw", metavar="FILE", help="raw recording of the host's byte stream")
    source.add_argument("--topics", action="store_true", help="subscribe to the node's topics")
    parser.add_argument("--prefix", default="/orvex/solution", help="topic prefix (--topics)")
    parser.add_argument("--duration", type=float, default=0.0,
                        help="seconds to listen with --topics; 0 until Ctrl-C")
    parser.add_argument("-o", "--output", required=True, metavar="PNG", help="picture to write")
    parser.add_argument("--csv", metavar="FILE", help="also write the plotted values as CSV")
    args = parser.parse_args(argv)

    if args.raw:
        samples = samples_from_raw(args.raw)
        title = "ORVEX SOLUTIONS: " + args.raw.split("/")[-1]
    else:
        samples = samples_from_topics(args.prefix, args.duration)
        title = "ORVEX SOLUTIONS: " + args.prefix
    if args.csv:
        write_csv(samples, args.csv)
    with open(args.output, "wb") as out:
        out.write(draw(samples, title).png())
    print("%d solutions plotted to %s" % (len(samples), args.output))
    return 0 if samples else 1


if __name__ == "__main__":
    sys.exit(main())
