"""What the fixture servers that run as a daemon of their own share: the state folder's "pid" and
"account" files, written atomically, starting the daemon and waiting until it serves, and
stopping the daemon a folder names."""

import os
import signal
import socket
import subprocess
import sys
import time

# How long a start may take on a loaded machine (CI runs tests side by side); a start that comes
# ends the wait at once.
START_S = 60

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


def account_port(d):
    """The port the daemon of folder d wrote into its "account" file."""
    with open(os.path.join(d, "account")) as f:
        return int(dict(l.rstrip("\n").split("=", 1) for l in f if "=" in l)["port"])


def start(d, cmd, what, ready=None):
    """Starts cmd as the daemon of folder d (its output in d/stderr) and waits until it has written
    its "account" file and its port takes a connection; ready(sock), where given, must then hold
    for what the server says first. 0 once it serves, 1 (with a line on stderr naming what did not
    start) when it ended or did not serve within START_S."""
    with open(os.path.join(d, "stderr"), "wb") as err:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=err, stderr=err, start_new_session=True)
    deadline = time.time() + START_S
    account = os.path.join(d, "account")
    while time.time() < deadline:
        if os.path.exists(account):
            with socket.create_connection(("127.0.0.1", account_port(d)), timeout=5) as sock:
                if ready is None or ready(sock):
                    return 0
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    sys.stderr.write("%s did not start; see %s\n" % (what, os.path.join(d, "stderr")))
    return 1
