#!/usr/bin/python3
"""CPU of the ROS 2 end at a fixed solution rate: orvex_ros2_adapter alone, and the ROS 1 node
with and without --ros2, each fed by orvex_sim_host on the loopback. Runs the programs in
interleaved rounds and prints the median CPU share (user + system time over wall time) of each.

Usage: bench/ros2_cpu.py BUILD_DIR [--rate 200] [--seconds 20] [--rounds 5]
Not a test: figures depend on the machine and its load."""

import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(command, env, port, rate, seconds, build):
    host = subprocess.Popen([f"{build}/tools/orvex_sim_host", "--port", str(port), "--rate",
                             str(rate)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    node = subprocess.Popen(command + ["--port", str(port)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)  # start-up and discovery are not measured
        start_cpu, start = cpu_seconds(node.pid), time.monotonic()
        time.sleep(seconds)
        return (cpu_seconds(node.pid) - start_cpu) / (time.monotonic() - start)
    finally:
        for p in (node, host):
            p.send_signal(signal.SIGINT)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rate", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    env = dict(os.environ, ROS_LOCALHOST_ONLY="1", ROS_DOMAIN_ID="91", CYCLONEDDS_URI="")
    with tempfile.TemporaryDirectory() as log_dir:
        master_port = free_port()
        env["ROS_MASTER_URI"] = f"http://127.0.0.1:{master_port}/"
        env["ROS_LOG_DIR"] = log_dir
        master = subprocess.Popen(["rosmaster", "--core", "-p", str(master_port)], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        node = f"{build}/src/ros1/orvex_ros_adapter"
        programs = {
            "orvex_ros2_adapter": [f"{build}/src/ros2/orvex_ros2_adapter", "zorsolution2ros"],
            "orvex_ros_adapter": [node, "zorsolution2ros"],
            "orvex_ros_adapter --ros2": [node, "zorsolution2ros", "--ros2"],
        }
        shares = {name: [] for name in programs}
        try:
            for _ in range(args.rounds):
                for name, command in programs.items():
                    shares[name].append(run(command, env, free_port(), args.rate, args.seconds,
                                            build))
        finally:
            master.send_signal(signal.SIGINT)
            master.wait(10)
    print(f"| program ({args.rate} Hz, default options) | CPU, median of {args.rounds} | rounds |")
    print("|---|---|---|")
    for name, values in shares.items():
        rounds = ", ".join(f"{100 * v:.1f}" for v in values)
        print(f"| {name} | {100 * statistics.median(values):.1f} % | {rounds} |")


if __name__ == "__main__":
    sys.exit(main())
