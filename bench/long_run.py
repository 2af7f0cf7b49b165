#!/usr/bin/python3
"""Long run: does the node's cost stay flat over many solutions?

The simulated host streams --solutions solutions at --rate (1000 Hz, the host's most: the node
takes them as fast as it can) to the node; one subscriber takes every topic with tcpNoDelay.
For each window of --window solutions starting at the --starts points, the node's CPU time per
solution (schedstat of all threads, sampled every 50 ms and placed in time by the host's send
log); at every window edge its resident memory (VmRSS), and the largest RSS of the run.

Configurations: "default" (no options), "all" (every output option; the path at its default cap
of 10000 poses) and "all_but_path" (the same without --publish_path), the last to price the path.

    bench/long_run.py [--build-dir build-bench] [--runs 3] [--solutions 100000] [--rate 1000]
                      [--starts 1000,5000,10000,20000,50000,99000] [--window 1000]
                      [--configs default,all,all_but_path] [--out DIR]
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

# Every option that adds output, where the node has it. Stamping choices and the raw recorder
# change no work per solution worth measuring and are left at their defaults.
OUTPUT_OPTIONS = ["--enable_odom", "--enable_pose", "--publish_to_tf", "--publish_path",
                  "--publish_ref_station", "--remove_pos_offset", "--publish_navsatfix",
                  "--publish_imu", "--publish_diagnostics"]


def configs(binaries):
    known = binaries.node_options()
    everything = [o for o in OUTPUT_OPTIONS if o in known]
    return {
        "default": [],
        "all": everything,
        "all_but_path": [o for o in everything if o != "--publish_path"],
    }


def fmt(value, digits=1):
    return "n/a" if value is None else f"{value:.{digits}f}"


def run_config(session, binaries, options, args, tag):
    """One long run. The node's CPU time and memory are sampled every 50 ms; a solution's time
    is when the host wrote it (its send log). The subscriber is not the clock: with the path
    at its cap it falls seconds behind and misses /tow messages, which the node (queue 1)
    drops for it."""
    count = args.solutions + max(args.rate // 2, 50)
    run = benchlib.Run(session, binaries, "node", options, args.rate, count, [args.solutions],
                       tag, timeout=args.solutions / 50 + 120)
    sampler = run.sampler
    try:
        # The host ends after its last frame; the node then has at most its socket's backlog
        # to catch up with.
        run.host.wait(args.solutions / 50 + 120)
        time.sleep(2)
    finally:
        run.stop()
    sent = benchlib.parse_send_log(run.send_log, args.rate)
    result = {"cpu_us": {}, "rss_mb": {}, "rss_max_mb": max(s[3] for s in sampler.samples) / 1024}
    for start in args.starts:
        end = start + args.window
        if end > args.solutions or start not in sent or end not in sent:
            continue
        a, b = sampler.at(sent[start]), sampler.at(sent[end])
        if a is None or b is None:
            continue
        result["cpu_us"][start] = (b[0] - a[0]) / args.window / 1e3
        result["rss_mb"][start] = a[2] / 1024
        result["rss_mb"][end] = b[2] / 1024
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(benchlib.PROJECT_ROOT,
                                                            "build-bench"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--solutions", type=int, default=100000)
    parser.add_argument("--rate", type=int, default=1000)
    parser.add_argument("--starts", default="1000,5000,10000,20000,50000,99000")
    parser.add_argument("--window", type=int, default=1000)
    parser.add_argument("--configs", default="default,all,all_but_path")
    parser.add_argument("--out", default=None, help="directory for logs and results")
    args = parser.parse_args()
    args.starts = [int(s) for s in args.starts.split(",") if s]
    args.configs = [c for c in args.configs.split(",") if c]

    binaries = benchlib.Binaries(args.build_dir)
    options = configs(binaries)
    for config in args.configs:
        if config not in options:
            raise SystemExit(f"unknown configuration {config}; known: {', '.join(options)}")
    session = benchlib.Session(args.out)
    print(f"scratch directory: {session.dir}", flush=True)
    for config in args.configs:
        print(f"{config}: {' '.join(options[config]) or '(no options)'}", flush=True)
    results = {config: [] for config in args.configs}
    try:
        for run in range(args.runs):
            for config in args.configs:
                r = run_config(session, binaries, options[config], args, f"long-{config}-{run}")
                results[config].append(r)
                cpu = ", ".join(f"{s}: {v:.1f}" for s, v in r["cpu_us"].items())
                rss = ", ".join(f"{e}: {v:.1f}" for e, v in sorted(r["rss_mb"].items()))
                print(f"run {run} {config}: cpu us/solution {{{cpu}}}; rss MB {{{rss}}}; "
                      f"rss max {r['rss_max_mb']:.1f} MB", flush=True)
    finally:
        session.close()

    first, last = args.starts[0], args.starts[-1]
    lines = [f"Long run, {args.solutions} solutions at up to {args.rate} Hz, windows of "
             f"{args.window}; medians of {args.runs} runs.", ""]
    lines.append("| configuration | window start | CPU per solution (us) | RSS at window end (MB) |")
    lines.append("|---|---|---|---|")
    medians = {}
    for config in args.configs:
        runs = results[config]
        cpu = {s: benchlib.median([r["cpu_us"][s] for r in runs if s in r["cpu_us"]])
               for s in args.starts if s + args.window <= args.solutions}
        rss = {e: benchlib.median([r["rss_mb"][e] for r in runs if e in r["rss_mb"]])
               for e in sorted({e for r in runs for e in r["rss_mb"]})}
        rss_max = benchlib.median([r["rss_max_mb"] for r in runs])
        medians[config] = {"cpu_us": cpu, "rss_mb": rss, "rss_max_mb": rss_max}
        for s, value in cpu.items():
            lines.append(f"| {config} | {s} | {fmt(value)} | "
                         f"{fmt(rss.get(s + args.window))} |")
        lines.append(f"| {config} | (whole run) | | largest RSS sampled: {fmt(rss_max)} |")
    lines.append("")
    checks = []
    if "default" in medians:
        m = medians["default"]
        cpu, rss = m["cpu_us"], m["rss_mb"]
        if first in cpu and last in cpu:
            ratio = cpu[last] / cpu[first]
            checks.append(f"default: CPU per solution at {last} / at {first} = {ratio:.2f} "
                          f"(goal <= 1.5: {'met' if ratio <= 1.5 else 'NOT met'})")
        if rss:
            edges = sorted(rss)
            growth = rss[edges[-1]] - rss[edges[0]]
            checks.append(f"default: RSS growth {edges[0]} -> {edges[-1]} = {growth:.2f} MB "
                          f"(goal < 5: {'met' if growth < 5 else 'NOT met'})")
    if "all" in medians:
        m = medians["all"]
        cpu, rss = m["cpu_us"], m["rss_mb"]
        at_cap = [s for s in args.starts if s >= 20000 and s in cpu]
        if at_cap and last in cpu:
            ratio = cpu[last] / cpu[at_cap[0]]
            checks.append(f"all: CPU per solution at {last} / at {at_cap[0]} = {ratio:.2f} "
                          f"(goal <= 1.5: {'met' if ratio <= 1.5 else 'NOT met'})")
        capped = [e for e in sorted(rss) if e >= 20000]
        if len(capped) >= 2:
            growth = rss[capped[-1]] - rss[capped[0]]
            checks.append(f"all: RSS growth {capped[0]} -> {capped[-1]} (path at its cap) = "
                          f"{growth:.2f} MB (goal < 5: {'met' if growth < 5 else 'NOT met'})")
        if rss:
            edges = sorted(rss)
            checks.append(f"all: RSS growth {edges[0]} -> {edges[-1]}, the path's growth "
                          f"included = {rss[edges[-1]] - rss[edges[0]]:.2f} MB")
    if "all" in medians and "all_but_path" in medians:
        with_path, without = medians["all"]["cpu_us"], medians["all_but_path"]["cpu_us"]
        for s in args.starts:
            if s in with_path and s in without and without[s] > 0:
                checks.append(f"path: at {s}, every option {with_path[s]:.1f} us vs without "
                              f"--publish_path {without[s]:.1f} us per solution: x"
                              f"{with_path[s] / without[s]:.2f}, the path "
                              f"{with_path[s] - without[s]:.1f} us")
    lines.extend(checks)
    text = "\n".join(lines)
    print()
    print(text)
    with open(session.path("long_run.json"), "w") as f:
        json.dump({"args": vars(args), "options": options, "results": results,
                   "medians": medians}, f, indent=1)
    with open(session.path("long_run.md"), "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
