#!/usr/bin/python3
"""rviz with the package's configuration (launch/orvex.rviz) shows the simulated drive: a
virtual X server, a private ROS master, the simulated host, the node and the real rviz. The
screenshot must show the closed circle of the drive where the configured top-down view puts
it, drawn by the path (the odometry arrows lie on top of parts of it), and neither colour on
circles 20 % smaller or larger. The last screenshot is kept (ORVEX_RVIZ_SCREENSHOT)."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy
import yaml
from PIL import Image

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from process_support import free_port, stop_group  # noqa: E402
CONFIG = os.path.join(ROOT, "launch", "orvex.rviz")

# The drive as the simulated host runs it by default: a circle of 50 m radius whose centre lies
# 50 m east of the origin. A faster vehicle closes the circle in seconds.
RADIUS_M = 50.0
CENTRE_ENU = (50.0, 0.0)
SPEED_MPS = "25"
RATE_HZ = "20"

SCREEN = (1200, 800)
DEADLINE_S = 240.0
# A point of the circle counts as drawn when a pixel of the colour lies this close.
NEAR_PX = 4
# The closed circle in the path's or the odometry arrows' colours; the pose arrow and the tf
# axes and names cover a little of it: a lap not yet closed leaves a larger gap.
CLOSED_FRACTION = 0.97
# The odometry arrows keep a bounded history: most of the circle stays the path's colour.
PATH_FRACTION = 0.6
OFF_TRACK_FRACTION = 0.02
# Lighting shades the arrows: a wider tolerance for their colour than for the flat path.
PATH_TOLERANCE = 30
ODOMETRY_TOLERANCE = 70


def rgb(text):
    return tuple(int(v) for v in str(text).split(";"))


def load_view():
    """The parts of the shipped configuration the picture depends on."""
    with open(CONFIG) as f:
        config = yaml.safe_load(f)
    manager = config["Visualization Manager"]
    path = [d for d in manager["Displays"] if d["Class"] == "rviz/Path"]
    assert len(path) == 1, "one Path display expected"
    assert path[0]["Topic"] == "/path" and path[0]["Enabled"]
    odometry = [d for d in manager["Displays"] if d["Class"] == "rviz/Odometry"]
    assert len(odometry) == 1, "one Odometry display expected"
    assert odometry[0]["Topic"] == "/orvex/solution/odom" and odometry[0]["Enabled"]
    view = manager["Views"]["Current"]
    assert view["Class"] == "rviz/TopDownOrtho", view["Class"]
    return {
        "fixed_frame": manager["Global Options"]["Fixed Frame"],
        "background": rgb(manager["Global Options"]["Background Color"]),
        "path_colour": rgb(path[0]["Color"]),
        "odometry_colour": rgb(odometry[0]["Shape"]["Color"]),
        "scale": float(view["Scale"]),  # pixels per metre
        "focus": (float(view["X"]), float(view["Y"])),
        "angle": float(view["Angle"]),
    }


def render_area(pixels, background):
    """Bounding box (left, top, right, bottom) of the 3D view: the columns mostly of the
    background colour, then within them the rows mostly of it."""
    is_background = numpy.all(pixels == background, axis=2)
    columns = numpy.nonzero(is_background.mean(axis=0) > 0.5)[0]
    if len(columns) == 0:
        return None
    inside = is_background[:, columns[0]:columns[-1] + 1]
    rows = numpy.nonzero(inside.mean(axis=1) > 0.5)[0]
    if len(rows) == 0:
        return None
    return columns[0], rows[0], columns[-1], rows[-1]


def project(view, area, east, north):
    """Pixel of a map point in the top-down orthographic view: the focus at the centre of the
    view, +x to the right and +y up when the view angle is 0."""
    left, top, right, bottom = area
    cx, cy = (left + right + 1) / 2.0, (top + bottom + 1) / 2.0
    dx, dy = east - view["focus"][0], north - view["focus"][1]
    c, s = numpy.cos(view["angle"]), numpy.sin(view["angle"])
    x, y = c * dx + s * dy, -s * dx + c * dy
    return cx + view["scale"] * x, cy - view["scale"] * y


def of_colour(pixels, colour, tolerance):
    return numpy.all(numpy.abs(pixels.astype(int) - colour) <= tolerance, axis=2)


def fraction_near(mask, view, area, radius_m, samples=360):
    """Share of the points on a circle around the drive's centre with a pixel of the mask
    within NEAR_PX."""
    height, width = mask.shape
    hits = 0
    for a in numpy.linspace(0.0, 2.0 * numpy.pi, samples, endpoint=False):
        x, y = project(view, area, CENTRE_ENU[0] + radius_m * numpy.cos(a),
                       CENTRE_ENU[1] + radius_m * numpy.sin(a))
        x, y = int(round(x)), int(round(y))
        window = mask[max(0, y - NEAR_PX):min(height, y + NEAR_PX + 1),
                         max(0, x - NEAR_PX):min(width, x + NEAR_PX + 1)]
        hits += bool(window.any())
    return hits / samples


def judge(view, png):
    """(drawn, text): whether the picture shows the track where the view puts it."""
    pixels = numpy.asarray(Image.open(png).convert("RGB"))
    area = render_area(pixels, view["background"])
    if area is None:
        return False, "no 3D view of the background colour %s" % (view["background"],)
    path = of_colour(pixels, view["path_colour"], PATH_TOLERANCE)
    track = path | of_colour(pixels, view["odometry_colour"], ODOMETRY_TOLERANCE)
    on_path = fraction_near(path, view, area, RADIUS_M)
    on_track = fraction_near(track, view, area, RADIUS_M)
    inside = fraction_near(track, view, area, 0.8 * RADIUS_M)
    outside = fraction_near(track, view, area, 1.2 * RADIUS_M)
    text = ("3D view %s; the circle drawn on %.0f%% (path colour on %.0f%%); a circle 20%% "
            "smaller on %.0f%%, one 20%% larger on %.0f%%"
            % (area, 100 * on_track, 100 * on_path, 100 * inside, 100 * outside))
    drawn = (on_track >= CLOSED_FRACTION and on_path >= PATH_FRACTION
             and inside <= OFF_TRACK_FRACTION and outside <= OFF_TRACK_FRACTION)
    return drawn, text


class Processes:
    """Child processes in their own sessions, stopped in reverse order of start."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.started = []

    def start(self, name, command, env, **kwargs):
        log = open(os.path.join(self.scratch, name + ".log"), "w")
        process = subprocess.Popen(command, env=env, cwd=ROOT, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True, **kwargs)
        self.started.append((name, process, log))
        return process

    def restart(self, name, command, env, **kwargs):
        """Starts `name` anew after it ended by itself; its log starts again."""
        for entry in [e for e in self.started if e[0] == name]:
            entry[2].close()
            self.started.remove(entry)
        return self.start(name, command, env, **kwargs)

    def log(self, name):
        with open(os.path.join(self.scratch, name + ".log")) as f:
            return f.read()

    def check_running(self):
        for name, process, _ in self.started:
            if process.poll() is not None:
                raise AssertionError("%s ended early (status %s):\n%s"
                                     % (name, process.returncode, self.log(name)[-4000:]))

    def stop_all(self):
        for name, process, log in reversed(self.started):
            stop_group(process, signal.SIGINT, 30)
            log.close()


