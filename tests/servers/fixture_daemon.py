"""What the fixture servers that run as a daemon of their own share: the state folder's "pid" and
"account" files, written atomically, and stopping the daemon a folder names."""

import os
import signal
import time

STATE_FILES = ("account", "pid")


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def read_pid(d):
    try:
        with open(os.path.join(d, "pid")) as f:
            return int(f.read().strip())
    except (FileNotFoundError, ValueError):
        return None


def alive(pid, script):
    """Whether pid is a running process of the fixture script (a file name such as
    "smtp_fixture.py")."""
    if not pid:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie or another program that got the number is not ours.
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return script.encode() in f.read()
    except FileNotFoundError:
        return False


def remove_state(d):
    for name in STATE_FILES:
        try:
            os.remove(os.path.join(d, name))
        except FileNotFoundError:
            pass


def stop(d, script):
    """Stops the daemon of folder d (TERM, then KILL after 10 s) and removes its state files."""
    pid = read_pid(d)
    if alive(pid, script):
        os.kill(pid, signal.SIGTERM)
        deadline = time.time() + 10
        while alive(pid, script) and time.time() < deadline:
            time.sleep(0.05)
        if alive(pid, script):
            os.kill(pid, signal.SIGKILL)
    remove_state(d)
    return 0
