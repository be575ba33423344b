#!/usr/bin/python3
"""Kills the store driver with SIGKILL at random moments, a few hundred times, and checks after
each kill that "Zarvo.ini" and "userlist.zv" are whole, parseable and hold the state before or
after the call that was running. Then fills a small tmpfs and makes the folder read-only, and
checks that every kind of write fails with its text and leaves the old files as they were.
With --program, the temporary files the kills left are gathered in one program folder, with the
received-mail files a killed program leaves in its temporary folder, and the real program is
started there: it must remove all of them, and nothing else.

    crash_loop.py --driver build/.../crash_driver [--iterations 300] [--seed N]
                  [--program build/.../ZARVO-e2e --assets assets]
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
        self.collected = None  # where the kills' leftovers are gathered, when set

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
        for n in leftovers:
            if self.collected:
                os.rename(os.path.join(folder, n), os.path.join(self.collected, n))
        return done, problems, leftovers


class Program:
    """The real program (the end-to-end build, whose probe says when it has started) in a folder
    of its own, on the offscreen platform, with a private temporary folder."""

    def __init__(self, program, assets, folder, work):
        self.folder = folder
        shutil.copytree(assets, folder, ignore=shutil.ignore_patterns("CMakeLists.txt"), dirs_exist_ok=True)
        shutil.copy2(program, os.path.join(folder, "ZARVO"))
        self.tmp = os.path.join(work, "tmp")
        os.makedirs(self.tmp, exist_ok=True)
        self.probe = os.path.join(work, "probe")
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=self.tmp, ZARVO_E2E_PROBE=self.probe)

    def start_and_kill(self):
        """Starts the program, waits until its windows exist, and kills it."""
        if os.path.exists(self.probe):
            os.unlink(self.probe)
        proc = subprocess.Popen([os.path.join(self.folder, "ZARVO")], cwd=self.folder, env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.probe) and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        started = os.path.exists(self.probe)
        proc.kill()
        proc.wait()
        return started

    def temp_folder(self):
        folders = [n for n in os.listdir(self.tmp) if n.startswith("zarvo-live-")]
        return os.path.join(self.tmp, folders[0]) if len(folders) == 1 else None


def restart_check(loop, program, assets, work):
    """A first run of the program (killed) makes its temporary folder, where a killed run's
    received files are put; the kills' leftovers join its folder; the restart must remove them
    all and keep everything else. Returns a list of problems."""
    folder = os.path.join(work, "app")
    shutil.copytree(loop.base, folder)
    app = Program(program, assets, folder, work)
    if not app.start_and_kill():
        return ["the program did not start"]
    # The kills' leftovers join the folder now: the first start would have removed them.
    for n in os.listdir(loop.collected):
        os.rename(os.path.join(loop.collected, n), os.path.join(folder, n))
    temp = app.temp_folder()
    if temp is None:
        return ["the program made no temporary folder of its own under TMPDIR"]
    if os.stat(temp).st_mode & 0o077:
        return ["the program's temporary folder is open to others"]
    received = ["zarvo-message-Xy12Ab.eml", "zarvo-part-Q1w2E3", "zarvo-part-r4T5y6"]
    for n in received:
        with open(os.path.join(temp, n), "wb") as f:
            f.write(b"left by a killed run")
    # What is not the program's own temporary files stays, however close its name.
    keep_app = ["notes.txt", ".Zarvo.ini.bak", "Zarvo.ini.Ab12Cd", ".Zarvo.ini.Ab12C", ".userlist.zv.Ab12Cd7"]
    keep_temp = ["report.pdf", ".zarvo-part-Ab12Cd"]
    for d, names in ((folder, keep_app), (temp, keep_temp)):
        for n in names:
            with open(os.path.join(d, n), "wb") as f:
                f.write(b"not the program's")
    store_leftovers = [n for n in os.listdir(folder) if n.startswith((".Zarvo.ini.", ".userlist.zv."))
                       and n not in keep_app]
    before = time.time() - 2
    for d in (folder, temp):
        for n in os.listdir(d):
            os.utime(os.path.join(d, n), (before, before), follow_symlinks=False)
    if not app.start_and_kill():
        return ["the program did not start again"]
    problems = []
    left = [n for n in os.listdir(folder) if n.startswith((".Zarvo.ini.", ".userlist.zv.")) and n not in keep_app]
    if left:
        problems.append("store temporary files left after the restart: " + ", ".join(sorted(left)))
    left = [n for n in os.listdir(temp) if n in received]
    if left:
        problems.append("received files left after the restart: " + ", ".join(sorted(left)))
    gone = [n for n in keep_app if not os.path.exists(os.path.join(folder, n))] + \
           [n for n in keep_temp if not os.path.exists(os.path.join(temp, n))]
    if gone:
        problems.append("the restart removed files that are not its own: " + ", ".join(gone))
    print("restart after the kills: %d store temporary files and %d received files removed, %d others kept"
          % (len(store_leftovers), len(received), len(keep_app) + len(keep_temp)))
    return problems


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
    parser.add_argument("--program", help="the end-to-end build of the program, for the restart check")
    parser.add_argument("--assets")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    root = "/dev/shm" if os.path.isdir("/dev/shm") else None
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarvo-crash-", dir=root) as work:
        loop = Loop(os.path.abspath(args.driver), work)
        loop.prepare()
        if args.program:
            loop.collected = os.path.join(work, "leftovers")
            os.makedirs(loop.collected)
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
        if args.program:
            for p in restart_check(loop, os.path.abspath(args.program), os.path.abspath(args.assets), work):
                failures += 1
                print("restart:", p)
        result = disk_checks(os.path.abspath(args.driver), work, loop.base)
        print("full disk and read-only folder:", result if result else "FAILED")
        if result is None:
            failures += 1
    print("%d passed, %d failed" % (args.iterations - min(failures, args.iterations), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