def start_x_server(processes, env):
    """Xvfb on a display number it picks itself, written to a pipe when it is ready."""
    read_end, write_end = os.pipe()
    processes.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                             "-screen", "0", "%dx%dx24" % SCREEN], env,
                    pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()  # blocks until the server is ready, or it ended
    if not number:
        processes.check_running()
        raise AssertionError("Xvfb gave no display number:\n" + processes.log("xvfb"))
    return ":" + number


def wait_for(condition, what, processes, deadline_s=DEADLINE_S):
    deadline = time.monotonic() + deadline_s
    while time.monotonic() < deadline:
        processes.check_running()
        if condition():
            return
        time.sleep(0.5)
    raise AssertionError("timed out after %.0f s waiting for %s" % (deadline_s, what))


class RvizShowsTheDrive(unittest.TestCase):
    def test_the_shipped_view_draws_the_path_along_the_drive(self):
        view = load_view()
        self.assertEqual(view["fixed_frame"], "map")
        screenshot = os.environ.get("ORVEX_RVIZ_SCREENSHOT",
                                    os.path.join(tempfile.gettempdir(), "orvex-rviz.png"))
        scratch = tempfile.mkdtemp(prefix="orvex-rviz-test-")
        processes = Processes(scratch)
        try:
            env = dict(os.environ)
            master_port = free_port()
            env.update({
                "ROS_MASTER_URI": "http://127.0.0.1:%d/" % master_port,
                "ROS_HOME": os.path.join(scratch, "ros-home"),
                # rviz keeps its recent files under HOME; Qt wants a private runtime folder.
                "HOME": scratch,
                "XDG_RUNTIME_DIR": scratch,
                # No GPU under the virtual X server: Mesa's software renderer.
                "LIBGL_ALWAYS_SOFTWARE": "1",
            })
            os.chmod(scratch, 0o700)
            env["DISPLAY"] = start_x_server(processes, env)

            processes.start("rosmaster", ["rosmaster", "--core", "-p", str(master_port)], env)
            wait_for(lambda: subprocess.run(["rostopic", "list"], env=env,
                                            capture_output=True, timeout=60).returncode == 0,
                     "the ROS master", processes)
            port = free_port()
            processes.start("host", [os.environ["ORVEX_HOST_EXE"], "--port", str(port),
                                     "--rate", RATE_HZ, "--speed", SPEED_MPS], env)
            processes.start("node", [os.environ["ORVEX_NODE_EXE"], "zorsolution2ros", "--port",
                                     str(port), "--enable_odom", "--enable_pose",
                                     "--publish_to_tf", "--publish_path"], env)
            rviz = processes.start("rviz", ["rviz", "-d", CONFIG], env)

            # rviz draws the path once the circle is closed; until then, or while rviz is still
            # starting, the picture does not pass. The last screenshot is what the test shows.
            verdict = [False, "no screenshot taken"]

            def track_drawn():
                partial = screenshot + ".part.png"
                shot = subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root",
                                       partial], env=env, capture_output=True, text=True,
                                      timeout=60)
                if shot.returncode != 0:
                    verdict[1] = "import failed: " + shot.stderr
                    return False
                os.replace(partial, screenshot)
                verdict[:] = judge(view, screenshot)
                return verdict[0]

            # rviz on Mesa's software renderer sometimes dies of a signal while it starts, before
            # it draws anything (seen once in many runs): it is started once more then. Any other
            # end, or a second crash, fails the test.
            restarts = 1
            failure = None
            while True:
                try:
                    wait_for(track_drawn, "the track in rviz", processes)
                    break
                except AssertionError as e:
                    if rviz.poll() is None or rviz.returncode >= 0 or restarts == 0:
                        failure = e
                        break
                    restarts -= 1
                    print("rviz ended by signal %d while starting; started once more:\n%s"
                          % (-rviz.returncode, processes.log("rviz")[-2000:]))
                    rviz = processes.restart("rviz", ["rviz", "-d", CONFIG], env)
            if failure is not None:
                self.fail("%s\nlast picture %s: %s\nrviz log:\n%s"
                          % (failure, screenshot, verdict[1], processes.log("rviz")[-4000:]))
            print("screenshot %s: %s" % (screenshot, verdict[1]))
        finally:
            processes.stop_all()
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(unittest.main())
