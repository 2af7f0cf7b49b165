#!/usr/bin/python3
"""Post-processing: what the converter orvex_raw2bag costs against librosbag and the disk.

The simulated host writes --minutes of solution frames at --rate (with the extension, as it
sends them by default) to a file with --write. Then --pairs rounds, each running in turn (the
order rotates from round to round):

- converter: orvex_raw2bag -o OUT.bag INPUT, default options;
- librosbag: orvex_bench_librosbag_write, rosbag::Bag::write of as many prebuilt messages of
  the types the converter writes (17 per solution), the usual way to write a bag;
- copy: orvex_bench_copy, reads the input and writes as many bytes as the converter's bag,
  sequentially in 1 MiB blocks (the disk limit);
- csv: orvex_raw2bag --csv OUT.csv INPUT, no bag;
- mcap_none, mcap_zstd: orvex_raw2bag -o OUT.mcap INPUT (profile ros2, CDR messages) with
  --compression none and with the default zstd.

Every run is a child process measured by the kernel's accounting (os.wait4: user + system CPU
time; /usr/bin/time for the peak resident memory) and by the wall clock. Before each run the page cache is
flushed to disk (sync, not timed), so that no run pays for the previous one's writes; the
input stays cached for all of them alike. Medians over the rounds. The converter's peak memory
and the MCAP runs' are also measured on a --rss-minutes input and on the full one.

    bench/raw2bag.py [--build-dir build-bench] [--pairs 5] [--minutes 60] [--rss-minutes 10]
                     [--rate 200] [--copy-fsync] [--references-only] [--out DIR] [--keep]
                     [--only copy,mcap_none,...]
    bench/raw2bag.py --report DIR/results.json     (the table of an earlier run again)

Outputs and inputs go to --out (default a new directory under /var/tmp, on disk); the inputs
are removed at the end unless --keep. Results: a table on standard output and results.json.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

PROJECT_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MESSAGES_PER_SOLUTION = 17  # the standard topics, what the converter writes by default
RUN_NAMES = ("converter", "librosbag", "copy", "csv", "mcap_none", "mcap_zstd")


class Binaries:
    def __init__(self, build_dir, references_only):
        build_dir = os.path.abspath(build_dir)
        self.host = os.path.join(build_dir, "tools/orvex_sim_host")
        self.librosbag = os.path.join(build_dir, "bench/orvex_bench_librosbag_write")
        self.copy = os.path.join(build_dir, "bench/orvex_bench_copy")
        self.converter = os.path.join(build_dir, "src/convert/orvex_raw2bag")
        needed = [self.host, self.librosbag, self.copy]
        if not references_only:
            needed.append(self.converter)
        missing = [p for p in needed if not os.access(p, os.X_OK)]
        if missing:
            raise SystemExit("missing " + ", ".join(missing) + ": build the targets "
                             "orvex_sim_host, orvex_bench_librosbag_write, orvex_bench_copy"
                             + ("" if references_only else " and orvex_raw2bag") + " first")


def measure(argv, log_path):
    """Runs argv to its end; its exit status, wall seconds, CPU seconds and peak RSS (MB).

    CPU time comes from os.wait4 (the kernel's accounting of the child and what it waited for).
    The peak RSS comes from /usr/bin/time, which starts the program: a child forked from this
    Python process would report Python's own resident memory as its peak when that is larger."""
    rss_path = log_path + ".rss"
    load_before = os.getloadavg()[0]  # the machine's 1-minute load average as the run starts
    with open(log_path, "w") as log:
        started = time.monotonic()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_path] + argv,
                                   stdout=log, stderr=subprocess.STDOUT, cwd=PROJECT_ROOT)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - started
        process.returncode = os.waitstatus_to_exitcode(status)
    with open(rss_path) as f:
        max_rss_kb = int(f.read().split()[-1])
    result = {
        "status": process.returncode,
        "wall_s": wall,
        "cpu_s": usage.ru_utime + usage.ru_stime,
        "user_s": usage.ru_utime,
        "system_s": usage.ru_stime,
        "max_rss_mb": max_rss_kb / 1024.0,
        "load_before": load_before,
    }
    if process.returncode != 0:
        with open(log_path) as f:
            raise SystemExit(f"{argv[0]} failed with status {process.returncode}:\n{f.read()}")
    return result


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def write_input(binaries, path, solutions, rate):
    """The host's stream for solutions frames, from a fixed start so that runs are alike."""
    remove(path)
    subprocess.run([binaries.host, "--write", path, "--count", str(solutions), "--rate",
                    str(rate), "--start-week", "2390", "--start-tow", "0"],
                   check=True, stdout=subprocess.DEVNULL, cwd=PROJECT_ROOT)


