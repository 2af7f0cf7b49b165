#!/usr/bin/python3
"""The ROS 2 end against its limit: CPU of orvex_ros2_adapter (default options, fed by the
simulated host at a fixed rate) against orvex_bench_bare_cyclone (the same payloads on the same
DDS topics through Cyclone's C API alone), and of the ROS 1 node with and without --ros2; and
the latency from the host's send to a Fast DDS reader's receive of /tow.

Each round runs every program once, one after the other, in an order that rotates from round
to round; per run: the Fast DDS reader on every topic of the adapter (mode "readers") or none
(mode "none"), the program, a warm-up (until the reader has a sample on every topic, then
--warmup seconds more), then --seconds of wall time over which the program's own CPU time
(utime + stime of /proc/PID/stat, and the sum of its threads' schedstat as a check) is taken.
Every run has a DDS domain of its own. Everything stays on the loopback: ROS_LOCALHOST_ONLY=1
(Cyclone on 127.0.0.1 without multicast), the reader on UDPv4 127.0.0.1 only.

Usage: bench/ros2_bench.py [--build-dir build] [--rate 200] [--rounds 5] [--seconds 20]
           [--warmup 3] [--modes readers,none] [--programs adapter,bare,node,node_ros2]
           [--out DIR] [--perf]
Prints a table of medians; DIR/results.json keeps every run. Not a test: the figures depend on
the machine and its load."""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
from benchlib import Child, median, percentile, wait_for  # noqa: E402

PROGRAMS = {
    "adapter": "orvex_ros2_adapter",
    "bare": "bare Cyclone publisher",
    "node": "orvex_ros_adapter",
    "node_ros2": "orvex_ros_adapter --ros2",
}


class Paths:
    def __init__(self, build_dir):
        b = os.path.abspath(build_dir)
        self.adapter = f"{b}/src/ros2/orvex_ros2_adapter"
        self.node = f"{b}/src/ros1/orvex_ros_adapter"
        self.host = f"{b}/tools/orvex_sim_host"
        self.bare = f"{b}/bench/orvex_bench_bare_cyclone"
        self.reader = f"{b}/bench/orvex_bench_fastdds_reader"
        for path in (self.adapter, self.node, self.host, self.bare, self.reader):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"missing {path}: build orvex_ros2_adapter, orvex_ros_adapter, "
                                 "orvex_sim_host, orvex_bench_bare_cyclone and "
                                 "orvex_bench_fastdds_reader first")


def proc_cpu(pid):
    """(utime + stime in ns from /proc/PID/stat, sum of the threads' schedstat in ns, utime in
    ns)."""
    sched, _, _ = benchlib.sample_process(pid)
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick_ns = 1e9 / benchlib.CLK_TCK
    return (int(fields[11]) + int(fields[12])) * tick_ns, sched, int(fields[11]) * tick_ns


def context_switches(pid):
    """(voluntary, involuntary) context switches of all threads so far."""
    totals = [0, 0]
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        totals[0] += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        totals[1] += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return totals


def host_port(host):
    port = None

    def listening():
        nonlocal port
        for line in host.output().splitlines():
            if "listening on" in line:
                port = line.rsplit(":", 1)[1].strip()
                return True
        return not host.running()

    if not wait_for(listening, 20) or port is None:
        raise RuntimeError(f"the host did not listen: {host.output()}")
    return port


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def parse_reader(path, rate):
    counts, dds_leg, tows = {}, [], []
    for line in read_lines(path):
        f = line.split()
        if not f:
            continue
        if f[0] == "count":
            counts[f[1]] = int(f[2])
            if len(f) > 3:
                counts[f[1] + " bytes"] = int(f[3])
        elif f[0] == "sample":
            dds_leg.append((int(f[2]), int(f[2]) - int(f[3])))  # (receive real, receive - source)
        elif f[0] == "tow":
            tow = int(f[1]) + int(f[2]) / 1e9
            tows.append({"index": round(tow * rate), "header": int(f[3]), "mono": int(f[4]),
                         "real": int(f[5]), "source": int(f[6])})
    return counts, dds_leg, tows


def parse_send_log(path, rate):
    sent = {}
    for line in read_lines(path):
        f = line.split()
        if len(f) >= 3:
            sent[round(float(f[0]) * rate)] = (int(f[1]), int(f[2]))
    return sent


