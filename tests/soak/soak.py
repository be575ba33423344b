#!/usr/bin/python3
"""Weeks in the tray, in minutes: the real program against the real Dovecot and aiosmtpd,
the mail check every second, signed in, while a fault proxy in front of both servers
injects faults on a seeded random schedule and the soak uses the windows now and then.

    soak.py --minutes N --program P --assets A --mailbox M --artifacts OUT [--seed S]

Faults (fault_proxy.py): refused connections, a connection cut in the middle of a reply, a
stall past the reply time-out, a slow line, a greeting in the wrong protocol, and traffic
swallowed without a close (a laptop that slept). Activities: the reader (list, open the
message with files, save them, close), a mail sent, a file sent, a contact added and deleted.
Error boxes that the faults bring are closed as a user would, and counted.

It samples, after a warm-up and then every minute: resident memory, open descriptors,
threads, the temporary files the program owns, the open error boxes, and the time a probe
round trip takes. It fails when memory grows by more than 4 MiB after the warm-up, when
descriptors or threads grow at all, when a temporary file outlives its operation, when the
window stops answering within 1 s, or when the program ends. Its last line holds the figures.
"""

import argparse
import os
import random
import shutil
import signal
import stat
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)

import e2e  # noqa: E402
import probe  # noqa: E402
from e2e import ADDRESS, PASSWORD, USER, Failed, log  # noqa: E402
from fault_proxy import FaultProxy  # noqa: E402

WATCH_MS = 1000
REPLY_TIMEOUT_S = 60       # the program's reply time-out (mail/Timeouts.h)
MEMORY_LIMIT = 4 * 1024 * 1024
ANSWER_LIMIT_S = 1.0
# How long a temporary file may live: its operation's longest wait (a stalled reply) and some.
TEMP_LIFETIME_S = REPLY_TIMEOUT_S + 30
# Faults chosen on the schedule. The clients here speak no TLS yet: "tls" (a handshake that
# never finishes, see fault_proxy.py) joins with --tls once they do.
FAULTS = ["refuse", "drop", "stall", "slow", "wrong", "swallow"]
LONG_FAULTS = ("stall", "swallow", "tls")  # each holds an operation for a whole reply time-out
WARMUP_QUIET_S = 15