def median(samples, key):
    return statistics.median(s[key] for s in samples)


def fmt_s(seconds):
    return f"{seconds:.2f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default="build-bench")
    parser.add_argument("--pairs", type=int, default=5)
    parser.add_argument("--minutes", type=float, default=60.0)
    parser.add_argument("--rss-minutes", type=float, default=10.0)
    parser.add_argument("--rate", type=int, default=200)
    parser.add_argument("--copy-fsync", action="store_true",
                        help="the copy syncs its output before closing (as a converter that "
                             "syncs before renaming)")
    parser.add_argument("--references-only", action="store_true",
                        help="measure the references alone (no converter built yet)")
    parser.add_argument("--out", default=None)
    parser.add_argument("--keep", action="store_true", help="keep the input files")
    parser.add_argument("--only", metavar="RUNS",
                        help="comma-separated runs to measure, from " + ", ".join(RUN_NAMES)
                             + " (the copy, the reference of the wall-time ratios, always "
                             "runs); e.g. --only mcap_none for the MCAP rows without the "
                             "minutes of librosbag")
    parser.add_argument("--report", metavar="RESULTS_JSON",
                        help="print the table of an earlier run's results.json and exit")
    args = parser.parse_args()
    if args.report:
        with open(args.report) as f:
            results = json.load(f)
        print_table(results, len(results["samples"]["copy"]))
        return 0

    binaries = Binaries(args.build_dir, args.references_only)
    out = args.out or tempfile.mkdtemp(prefix="orvex-raw2bag-bench-", dir="/var/tmp")
    os.makedirs(out, exist_ok=True)
    solutions = int(round(args.minutes * 60 * args.rate))
    rss_solutions = int(round(args.rss_minutes * 60 * args.rate))
    big_input = os.path.join(out, f"input-{solutions}.ubx")
    small_input = os.path.join(out, f"input-{rss_solutions}.ubx")
    bag = os.path.join(out, "out.bag")
    csv = os.path.join(out, "out.csv")
    mcap = os.path.join(out, "out.mcap")
    mcap_runs = {
        "mcap_none": [binaries.converter, "--quiet", "--compression", "none", "-o", mcap],
        "mcap_zstd": [binaries.converter, "--quiet", "-o", mcap],
    }
    ref_bag = os.path.join(out, "librosbag.bag")
    copied = os.path.join(out, "copy.bin")
    log = os.path.join(out, "run.log")

    print(f"inputs: {solutions} and {rss_solutions} solutions at {args.rate} Hz in {out}",
          flush=True)
    write_input(binaries, big_input, solutions, args.rate)
    if not args.references_only:
        write_input(binaries, small_input, rss_solutions, args.rate)
    input_bytes = os.path.getsize(big_input)

    # The size the copy writes: the converter's bag, or librosbag's without a converter.
    os.sync()
    if args.references_only:
        first = measure([binaries.librosbag, "--solutions", str(solutions), "--output", ref_bag,
                         "--rate", str(args.rate)], log)
        bag_bytes = os.path.getsize(ref_bag)
        remove(ref_bag)
    else:
        first = measure([binaries.converter, "--quiet", "-o", bag, big_input], log)
        bag_bytes = os.path.getsize(bag)
        remove(bag)
    print(f"warm-up: {fmt_s(first['wall_s'])} wall; bag {bag_bytes} bytes", flush=True)

    runs = {
        "librosbag": ([binaries.librosbag, "--solutions", str(solutions), "--output", ref_bag,
                       "--rate", str(args.rate)], [ref_bag]),
        "copy": ([binaries.copy, big_input, copied, str(bag_bytes)]
                 + (["--fsync"] if args.copy_fsync else []), [copied]),
    }
    if not args.references_only:
        runs["converter"] = ([binaries.converter, "--quiet", "-o", bag, big_input], [bag])
        runs["csv"] = ([binaries.converter, "--quiet", "--csv", csv, big_input], [csv])
        for name, argv in mcap_runs.items():
            runs[name] = (argv + [big_input], [mcap])
    if args.only:
        wanted = set(args.only.split(",")) | {"copy"}
        unknown = wanted - set(RUN_NAMES)
        if unknown:
            raise SystemExit("--only: unknown runs " + ", ".join(sorted(unknown)))
        runs = {name: run for name, run in runs.items() if name in wanted}
    names = sorted(runs)
    samples = {name: [] for name in names}
    sizes = {}
    for round_number in range(args.pairs):
        order = names[round_number % len(names):] + names[:round_number % len(names)]
        for name in order:
            argv, outputs = runs[name]
            for path in outputs:
                remove(path)
            os.sync()
            result = measure(argv, log)
            sizes[name] = sum(os.path.getsize(p) for p in outputs)
            for path in outputs:
                remove(path)
            samples[name].append(result)
            print(f"round {round_number + 1} {name}: {fmt_s(result['wall_s'])} wall, "
                  f"{fmt_s(result['cpu_s'])} CPU, {result['max_rss_mb']:.1f} MB, load "
                  f"{result['load_before']:.2f} before", flush=True)

    rss = {}
    if not args.references_only:
        for label, path in (("small", small_input), ("big", big_input)):
            if "converter" in runs:
                remove(bag)
                os.sync()
                rss[label] = measure([binaries.converter, "--quiet", "-o", bag, path], log)
                remove(bag)
            for name, argv in mcap_runs.items():
                if name not in runs:
                    continue
                remove(mcap)
                os.sync()
                rss[f"{name}_{label}"] = measure(argv + [path], log)
                remove(mcap)

    if not args.keep:
        remove(big_input)
        remove(small_input)

    results = {
        "solutions": solutions,
        "rate_hz": args.rate,
        "input_bytes": input_bytes,
        "bag_bytes": bag_bytes,
        "output_bytes": sizes,
        "copy_fsync": args.copy_fsync,
        "samples": samples,
        "rss_runs": rss,
        "rss_solutions": rss_solutions,
    }
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump(results, f, indent=2)
    print_table(results, args.pairs)


