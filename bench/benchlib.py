"""Shared parts of the end-to-end benchmark scripts: a private rosmaster, the simulated host,
the node or the bare roscpp reference, and the measuring subscriber, all as child processes."""

import math
import os
import signal
import socket
import subprocess
import tempfile
import time
import xmlrpc.client

PROJECT_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLK_TCK = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


class Binaries:
    def __init__(self, build_dir):
        build_dir = os.path.abspath(build_dir)
        self.node = os.path.join(build_dir, "src/ros1/orvex_ros_adapter")
        self.host = os.path.join(build_dir, "tools/orvex_sim_host")
        self.reference = os.path.join(build_dir, "bench/orvex_bench_reference")
        self.subscriber = os.path.join(build_dir, "bench/orvex_bench_subscriber")
        for path in (self.node, self.host, self.reference, self.subscriber):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"missing {path}: build the targets orvex_ros_adapter, "
                                 "orvex_sim_host, orvex_bench_reference and "
                                 "orvex_bench_subscriber first")

    def node_options(self):
        """The node's option words, from its usage text."""
        text = subprocess.run([self.node, "-h"], capture_output=True, text=True,
                              cwd=PROJECT_ROOT, timeout=30).stdout
        return {word.strip(",") for word in text.split() if word.startswith("--")}


class Child:
    """A child process with its output in a file; stopped by its own id."""

    def __init__(self, argv, log_path, env, cwd=PROJECT_ROOT):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT,
                                        env=env, cwd=cwd)

    @property
    def pid(self):
        return self.process.pid

    def output(self):
        with open(self.log_path) as f:
            return f.read()

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, sig=signal.SIGINT, timeout=10):
        if self.running():
            self.process.send_signal(sig)
            if self.wait(timeout) is None:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Session:
    """A private rosmaster on a free port and a scratch directory for one script run."""

    def __init__(self, work_dir=None):
        self.dir = work_dir or tempfile.mkdtemp(prefix="orvex_bench_")
        os.makedirs(self.dir, exist_ok=True)
        self.port = free_port()
        self.env = dict(os.environ)
        self.env.update({
            "ROS_MASTER_URI": f"http://127.0.0.1:{self.port}",
            "ROS_HOME": self.dir,
            "ROS_LOG_DIR": self.dir,
            "ROS_IP": "127.0.0.1",
        })
        self.env.pop("ROS_HOSTNAME", None)
        self.master = Child(["rosmaster", "--core", "-p", str(self.port)],
                            os.path.join(self.dir, "rosmaster.log"), self.env)
        proxy = xmlrpc.client.ServerProxy(self.env["ROS_MASTER_URI"])

        def up():
            try:
                proxy.getPid("/orvex_bench")
                return True
            except OSError:
                return False

        if not wait_for(up, 30):
            self.master.stop()
            raise SystemExit("rosmaster did not come up")

    def close(self):
        self.master.stop()

    def path(self, name):
        return os.path.join(self.dir, name)


class Run:
    """One program streamed to and measured: the host, the program and the subscriber."""

    def __init__(self, session, binaries, program, options, rate, count, marks, tag,
                 timeout=None):
        self.rate = rate
        self.send_log = session.path(f"{tag}.send")
        self.records = session.path(f"{tag}.records")
        self.tag = tag
        self.limit = timeout if timeout is not None else count / rate * 3 + 60
        for stale in (self.send_log, self.records):
            if os.path.exists(stale):
                os.remove(stale)
        self.host = Child([binaries.host, "--port", "0", "--rate", str(rate), "--count",
                           str(count), "--start-tow", "0", "--send-log", self.send_log],
                          session.path(f"{tag}.host.log"), session.env)
        self.children = [self.host]
        try:
            port = self._host_port()
            if program == "node":
                argv = [binaries.node, "zorsolution2ros", "--port", port,
                        "--reconnection_delay", "1"] + options
            else:
                argv = [binaries.reference, "--port", port] + options
            self.program = Child(argv, session.path(f"{tag}.{program}.log"), session.env)
            self.children.append(self.program)
            self.subscriber = Child(
                [binaries.subscriber, "--pid", str(self.program.pid), "--rate", str(rate),
                 "--marks", ",".join(str(m) for m in marks), "--out", self.records,
                 "--timeout", "30"],
                session.path(f"{tag}.subscriber.log"), session.env)
            self.children.append(self.subscriber)
            self.sampler = Sampler(self.program.pid)
        except BaseException:
            self.stop()
            raise

    def _host_port(self):
        port = None

        def listening():
            nonlocal port
            for line in self.host.output().splitlines():
                if "listening on" in line:
                    port = line.rsplit(":", 1)[1].strip()
                    return True
            return not self.host.running()

        if not wait_for(listening, 20) or port is None:
            raise RuntimeError(f"the host did not listen: {self.host.output()}")
        return port

    def stop(self):
        sampler = getattr(self, "sampler", None)
        if sampler is not None:
            sampler.stop()
        for child in reversed(self.children):
            child.stop(signal.SIGTERM if child is self.host else signal.SIGINT)

    def finish(self):
        """Waits for the subscriber's last mark, stops everything and returns the subscriber's
        records and the host's send times; the program's samples stay in self.sampler."""
        try:
            if self.subscriber.wait(self.limit) is None:
                raise RuntimeError(f"{self.tag}: the subscriber did not finish within "
                                   f"{self.limit:.0f} s")
        finally:
            # The program first; a host that lost its node would wait for the next one.
            self.stop()
        return parse_records(self.records, self.rate), parse_send_log(self.send_log, self.rate)


