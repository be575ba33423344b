"""Ending the helper processes a test's driver started (displays, buses, keyrings, servers):
each asked to end, then killed when it does not, and waited for, so that none outlives the run
and none is left a zombie.

Drivers elsewhere under tests/ put this folder on sys.path to import it."""

import subprocess

# How long a process asked to end (SIGTERM) has before it is killed.
GRACE_S = 5


def stop(proc, grace=GRACE_S):
    """Ends the subprocess.Popen proc unless it has ended already: SIGTERM, then SIGKILL once
    grace seconds have passed without its end."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def stop_all(procs, grace=GRACE_S):
    """Stops procs, the last started first: a later one may stand on an earlier one (a keyring
    on its bus, a window manager on its display)."""
    for proc in reversed(procs):
        stop(proc, grace)