def run_one(args, paths, session, program, mode, domain, recording, topics, tag):
    env = dict(session.env, ROS_LOCALHOST_ONLY="1", ROS_DOMAIN_ID=str(domain), CYCLONEDDS_URI="")
    env.pop("ROS_AUTOMATIC_DISCOVERY_RANGE", None)
    result = {"program": program, "mode": mode, "domain": domain,
              "load_before": os.getloadavg()}
    status_path, out_path = session.path(f"{tag}.status"), session.path(f"{tag}.reader")
    send_log = session.path(f"{tag}.send")
    for stale in (status_path, out_path, send_log):
        if os.path.exists(stale):
            os.remove(stale)
    reader = host = measured = None
    try:
        if mode == "readers":
            argv = [paths.reader, "--status", status_path, "--out", out_path, "--domain",
                    str(domain), "--tow", tow_topic(topics)]
            for name, dds_type in topics:
                argv += ["--topic", f"{name},{dds_type}"]
            reader = Child(argv, session.path(f"{tag}.reader.log"), env)
            if not wait_for(lambda: "ready" in read_lines(status_path), 30):
                raise RuntimeError(f"{tag}: the reader did not start: {reader.output()}")
        if program == "bare":
            argv = [paths.bare, "--recording", recording, "--rate", str(args.rate)]
        else:
            host = Child([paths.host, "--port", "0", "--rate", str(args.rate), "--start-tow", "0",
                          "--send-log", send_log], session.path(f"{tag}.host.log"), env)
            port = host_port(host)
            binary = paths.adapter if program == "adapter" else paths.node
            argv = [binary, "zorsolution2ros", "--port", port, "--reconnection_delay", "1"]
            if program == "node_ros2":
                argv.append("--ros2")
        measured = Child(argv, session.path(f"{tag}.program.log"), env)
        if reader is not None and program != "node":
            def all_first():
                lines = read_lines(status_path)
                return all(f"first {name}" in lines for name, _ in topics)
            if not wait_for(all_first, 60):
                raise RuntimeError(f"{tag}: the reader lacks samples on some topics:\n"
                                   + "\n".join(read_lines(status_path)))
        else:
            time.sleep(3)  # start-up, connection, discovery
        time.sleep(args.warmup)
        if not measured.running():
            raise RuntimeError(f"{tag}: {program} ended: {measured.output()}")
        switches0 = context_switches(measured.pid)
        cpu0, sched0, user0, t0 = *proc_cpu(measured.pid), time.monotonic_ns()
        real0 = time.time_ns()
        if args.perf:
            # The profile covers the window; its own cost is in the CPU figures then.
            perf = session.path(f"{tag}.perf")
            subprocess.run(["perf", "record", "-q", "-F", "2000", "-g", "-o", perf, "-p",
                            str(measured.pid), "--", "sleep", str(args.seconds)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            result["perf"] = perf
        else:
            time.sleep(args.seconds)
        switches1 = context_switches(measured.pid)
        cpu1, sched1, user1, t1 = *proc_cpu(measured.pid), time.monotonic_ns()
        real1 = time.time_ns()
        wall = (t1 - t0) / 1e9
        result.update({"wall_s": wall, "cpu_share": (cpu1 - cpu0) / 1e9 / wall,
                       "sched_share": (sched1 - sched0) / 1e9 / wall,
                       "user_share": (user1 - user0) / 1e9 / wall,
                       "window_mono": (t0, t1), "window_real": (real0, real1),
                       "load_after": os.getloadavg(),
                       "voluntary_switches": switches1[0] - switches0[0],
                       "involuntary_switches": switches1[1] - switches0[1]})
    finally:
        # The program first (as the node is stopped: SIGINT), then the host, the reader last so
        # that it has everything the program sent.
        for child in (measured, host, reader):
            if child is not None:
                child.stop(signal.SIGINT if child is measured else signal.SIGTERM)
    if reader is not None:
        counts, dds_leg, tows = parse_reader(out_path, args.rate)
        result["reader_counts"] = counts
        real0, real1 = result["window_real"]
        window = [lat for at, lat in dds_leg if real0 <= at <= real1]
        result["dds_leg_ns"] = summary(window)
        if program in ("adapter", "node_ros2"):
            sent = parse_send_log(send_log, args.rate)
            mono0, mono1 = result["window_mono"]
            lat, tcp_leg, write_leg, tow_dds = [], [], [], []
            for t in tows:
                s = sent.get(t["index"])
                if s is None or not (mono0 <= t["mono"] <= mono1):
                    continue
                lat.append(t["mono"] - s[0])
                tcp_leg.append(t["header"] - s[1])  # the program's receive stamp (wall clock)
                write_leg.append(t["source"] - s[1])  # Cyclone's source timestamp of the write
                tow_dds.append(t["real"] - t["source"])
            result["latency_ns"] = summary(lat)
            result["latency_raw"] = lat
            result["to_receive_ns"] = summary(tcp_leg)
            result["to_write_ns"] = summary(write_leg)
            result["tow_dds_leg_ns"] = summary(tow_dds)
            result["tow_solutions_sent_in_window"] = sum(
                1 for s in sent.values() if mono0 <= s[0] <= mono1)
    return result


def tow_topic(topics):
    for name, _ in topics:
        if name.endswith("/tow"):
            return name
    raise SystemExit("no /tow among the adapter's topics")


def summary(values):
    if not values:
        return None
    return {"n": len(values), "p50": percentile(values, 50), "p99": percentile(values, 99),
            "max": max(values), "min": min(values)}


def list_topics(paths):
    text = subprocess.run([paths.bare, "--list-topics"], capture_output=True, text=True,
                          check=True, timeout=30).stdout
    return [tuple(line.split()[1:3]) for line in text.splitlines() if line.startswith("topic ")]


def make_recording(paths, session, rate):
    path = session.path("solutions.ubx")
    subprocess.run([paths.host, "--write", path, "--count", str(10 * rate), "--rate", str(rate),
                    "--start-week", "2390", "--start-tow", "0", "--force"], check=True,
                   capture_output=True, timeout=120)
    return path


def report(results, args):
    lines = []
    for mode in args.modes:
        lines.append(f"\nReader: {mode}; {args.rate} Hz, default options, {args.seconds:.0f} s "
                     f"windows, medians of {args.rounds} rounds")
        lines.append("| program | CPU (% of a core) | CPU per solution | schedstat | user part | "
                     "involuntary switches/s | rounds |")
        lines.append("|---|---|---|---|---|---|---|")
        shares = {}
        for program in args.programs:
            runs = [r for r in results if r["program"] == program and r["mode"] == mode
                    and "cpu_share" in r]
            if not runs:
                continue
            share = median([r["cpu_share"] for r in runs])
            sched = median([r["sched_share"] for r in runs])
            shares[program] = share
            per = ", ".join(f"{100 * r['cpu_share']:.1f}" for r in runs)
            user = median([r["user_share"] / r["cpu_share"] for r in runs
                           if "user_share" in r and r["cpu_share"] > 0])
            switches = median([r["involuntary_switches"] / r["wall_s"] for r in runs
                               if "involuntary_switches" in r])
            lines.append(f"| {PROGRAMS[program]} | {100 * share:.2f} % | "
                         f"{share / args.rate * 1e6:.1f} us | {100 * sched:.2f} % | "
                         f"{100 * user:.0f} % | {switches:.0f} | {per} |")
        if "adapter" in shares and "bare" in shares:
            ratios = [a["cpu_share"] / b["cpu_share"] for a, b in pairs(results, mode)]
            lines.append(f"adapter / bare: {shares['adapter'] / shares['bare']:.2f} by the "
                         f"medians; per round " + ", ".join(f"{r:.2f}" for r in ratios))
        if "node" in shares and "node_ros2" in shares:
            added = shares["node_ros2"] - shares["node"]
            text = f"--ros2 adds {100 * added:.2f} % of a core"
            if "bare" in shares:
                text += f", {added / shares['bare']:.2f} x the bare publisher"
            lines.append(text)
        for program in ("adapter", "node_ros2"):
            runs = [r for r in results if r["program"] == program and r["mode"] == mode
                    and r.get("latency_raw")]
            if runs:
                pooled = [v for r in runs for v in r["latency_raw"]]
                s = summary(pooled)
                lines.append(f"{PROGRAMS[program]} /tow latency, host send -> Fast DDS receive "
                             f"(CLOCK_MONOTONIC), {s['n']} samples: p50 {s['p50'] / 1e3:.0f} us, "
                             f"p99 {s['p99'] / 1e3:.0f} us, max {s['max'] / 1e3:.0f} us")
                for key, what in (("to_receive_ns", "host send -> program's receive stamp"),
                                  ("to_write_ns", "host send -> Cyclone's write timestamp"),
                                  ("tow_dds_leg_ns", "write timestamp -> reader receive")):
                    p50 = median([r[key]["p50"] for r in runs if r.get(key)])
                    p99 = median([r[key]["p99"] for r in runs if r.get(key)])
                    lines.append(f"  {what} (CLOCK_REALTIME): p50 {p50 / 1e3:.0f} us, "
                                 f"p99 {p99 / 1e3:.0f} us (medians of the runs)")
        for program in args.programs:
            runs = [r for r in results if r["program"] == program and r["mode"] == mode
                    and r.get("dds_leg_ns")]
            if runs:
                p50 = median([r["dds_leg_ns"]["p50"] for r in runs])
                p99 = median([r["dds_leg_ns"]["p99"] for r in runs])
                lines.append(f"{PROGRAMS[program]}: every topic, write timestamp -> reader "
                             f"receive: p50 {p50 / 1e3:.0f} us, p99 {p99 / 1e3:.0f} us")
    loads = [r["load_before"][0] for r in results] + \
        [r["load_after"][0] for r in results if "load_after" in r]
    lines.append(f"\nLoad average (1 min) over the runs: {min(loads):.2f} to {max(loads):.2f}")
    return "\n".join(lines)


def pairs(results, mode):
    adapter = [r for r in results if r["program"] == "adapter" and r["mode"] == mode]
    bare = [r for r in results if r["program"] == "bare" and r["mode"] == mode]
    return [(a, b) for a, b in zip(adapter, bare) if "cpu_share" in a and "cpu_share" in b]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--rate", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=3)
    parser.add_argument("--modes", default="readers,none")
    parser.add_argument("--programs", default="adapter,bare,node,node_ros2")
    parser.add_argument("--out")
    parser.add_argument("--perf", action="store_true",
                        help="perf record (-F 2000 -g) each program over its window, into DIR")
    parser.add_argument("--report", metavar="RESULTS_JSON[,...]",
                        help="print the table of one run again, or of several pooled")
    args = parser.parse_args()
    args.modes = args.modes.split(",")
    args.programs = args.programs.split(",")
    if args.report:
        pooled = []
        for path in args.report.split(","):
            with open(path) as f:
                pooled += json.load(f)
        args.rounds = len({(r.get("round"), r.get("domain")) for r in pooled
                           if r["program"] == "adapter" and r["mode"] == args.modes[0]})
        print(report(pooled, args))
        return 0
    paths = Paths(args.build_dir)
    session = benchlib.Session(args.out)
    results = []
    try:
        topics = list_topics(paths)
        recording = make_recording(paths, session, args.rate)
        print(f"{len(topics)} topics; work directory {session.dir}; "
              f"load average {os.getloadavg()}", flush=True)
        # Domains 120 to 219: above those of the tests (10 + pid % 100), whose Fast DDS readers
        # subscribe to the same topic names and would otherwise be matched.
        domain = 120 + os.getpid() % 20
        for round_index in range(args.rounds):
            for mode in args.modes:
                shift = round_index % len(args.programs)
                order = args.programs[shift:] + args.programs[:shift]
                for program in order:
                    domain = 120 + (domain - 119) % 100
                    tag = f"r{round_index}-{mode}-{program}"
                    r = run_one(args, paths, session, program, mode, domain, recording, topics,
                                tag)
                    r["round"] = round_index
                    results.append(r)
                    lat = r.get("latency_ns")
                    print(f"{tag}: CPU {100 * r['cpu_share']:.2f} % (schedstat "
                          f"{100 * r['sched_share']:.2f} %), load {r['load_before'][0]:.2f}"
                          + (f", /tow latency p50 {lat['p50'] / 1e3:.0f} us p99 "
                             f"{lat['p99'] / 1e3:.0f} us n {lat['n']}" if lat else ""),
                          flush=True)
                    with open(session.path("results.json"), "w") as f:
                        json.dump(results, f)
    finally:
        session.close()
    print(report(results, args))
    return 0


if __name__ == "__main__":
    sys.exit(main())