def run_once(session, binaries, program, options, rate, count, marks, tag, timeout=None):
    """Streams `count` solutions at `rate` from the host to `program` ("node" or "reference")
    with `options`, and samples the program at the solutions in `marks`. Returns the subscriber's
    records and the host's send times."""
    return Run(session, binaries, program, options, rate, count, marks, tag, timeout).finish()


def sample_process(pid):
    """(CPU ns of all threads from schedstat, utime + stime ticks, VmRSS kB) of a process."""
    sched = 0
    task_dir = f"/proc/{pid}/task"
    for task in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{task}/schedstat") as f:
                sched += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime: fields 14 and 15
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return sched, ticks, rss


class Sampler:
    """Samples a process every `period` seconds on its own thread, with CLOCK_MONOTONIC times
    (the clock of the host's send log)."""

    def __init__(self, pid, period=0.05):
        import threading
        self.pid = pid
        self.period = period
        self.samples = []  # (monotonic ns, sched ns, ticks, rss kB)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            try:
                sched, ticks, rss = sample_process(self.pid)
            except OSError:
                break  # the process ended
            self.samples.append((time.monotonic_ns(), sched, ticks, rss))
            self._stop.wait(self.period)

    def stop(self):
        self._stop.set()
        self._thread.join()

    def at(self, t_ns):
        """The sample values at time t_ns, interpolated linearly; None outside the samples."""
        s = self.samples
        if not s or t_ns < s[0][0] or t_ns > s[-1][0]:
            return None
        lo, hi = 0, len(s) - 1
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if s[mid][0] <= t_ns:
                lo = mid
            else:
                hi = mid
        a, b = s[lo], s[hi]
        w = 0.0 if b[0] == a[0] else (t_ns - a[0]) / (b[0] - a[0])
        return tuple(a[k] + w * (b[k] - a[k]) for k in range(1, 4))


def parse_records(path, rate):
    samples, tows, odoms = {}, {}, {}
    if not os.path.exists(path):
        raise RuntimeError(f"no subscriber records in {path}")
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "sample":
                mark, solution, ticks, sched, rss, at = (int(v) for v in fields[1:7])
                samples[mark] = {"solution": solution, "ticks": ticks, "sched_ns": sched,
                                 "rss_kb": rss, "steady_ns": at}
            elif fields[0] == "tow":
                tows.setdefault(int(fields[1]), int(fields[2]))
            elif fields[0] == "odom":
                odoms.setdefault(int(fields[1]), int(fields[2]))
    return {"samples": samples, "tow": tows, "odom": odoms}


def parse_send_log(path, rate):
    sent = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 2:
                    sent[round(float(fields[0]) * rate)] = int(fields[1])
    return sent


def cpu_between(sampler, sent, first, last):
    """The program's CPU time per solution from solution `first` to `last`, each placed in time
    by the host's send log: (schedstat ns, /proc/PID/stat ns)."""
    if first not in sent or last not in sent:
        raise RuntimeError(f"the send log lacks solution {first} or {last}")
    a, b = sampler.at(sent[first]), sampler.at(sent[last])
    if a is None or b is None:
        raise RuntimeError(f"no samples of the program around solutions {first} and {last}")
    n = last - first
    return (b[0] - a[0]) / n, (b[1] - a[1]) * 1e9 / CLK_TCK / n


def cpu_per_solution(samples, first_mark, last_mark):
    """CPU time per solution between two marks: (schedstat ns, /proc/PID/stat ns)."""
    a, b = samples.get(first_mark), samples.get(last_mark)
    if a is None or b is None or b["solution"] <= a["solution"]:
        raise RuntimeError(f"missing CPU samples at {first_mark} and {last_mark}")
    n = b["solution"] - a["solution"]
    sched = (b["sched_ns"] - a["sched_ns"]) / n
    stat = (b["ticks"] - a["ticks"]) * 1e9 / CLK_TCK / n
    return sched, stat


def latencies(received, sent, first, last):
    """Latencies in ns of the solutions first..last-1 that were both sent and received."""
    return [received[i] - sent[i] for i in range(first, last) if i in received and i in sent]


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100.0 * len(ordered)) - 1)]


def median(values):
    values = [v for v in values if not math.isnan(v)]
    if not values:
        return float("nan")
    ordered = sorted(values)
    mid = len(ordered) // 2
    return ordered[mid] if len(ordered) % 2 else (ordered[mid - 1] + ordered[mid]) / 2