class Soak:
    def __init__(self, s, args):
        self.s = s
        self.args = args
        self.rng = random.Random(args.seed)
        self.tmp = os.path.join(s.work, "tmp")
        self.saves = os.path.join(s.work, "saved")
        os.makedirs(self.tmp)
        os.makedirs(self.saves)
        self.boxes_closed = 0
        self.boxes_seen = set()
        self.box_texts = {}
        self.activities = {}
        self.activity_failures = {}
        self.samples = []
        self.temp_seen = {}
        self.problems = []
        self.ticks_at_start = 0
        self.slowest_answer = 0.0

    # ---- the program's side ------------------------------------------------------------------

    def do(self, **command):
        """One act through the probe; an act on a window, widget or action the program does not
        have is the soak's own fault and ends it."""
        answer = probe.act(self.s.probe, command)
        if answer in ("no window", "no widget", "no action", "unknown", "not a field"):
            raise Failed(f"the probe cannot do {command}: {answer}")
        return answer

    def alive(self):
        if self.s.app.poll() is not None:
            raise Failed(f"the program ended (exit code {self.s.app.returncode})")

    def close_boxes(self):
        """Closes the open error boxes as a user would; how many were open (None: no answer)."""
        st = self.s.state()
        if st is None:
            return None
        boxes = st.get("errorBoxes", [])
        # Each box counts once, however many looks it takes to close it.
        for b in boxes:
            if b["xid"] not in self.boxes_seen:
                self.boxes_seen.add(b["xid"])
                self.box_texts[b["text"]] = self.box_texts.get(b["text"], 0) + 1
                self.boxes_closed += 1
        if boxes:
            self.do(do="closeBoxes")
        return len(boxes)

    def wait_for(self, what, predicate, timeout):
        """The session's wait, closing error boxes meanwhile. False on time-out, with what was
        seen in the log: under the faults an activity may fail, and is counted; the program's
        end ends the soak."""
        try:
            return bool(self.s.wait_for(what, predicate, timeout, meanwhile=self.close_boxes))
        except Failed as e:
            self.alive()
            log(f"  {e}")
            return False

    def pass_time(self, seconds):
        """Lets the program run for a while, closing error boxes as a user would."""
        end = time.time() + seconds
        while time.time() < end:
            self.alive()
            self.close_boxes()
            time.sleep(0.3)

    def select_row(self, cls, name, row):
        """A click on a row, and the wait until it is the selected one."""
        self.do(do="row", window=cls, name=name, row=row)
        return self.wait_for(f"row {row} of {name} selected", lambda: self.widget(cls, name)["rows"][row]["selected"], 10)

    def pid(self):
        if not self.args.wrap:
            return self.s.app.pid
        # Under a wrapper (heaptrack) the program is a process further down.
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/comm") as f:
                        comm = f.read().strip()
                except OSError:
                    continue
                if comm == "ZARVO" and self.descends(int(entry)):
                    return int(entry)
        raise Failed("the program under the wrapper is not found")

    def descends(self, pid):
        while pid > 1:
            if pid == self.s.app.pid:
                return True
            try:
                with open(f"/proc/{pid}/stat") as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                return False
        return False

    def sample(self, label):
        pid = self.pid()
        status = {}
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                k, _, v = line.partition(":")
                status[k] = v.strip()
        rss = int(status["VmRSS"].split()[0]) * 1024
        # A connection or a decoding thread may be open at any moment: the program's own steady
        # count is the least seen over two seconds.
        fds, threads = 1 << 30, 1 << 30
        for _ in range(10):
            fds = min(fds, len(os.listdir(f"/proc/{pid}/fd")))
            with open(f"/proc/{pid}/status") as f:
                threads = min(threads, int(next(l for l in f if l.startswith("Threads:")).split()[1]))
            time.sleep(0.2)
        t = time.time()
        st = self.s.state()
        answer = time.time() - t
        if st is None:
            raise Failed("the window does not answer the probe")
        self.slowest_answer = max(self.slowest_answer, answer)
        tray = (st.get("windows", {}).get("Form1") or {}).get("tray", {})
        boxes = len(st.get("errorBoxes", []))
        temps = self.temp_files()
        sample = {"label": label, "time": t, "rss": rss, "fds": fds, "threads": threads, "answer": answer,
                  "temps": len(temps), "boxes": boxes, "balloons": tray.get("balloons", 0)}
        self.samples.append(sample)
        log(f"  sample {label}: rss {rss / 1048576:.1f} MiB, fds {fds}, threads {threads}, temp files {len(temps)}, "
            f"open boxes {boxes}, balloons {sample['balloons']}, probe {answer * 1000:.0f} ms")
        if answer > ANSWER_LIMIT_S:
            self.problems.append(f"{label}: the probe round trip took {answer:.2f} s")
        return sample

    def temp_files(self):
        """The program's temporary files: anything in its temporary folder, and the store's hidden
        temporary files beside its settings and contact list."""
        now = time.time()
        found = {}
        for root, _, names in os.walk(self.tmp):
            for n in names:
                path = os.path.join(root, n)
                # Regular files only: the single-instance socket lives there too without a runtime folder.
                if stat.S_ISREG(os.lstat(path).st_mode):
                    found[path] = now
        if self.args.keep:
            log(f"    temp: {sorted(found)}")
        for n in os.listdir(self.s.app_dir):
            if n.startswith(".Zarvo.ini.") or n.startswith(".userlist.zv."):
                found[os.path.join(self.s.app_dir, n)] = now
        for path in list(self.temp_seen):
            if path not in found:
                del self.temp_seen[path]
        for path in found:
            first = self.temp_seen.setdefault(path, now)
            if now - first > TEMP_LIFETIME_S:
                self.problems.append(f"temporary file {path} has lived {now - first:.0f} s")
                self.temp_seen[path] = float("inf")  # said once
        return found

    # ---- activities --------------------------------------------------------------------------

    # Both raise (TypeError, KeyError) where the probe did not answer or the window or widget is
    # not there, which a wait counts as not yet: an unanswered look must not pass for "closed".
    def window(self, cls):
        return self.s.state()["windows"][cls]

    def widget(self, cls, name):
        return self.window(cls)["widgets"][name]

    def reader(self):
        self.do(do="trigger", window="Form1", name="Getmail")
        if not self.wait_for("the list", lambda: self.window("Form8")["visible"]
                             and len(self.widget("Form8", "mesajbox")["rows"]) >= 1, 40):
            return False
        rows = self.widget("Form8", "mesajbox")["rows"]
        index = next((i for i, r in enumerate(rows) if "hesabat" in r["cells"][1]), None)
        if index is None:
            return False
        self.do(do="row", window="Form8", name="mesajbox", row=index)
        ok = self.wait_for("the files", lambda: len(self.widget("Form8", "TntListView1")["rows"]) == 2, 40)
        if ok and self.select_row("Form8", "TntListView1", 0):
            stamp = f"{time.time():.3f}"
            targets = [os.path.join(self.saves, f"{stamp}-{i}") for i in range(2)]
            for t in targets:
                self.do(do="answer", path=t)
            self.do(do="trigger", window="Form8", name="Hamsnyaddasayaz1")
            ok = self.wait_for("the saved files", lambda: all(os.path.exists(t) for t in targets), 10)
            for t in targets:
                if os.path.exists(t):
                    os.unlink(t)
        # Closing asks whether to delete all; "Xeyr" closes.
        self.do(do="close", window="Form8")
        self.wait_for("the question", lambda: self.widget("Form8", "no")["visible"]
                      or not self.window("Form8")["visible"], 30)
        if self.s.wait_for("the reader", lambda: self.s.state()["windows"]["Form8"])["visible"]:
            self.do(do="click", window="Form8", name="no")
        self.wait_for("the reader to close", lambda: not self.window("Form8")["visible"], 30)
        return ok

    def send_mail(self):
        self.do(do="trigger", window="Form1", name="Sendmail")
        if not self.wait_for("the compose window", lambda: self.window("Form6")["visible"], 10):
            return False
        self.do(do="type", window="Form6", name="Edit1", text="soak@zarvo.example")
        self.do(do="type", window="Form6", name="Edit3", text="Soak")
        self.do(do="type", window="Form6", name="Memo1", text="Salam, bu bir sınaqdır.")
        self.wait_for('"Göndər" enabled', lambda: self.widget("Form6", "TntButton1")["enabled"], 10)
        self.do(do="click", window="Form6", name="TntButton1")
        ok = self.wait_for("the result", lambda: self.widget("Form6", "TntPanel2")["visible"], 90)
        self.do(do="close", window="Form6")
        self.wait_for("the compose window to close", lambda: not self.window("Form6")["visible"], 10)
        return ok

    def send_file(self):
        # To the first contact, through its row's menu entry.
        if not self.select_row("Form1", "users", 0):
            return False
        self.do(do="trigger", window="Form1", name="Faylgondr1")
        if not self.wait_for("the file window", lambda: self.window("Form7")["visible"], 10):
            return False
        self.do(do="answer", path=self.attachment)
        self.do(do="click", window="Form7", name="fayl")
        self.wait_for("the file named", lambda: self.widget("Form7", "TntEdit1")["text"] == self.attachment, 10)
        self.wait_for('"Göndər" enabled', lambda: self.widget("Form7", "TntButton1")["enabled"], 10)
        self.do(do="click", window="Form7", name="TntButton1")
        ok = self.wait_for("the result", lambda: self.widget("Form7", "TntPanel2")["visible"], 90)
        self.do(do="close", window="Form7")
        self.wait_for("the file window to close", lambda: not self.window("Form7")["visible"], 10)
        return ok

    def contact(self):
        name = f"Soak{self.rng.randrange(1000000)}"
        before = len(self.s.wait_for("the contact list", lambda: self.widget("Form1", "users"))["rows"])
        self.do(do="click", window="Form1", name="iadduser")
        if not self.wait_for("the contact window", lambda: self.window("Form4")["visible"], 10):
            return False
        self.do(do="type", window="Form4", name="ead", text=name)
        self.do(do="type", window="Form4", name="email", text=name.lower())
        self.do(do="type", window="Form4", name="foto", text="3")
        self.do(do="click", window="Form4", name="TntButton1")
        added = self.wait_for("the new row", lambda: len(self.widget("Form1", "users")["rows"]) == before + 1, 10)
        notice = (self.s.text("Form4", "TntLabel6"), self.s.text("Form4", "TntLabel7"))
        self.do(do="close", window="Form4")
        if not added:
            log(f"  contact not added: {notice}")
            return False
        rows = self.s.wait_for("the contact list", lambda: self.widget("Form1", "users"))["rows"]
        index = next((i for i, r in enumerate(rows) if r["cells"][0] == name), None)
        if index is None or not self.select_row("Form1", "users", index):
            return False
        self.do(do="trigger", window="Form1", name="Sil1")
        return self.wait_for("the row to go", lambda: len(self.widget("Form1", "users")["rows"]) == before, 10)

    def activity(self, kind):
        try:
            ok = getattr(self, kind)()
        except Failed:
            raise
        except (OSError, KeyError, TypeError) as e:
            ok = False
            log(f"  {kind}: {e!r}")
        self.activities[kind] = self.activities.get(kind, 0) + 1
        if not ok:
            self.activity_failures[kind] = self.activity_failures.get(kind, 0) + 1

    # ---- faults ------------------------------------------------------------------------------

    def fault(self, near_end):
        # Near the end only faults that are over in seconds: the last sample sees a settled program.
        kinds = [k for k in self.args.faults if not (near_end and k in LONG_FAULTS)]
        if not kinds:
            return
        kind = self.rng.choice(kinds)
        proxy = self.rng.choice(self.proxies)
        if kind == "refuse":
            proxy.refuse(self.rng.uniform(2, 6))
        elif kind == "swallow":
            # The watch keeps its POP3 connection between ticks: that is what a sleep strands.
            self.pop3.swallow()
        else:
            proxy.arm(kind)

    # ---- the run -----------------------------------------------------------------------------

    def run(self):
        s = self.s
        self.attachment = os.path.join(s.work, "hesabat.txt")
        with open(self.attachment, "w") as f:
            f.write("Sınaq faylı\n" * 200)
        self.pop3 = FaultProxy("pop3", s.pop3_port, REPLY_TIMEOUT_S + 10)
        self.smtp = FaultProxy("smtp", s.smtp_port, REPLY_TIMEOUT_S + 10)
        self.proxies = [self.pop3, self.smtp]
        self.pop3.start(e2e.free_port())
        self.smtp.start(e2e.free_port())
        s.pop3_port, s.smtp_port = self.pop3.port, self.smtp.port
        s.env["TMPDIR"] = self.tmp
        e2e.WATCH_MS = WATCH_MS

        if self.args.wrap:
            import subprocess
            env = dict(s.env, ZARVO_E2E_POP3_PORT=str(s.pop3_port), ZARVO_E2E_SMTP_PORT=str(s.smtp_port),
                       ZARVO_E2E_PROBE=s.probe, ZARVO_E2E_WATCH_MS=str(WATCH_MS), ZARVO_E2E_PORTAL=s.portal_url)
            out = open(os.path.join(s.out, "program.log"), "w")
            s.app = subprocess.Popen(self.args.wrap.split() + [os.path.join(s.app_dir, "ZARVO")], cwd=s.app_dir,
                                     env=env, stdout=out, stderr=subprocess.STDOUT)
        else:
            s.app = s.start_program()
        s.wait_for("the probe", lambda: s.window("Form1"), e2e.START_S)
        s.expect_soon("the test build's short mail check", lambda: s.window("Form1")["watchIntervalMs"], WATCH_MS)
        self.do(do="type", window="Form1", name="Edit1", text=USER)
        self.do(do="type", window="Form1", name="Edit2", text=PASSWORD)
        self.do(do="click", window="Form1", name="Button1")
        s.wait_for("the signed-in layout", lambda: not s.widget("Form1", "Panel3")["visible"]
                   and s.text("Form1", "pname") == ADDRESS)
        log("signed in; warming up")

        # Warm-up: every activity once, then quiet ticks.
        for kind in ("reader", "send_mail", "send_file", "contact"):
            self.activity(kind)
        self.pass_time(WARMUP_QUIET_S)
        start = self.sample("start")
        self.ticks_at_start = start["balloons"]
        began = time.time()
        end = began + self.args.minutes * 60
        next_sample = began + 60
        next_fault = began + self.rng.uniform(5, 15)
        activities = ["reader", "send_mail", "send_file", "contact"]
        next_activity = began + self.rng.uniform(10, 20)
        while time.time() < end:
            self.alive()
            now = time.time()
            if self.args.faults and now >= next_fault:
                self.fault(end - now < REPLY_TIMEOUT_S + 15)
                next_fault = now + self.rng.uniform(*self.args.fault_gap)
            if self.args.activities and now >= next_activity and end - now > 30:
                self.activity(activities[self.rng.randrange(len(activities))])
                next_activity = time.time() + self.rng.uniform(5, 20)
            if time.time() >= next_sample:
                self.close_boxes()
                self.sample(f"minute {len(self.samples)}")
                next_sample += 60
            self.close_boxes()
            time.sleep(0.5)

        # Faults stop; the program settles, then the last sample.
        self.pass_time(15)
        self.wait_for("every error box closed", lambda: self.close_boxes() == 0, 10)
        last = self.sample("end")
        return self.verdict(start, last)

    def verdict(self, start, last):
        growth = last["rss"] - start["rss"]
        if growth > MEMORY_LIMIT:
            self.problems.append(f"memory grew by {growth / 1048576:.2f} MiB")
        if last["fds"] > start["fds"]:
            self.problems.append(f"descriptors grew from {start['fds']} to {last['fds']}")
        if last["threads"] > start["threads"]:
            self.problems.append(f"threads grew from {start['threads']} to {last['threads']}")
        # After the settling every operation is over: no temporary file may be left.
        leftovers = self.temp_files()
        if leftovers:
            self.problems.append("temporary files left after every operation ended: " +
                                 ", ".join(sorted(os.path.basename(p) for p in leftovers)))
        injected = {}
        for p in self.proxies:
            for k, v in p.injected.items():
                injected[k] = injected.get(k, 0) + v
        faults = " ".join(f"{k}={injected.get(k, 0)}" for k in FAULTS + (["tls"] if self.args.tls else []))
        acts = " ".join(f"{k}={v}" + (f"({self.activity_failures[k]} failed)" if k in self.activity_failures else "")
                        for k, v in sorted(self.activities.items()))
        for p in self.problems:
            log(f"PROBLEM: {p}")
        if self.box_texts:
            log("error boxes: " + "; ".join(f"{v}x {k!r}" for k, v in sorted(self.box_texts.items())))
        log(f"SOAK {'PASS' if not self.problems else 'FAIL'}: {self.args.minutes} min seed {self.args.seed}; "
            f"ticks with mail {last['balloons'] - self.ticks_at_start}; "
            f"faults {faults}; activities {acts}; error boxes {self.boxes_closed}; "
            f"rss {start['rss'] / 1048576:.1f} -> {last['rss'] / 1048576:.1f} MiB "
            f"(max {max(x['rss'] for x in self.samples) / 1048576:.1f}); "
            f"fds {start['fds']} -> {last['fds']}; threads {start['threads']} -> {last['threads']}; "
            f"slowest probe {self.slowest_answer * 1000:.0f} ms")
        return 0 if not self.problems else 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--minutes", type=float, default=3)
    p.add_argument("--seed", type=int, default=int(time.time()) % 100000)
    p.add_argument("--program", required=True)
    p.add_argument("--assets", required=True)
    p.add_argument("--mailbox", required=True)
    p.add_argument("--artifacts", required=True)
    # To tell which part of the run makes memory grow: fewer kinds of fault, or none; no activities.
    p.add_argument("--faults", type=lambda t: [k for k in t.split(",") if k], default=FAULTS,
                   help="comma-separated kinds of fault to inject (empty: none)")
    p.add_argument("--fault-gap", type=lambda t: tuple(float(x) for x in t.split(",")), default=(8, 20),
                   help="seconds between faults, as MIN,MAX")
    p.add_argument("--no-activities", dest="activities", action="store_false")
    p.add_argument("--tls", action="store_true", help="also a TLS handshake that never finishes")
    p.add_argument("--keep", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--wrap", help="a command to run the program under, such as heaptrack -o FILE "
                                   "(the figures then include the wrapper's own cost)")
    args = p.parse_args()
    if args.tls and "tls" not in args.faults:
        args.faults = args.faults + ["tls"]

    if os.geteuid() != 0:
        log("SKIP: the soak starts its own Dovecot, which needs root")
        return e2e.SKIP
    for tool in ("Xvfb", "icewm", "xprop"):
        if not shutil.which(tool):
            log(f"FAIL: {tool} is missing; run scripts/install-deps.sh")
            return 1

    s = e2e.Session(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    soak = None
    try:
        s.start_display(True)
        s.start_servers(args.mailbox)
        s.install()
        soak = Soak(s, args)
        return soak.run()
    except Failed as e:
        log(f"SOAK FAIL: {e}")
        s.record_failure()
        return 1
    finally:
        if soak:
            for proxy in getattr(soak, "proxies", []):
                proxy.close()
        s.cleanup()


if __name__ == "__main__":
    sys.exit(main())
