"""Helpers shared by the Python tests that start ROS and the node as child processes."""
import os
import signal
import socket
import subprocess
import time


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop_group(process, first_signal=signal.SIGINT, timeout=60):
    """Ends the process group of `process` (started with start_new_session): `first_signal`,
    then SIGKILL if it has not ended within `timeout` seconds."""
    if process.poll() is None:
        os.killpg(process.pid, first_signal)
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def wait_for(condition, seconds=60, interval=0.1):
    """Polls `condition` until it is true or `seconds` have passed; its last answer."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval)
    return condition()
