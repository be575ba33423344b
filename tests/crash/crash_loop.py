#!/usr/bin/python3
"""Kills the store driver with SIGKILL at random moments, a few hundred times, and checks after
each kill that "Zarvo.ini" and "userlist.zv" are whole, parseable and hold the state before or
after the call that was running. Then fills a small tmpfs and makes the folder read-only, and
checks that every kind of write fails with its text and leaves the old files as they were.

    crash_loop.py --driver build/.../crash_driver [--iterations 300] [--seed N]
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FILES = ("Zarvo.ini", "userlist.zv")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def state(folder):
    return tuple(read(os.path.join(folder, name)) for name in FILES)


class Loop:
    def __init__(self, driver, work):
        self.driver = driver
        self.work = work
        self.base = os.path.join(work, "base")
        self.cache = {}

    def replay(self, seed, count, folder):
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.base, folder)
        subprocess.run([self.driver, "replay", folder, str(seed), str(count)], check=True)
        return state(folder)

    def expected(self, seed, count):
        key = (seed, count)
        if key not in self.cache:
            self.cache[key] = self.replay(seed, count, os.path.join(self.work, "expected"))
        return self.cache[key]

    def prepare(self):
        os.makedirs(self.base)
        # A lived-in start: a login and a few dozen contacts added and deleted.
        subprocess.run([self.driver, "replay", self.base, "0", "80"], check=True)

    def kill_once(self, seed, rng):
        folder = os.path.join(self.work, "run")
        progress = os.path.join(self.work, "progress")
        shutil.rmtree(folder, ignore_errors=True)
        shutil.copytree(self.base, folder)
        if os.path.exists(progress):
            os.unlink(progress)
        proc = subprocess.Popen([self.driver, "run", folder, str(seed), progress])
        time.sleep(rng.uniform(0.0, 0.03))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        with open(progress, "rb") if os.path.exists(progress) else open(os.devnull, "rb") as f:
            lines = f.read().split()
        done = int(lines[-1]) if lines else 0
        problems = []
        check = subprocess.run([self.driver, "check", folder], capture_output=True, text=True)
        if check.returncode != 0:
            problems.append("not parseable: " + check.stderr.strip())
        actual = state(folder)
        if actual not in (self.expected(seed, done), self.expected(seed, done + 1)):
            problems.append("the files hold neither the state after call %d nor after call %d" % (done, done + 1))
        leftovers = [n for n in os.listdir(folder) if n not in FILES]
        return done, problems, leftovers


def disk_checks(driver, work, base):
    """A full tmpfs, then the same folder read-only. Needs root and a private mount namespace."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return "skipped (needs root and unshare)"
    mnt = os.path.join(work, "mnt")
    os.makedirs(mnt)
    script = r"""
set -u
mount -t tmpfs -o size=256k,mode=0755 zarvo-full "$MNT" || exit 77
cp "$BASE"/Zarvo.ini "$BASE"/userlist.zv "$MNT"/
# Fill every page: a big write until the disk says no, then single bytes.
cat /dev/zero > "$MNT/filler" 2>/dev/null
while printf x >> "$MNT/filler" 2>/dev/null; do :; done
echo "full disk:"
"$DRIVER" refused "$MNT" || exit 1
rm -f "$MNT/filler"
mount -o remount,ro "$MNT" || exit 77
echo "read-only folder:"
"$DRIVER" refused "$MNT" || exit 1
"""
    env = dict(os.environ, MNT=mnt, BASE=base, DRIVER=driver)
    proc = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                          env=env, capture_output=True, text=True)
    sys.stdout.write(proc.stdout)
    if proc.returncode == 77 or (proc.returncode != 0 and "unshare:" in proc.stderr):
        return "skipped (cannot mount here: %s)" % proc.stderr.strip().splitlines()[-1:] 
    if proc.returncode != 0:
        sys.stdout.write(proc.stderr)
        return None
    return "ok"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--iterations", type=int, default=300)
    parser.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    root = "/dev/shm" if os.path.isdir("/dev/shm") else None
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarvo-crash-", dir=root) as work:
        loop = Loop(os.path.abspath(args.driver), work)
        loop.prepare()
        mid, leftovers = 0, 0
        started = time.monotonic()
        for i in range(args.iterations):
            seed = args.seed * 1000 + i
            done, problems, left = loop.kill_once(seed, rng)
            mid += done > 0
            leftovers += len(left)
            for p in problems:
                failures += 1
                print("kill %d (seed %d, after call %d): %s" % (i, seed, done, p))
        print("%d kills in %.0f s (seed %d): %d during the calls, %d temporary files left behind, %d broken"
              % (args.iterations, time.monotonic() - started, args.seed, mid, leftovers, failures))
        result = disk_checks(os.path.abspath(args.driver), work, loop.base)
        print("full disk and read-only folder:", result if result else "FAILED")
        if result is None:
            failures += 1
    print("%d passed, %d failed" % (args.iterations - min(failures, args.iterations), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
