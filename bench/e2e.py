#!/usr/bin/python3
"""End to end: the node against the bare roscpp reference, in pairs, in one run.

For each configuration and each pair, the simulated host streams solutions at --rate to the
node, then (or first, alternating) to bench/orvex_bench_reference; one subscriber process takes
every topic with tcpNoDelay. Reported per program: CPU time per solution over --solutions
solutions after --warmup (schedstat of all threads, and /proc/PID/stat as a check, sampled
every 50 ms and placed in time by the host's send log), and the latency from the host writing a frame's last byte to the subscriber receiving its /tow and /odom
(p50, p99, max). The ratios node / reference are taken per pair and their median reported.

    bench/e2e.py [--build-dir build-bench] [--pairs 5] [--rate 200] [--solutions 1000]
                 [--warmup 400] [--configs default,full] [--concurrent] [--out DIR]

With --concurrent the node and the reference of a pair run at the same time, each with its own
rosmaster, host and subscriber: both then see the same load from the rest of the machine.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

CONFIGS = {
    "default": [],
    "full": ["--enable_odom", "--enable_pose", "--publish_to_tf", "--publish_path"],
    # The path alone; with --warmup above its cap (10000) it is measured at the cap.
    "path": ["--publish_path"],
}
LABELS = {"default": "default options", "full": "odom, pose, tf, path", "path": "path only"}


def summarise_run(run, marks):
    records, sent = run.finish()
    # CPU: sampled every 50 ms, placed in time by the host's send log, so that a subscriber
    # that falls behind or misses a /tow does not move the window.
    sched, stat = benchlib.cpu_between(run.sampler, sent, marks[0], marks[1])
    result = {"cpu_us": sched / 1e3, "cpu_stat_us": stat / 1e3}
    for topic in ("tow", "odom"):
        lat = benchlib.latencies(records[topic], sent, marks[0], marks[1])
        if lat:
            result[topic] = {
                "n": len(lat),
                "p50_us": benchlib.percentile(lat, 50) / 1e3,
                "p99_us": benchlib.percentile(lat, 99) / 1e3,
                "max_us": max(lat) / 1e3,
            }
    return result


def measure_pair(sessions, binaries, config, args, pair):
    """The node and the reference, one after the other (order alternating with the pair) or,
    with --concurrent, both at once so that they share whatever else the machine does; then
    each has a rosmaster of its own, as their topics have the same names."""
    marks = [args.warmup, args.warmup + args.solutions]
    count = args.warmup + args.solutions + max(args.rate // 2, 20)
    order = ("node", "reference") if pair % 2 == 0 else ("reference", "node")

    def start(program):
        session = sessions[program]
        return benchlib.Run(session, binaries, program, CONFIGS[config], args.rate, count, marks,
                            f"{config}-{pair}-{program}")

    entry = {}
    if args.concurrent:
        runs = {}
        try:
            for program in order:
                runs[program] = start(program)
        except BaseException:
            for run in runs.values():
                run.stop()
            raise
        for program in order:
            entry[program] = summarise_run(runs[program], marks)
    else:
        for program in order:
            entry[program] = summarise_run(start(program), marks)
    return entry


def fmt(value, digits=1):
    return "n/a" if value is None else f"{value:.{digits}f}"


def summarise(results, args):
    mode = "at the same time" if args.concurrent else "one after the other"
    lines = [f"End to end, rate {args.rate} Hz, {args.solutions} solutions after "
             f"{args.warmup}, {args.pairs} pairs (node and reference {mode}); medians over "
             "the pairs.", ""]
    lines.append("| configuration | figure | node | reference | node / reference | goal | met |")
    lines.append("|---|---|---|---|---|---|---|")
    summary = {}
    for config in args.configs:
        pairs = results[config]
        node = [p["node"] for p in pairs]
        ref = [p["reference"] for p in pairs]
        cpu_ratio = benchlib.median([n["cpu_us"] / r["cpu_us"] for n, r in zip(node, ref)])
        stat_ratio = benchlib.median([n["cpu_stat_us"] / r["cpu_stat_us"]
                                      for n, r in zip(node, ref) if r["cpu_stat_us"] > 0])
        row = {
            "cpu_us": (benchlib.median([n["cpu_us"] for n in node]),
                       benchlib.median([r["cpu_us"] for r in ref]), cpu_ratio),
            "cpu_stat_us": (benchlib.median([n["cpu_stat_us"] for n in node]),
                            benchlib.median([r["cpu_stat_us"] for r in ref]), stat_ratio),
        }
        label = LABELS[config]
        lines.append(f"| {label} | CPU per solution, schedstat (us) | {fmt(row['cpu_us'][0])} | "
                     f"{fmt(row['cpu_us'][1])} | {fmt(cpu_ratio, 2)} | <= 1.2 | "
                     f"{'met' if cpu_ratio <= 1.2 else 'NOT met'} |")
        lines.append(f"| {label} | CPU per solution, /proc/PID/stat (us) | "
                     f"{fmt(row['cpu_stat_us'][0])} | {fmt(row['cpu_stat_us'][1])} | "
                     f"{fmt(stat_ratio, 2)} | (check) | |")
        for topic in ("tow", "odom"):
            if not all(topic in n and topic in r for n, r in zip(node, ref)):
                continue
            for stat in ("p50_us", "p99_us", "max_us"):
                n_value = benchlib.median([n[topic][stat] for n in node])
                r_value = benchlib.median([r[topic][stat] for r in ref])
                row[f"{topic}_{stat}"] = (n_value, r_value)
                goal, met = "", ""
                if stat == "p50_us":
                    goal = "<= reference + 50 us"
                    met = "met" if n_value <= r_value + 50 else "NOT met"
                elif stat == "p99_us":
                    goal = "reported"
                lines.append(f"| {label} | /{topic} latency {stat[:-3]} (us) | {fmt(n_value)} | "
                             f"{fmt(r_value)} | {fmt(n_value - r_value)} us more | {goal} | "
                             f"{met} |")
        summary[config] = row
    lines.append("")
    lines.append("Per pair, CPU per solution in us (node / reference):")
    for config in args.configs:
        pairs = ", ".join(f"{p['node']['cpu_us']:.1f}/{p['reference']['cpu_us']:.1f}"
                          for p in results[config])
        lines.append(f"  {LABELS[config]}: {pairs}")
    return "\n".join(lines), summary


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(benchlib.PROJECT_ROOT,
                                                            "build-bench"))
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--rate", type=int, default=200)
    parser.add_argument("--solutions", type=int, default=1000)
    parser.add_argument("--warmup", type=int, default=400)
    parser.add_argument("--configs", default="default,full")
    parser.add_argument("--concurrent", action="store_true",
                        help="run node and reference of a pair at the same time")
    parser.add_argument("--out", default=None, help="directory for logs and results")
    args = parser.parse_args()
    args.configs = [c for c in args.configs.split(",") if c]
    for config in args.configs:
        if config not in CONFIGS:
            raise SystemExit(f"unknown configuration {config}; known: {', '.join(CONFIGS)}")

    binaries = benchlib.Binaries(args.build_dir)
    session = benchlib.Session(args.out)
    sessions = {"node": session, "reference": session}
    print(f"scratch directory: {session.dir}", flush=True)
    results = {config: [] for config in args.configs}
    try:
        if args.concurrent:
            sessions["reference"] = benchlib.Session(os.path.join(session.dir, "reference"))
        for pair in range(args.pairs):
            for config in args.configs:
                entry = measure_pair(sessions, binaries, config, args, pair)
                for program in ("node", "reference"):
                    r = entry[program]
                    tow = r.get("tow", {})
                    print(f"pair {pair} {config:8} {program:9} cpu {r['cpu_us']:7.1f} us "
                          f"(stat {r['cpu_stat_us']:6.1f}), /tow p50 "
                          f"{tow.get('p50_us', float('nan')):7.1f} us, p99 "
                          f"{tow.get('p99_us', float('nan')):7.1f} us, n {tow.get('n', 0)}",
                          flush=True)
                results[config].append(entry)
    finally:
        for s in {id(s): s for s in sessions.values()}.values():
            s.close()
    text, summary = summarise(results, args)
    print()
    print(text)
    with open(session.path("e2e.json"), "w") as f:
        json.dump({"args": vars(args), "results": results, "summary": summary}, f, indent=1)
    with open(session.path("e2e.md"), "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