def print_table(r, pairs):
    s = r["samples"]
    med = {name: {key: median(v, key) for key in ("wall_s", "cpu_s", "max_rss_mb")}
           for name, v in s.items()}
    n = r["solutions"]
    messages = n * MESSAGES_PER_SOLUTION
    minutes = n / r["rate_hz"] / 60
    print()
    print(f"{n} solutions ({minutes:g} min at {r['rate_hz']} Hz), input {r['input_bytes']} "
          f"bytes, bag {r['bag_bytes']} bytes, {messages} messages; medians of {pairs} "
          f"rounds")
    print()
    print("| Figure | Measured | Reference | Ratio | Goal | Met |")
    print("|---|---|---|---|---|---|")
    lib = med.get("librosbag")
    cp = med["copy"]
    if lib is not None:
        print(f"| librosbag `Bag::write`, {messages} messages: CPU / wall | "
              f"{fmt_s(lib['cpu_s'])} / {fmt_s(lib['wall_s'])} "
              f"({lib['cpu_s'] / messages * 1e6:.2f} us CPU per message) | | | | |")
    print(f"| Plain copy of {r['bag_bytes']} bytes: CPU / wall | {fmt_s(cp['cpu_s'])} / "
          f"{fmt_s(cp['wall_s'])} ({r['bag_bytes'] / cp['wall_s'] / 1e6:.0f} MB/s) | | | | |")
    if "converter" in med and lib is not None and "csv" in med:
        cv = med["converter"]
        csv = med["csv"]
        cpu_ratio = lib["cpu_s"] / cv["cpu_s"]
        wall_ratio = cv["wall_s"] / cp["wall_s"]
        print(f"| Converter CPU time | {fmt_s(cv['cpu_s'])} | librosbag: {fmt_s(lib['cpu_s'])} | "
              f"{cpu_ratio:.1f}x less | >= 10x less | {'met' if cpu_ratio >= 10 else 'not met'} |")
        print(f"| Converter wall time | {fmt_s(cv['wall_s'])} | copy: {fmt_s(cp['wall_s'])} | "
              f"{wall_ratio:.2f} | <= 3 | {'met' if wall_ratio <= 3 else 'not met'} |")
        # The same ratios round by round: both runs of a round met about the same load.
        cpu_rounds = [b["cpu_s"] / a["cpu_s"] for a, b in zip(s["converter"], s["librosbag"])]
        wall_rounds = [a["wall_s"] / b["wall_s"] for a, b in zip(s["converter"], s["copy"])]
        print(f"| Converter CPU time, ratio per round (median; range) | | | "
              f"{statistics.median(cpu_rounds):.1f}x less ({min(cpu_rounds):.1f} to "
              f"{max(cpu_rounds):.1f}) | >= 10x less | "
              f"{'met' if statistics.median(cpu_rounds) >= 10 else 'not met'} |")
        print(f"| Converter wall time / copy, per round (median; range) | | | "
              f"{statistics.median(wall_rounds):.2f} ({min(wall_rounds):.2f} to "
              f"{max(wall_rounds):.2f}) | <= 3 | "
              f"{'met' if statistics.median(wall_rounds) <= 3 else 'not met'} |")
        print(f"| Converter wall time against librosbag | {fmt_s(cv['wall_s'])} | "
              f"{fmt_s(lib['wall_s'])} | {lib['wall_s'] / cv['wall_s']:.1f}x faster | | |")
        for label, key in (("small", "rss_solutions"), ("big", "solutions")):
            peak = r["rss_runs"][label]["max_rss_mb"]
            count = r[key]
            print(f"| Converter peak RSS, {count / r['rate_hz'] / 60:g} min input | "
                  f"{peak:.1f} MB | | | < 50 MB | {'met' if peak < 50 else 'not met'} |")
        print(f"| CSV only: CPU / wall / peak RSS | {fmt_s(csv['cpu_s'])} / "
              f"{fmt_s(csv['wall_s'])} / {csv['max_rss_mb']:.1f} MB "
              f"({r['output_bytes'].get('csv', 0)} bytes) | copy: {fmt_s(cp['wall_s'])} | "
              f"{csv['wall_s'] / cp['wall_s']:.2f} | reported | |")
    elif "converter" in med:
        cv = med["converter"]
        print(f"| Bag (converter): CPU / wall / peak RSS | {fmt_s(cv['cpu_s'])} / "
              f"{fmt_s(cv['wall_s'])} / {cv['max_rss_mb']:.1f} MB | copy: {fmt_s(cp['wall_s'])} | "
              f"{cv['wall_s'] / cp['wall_s']:.2f} (wall) | reported | |")
    else:
        print("| Converter | not measured | | | | |")
    for name, title in (("mcap_none", "MCAP, no compression"), ("mcap_zstd", "MCAP, zstd")):
        if name not in med:
            continue  # results of a run before MCAP, or not asked for
        m = med[name]
        size = r["output_bytes"].get(name, 0)
        if lib is not None:
            cpu_ratio = lib["cpu_s"] / m["cpu_s"]
            print(f"| {title}: CPU time | {fmt_s(m['cpu_s'])} | librosbag: "
                  f"{fmt_s(lib['cpu_s'])} | {cpu_ratio:.1f}x less | >= 10x less | "
                  f"{'met' if cpu_ratio >= 10 else 'not met'} |")
        else:
            print(f"| {title}: CPU time | {fmt_s(m['cpu_s'])} | copy: {fmt_s(cp['cpu_s'])} | "
                  f"{m['cpu_s'] / cp['cpu_s']:.2f} | reported | |")
        wall_ratio = m["wall_s"] / cp["wall_s"]
        goal = "<= 3" if name == "mcap_none" else "reported"
        met = ("met" if wall_ratio <= 3 else "not met") if name == "mcap_none" else ""
        print(f"| {title}: wall time | {fmt_s(m['wall_s'])} | copy: {fmt_s(cp['wall_s'])} | "
              f"{wall_ratio:.2f} | {goal} | {met} |")
        # Run by run: the MCAP run and the copy of the same round met about the same load.
        rounds = [a["wall_s"] / b["wall_s"] for a, b in zip(s[name], s["copy"])]
        print(f"| {title}: wall time / copy, per round (median; range) | | | "
              f"{statistics.median(rounds):.2f} ({min(rounds):.2f} to {max(rounds):.2f}) | "
              f"{goal} | |")
        print(f"| {title}: output size | {size} bytes | bag: {r['bag_bytes']} bytes | "
              f"{size / r['bag_bytes']:.2f} | reported | |")
        for label, key in (("small", "rss_solutions"), ("big", "solutions")):
            run = r["rss_runs"].get(f"{name}_{label}")
            if run is None:
                continue
            peak = run["max_rss_mb"]
            print(f"| {title}: peak RSS, {r[key] / r['rate_hz'] / 60:g} min input | "
                  f"{peak:.1f} MB | | | < 50 MB | {'met' if peak < 50 else 'not met'} |")
    print()
    print("Per round (wall / CPU s): " + "; ".join(
        f"{name} " + ", ".join(f"{x['wall_s']:.2f}/{x['cpu_s']:.2f}" for x in v)
        for name, v in sorted(s.items())))
    loads = [x["load_before"] for v in s.values() for x in v if "load_before" in x]
    if loads:
        print(f"Load average (1 min) as the runs started: {min(loads):.2f} to {max(loads):.2f}")


if __name__ == "__main__":
    sys.exit(main())
