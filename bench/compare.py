#!/usr/bin/python3
"""Times the mail library (zarvo-bench) side by side with curl and Python's poplib/smtplib.

    /usr/bin/python3 bench/compare.py [--quick] [--tls-only] [--rtt 0,50] [--repeat N] [--build-dir DIR]

Starts a private Dovecot (POP3) and aiosmtpd (SMTP, AUTH LOGIN) through the test fixtures in a
temporary folder, seeds 1000 small messages and one with a 50 MiB attachment, makes a 100 MiB
file, and for every round trip runs:

  list   the headers of 1000 messages: zarvo-bench (pipelined) vs poplib and curl, which do
         "TOP n 0" + "LIST n" per message in lock-step (curl as one --next chain, one connection)
  open   the 50 MiB message: zarvo-bench (RETR to a file, parsed into parts) vs poplib + email
         vs curl streaming the raw message to a file
  send   the 100 MiB file attached: zarvo-bench vs curl (a prepared MIME file) vs smtplib
  tls    the new-mail tick (sign in, STAT, QUIT) and the 1000-header listing of zarvo-bench in
         clear, over STLS and over implicit TLS, all three through the delay proxy (at 0 ms
         too); the plain run sees STLS blanked out by the proxy (--tls-only: only these)

The servers offer STLS/STARTTLS, so zarvo-bench's list, open and send run encrypted; the peers
stay in clear.

0 ms is plain loopback; any other round trip goes through bench/delay_proxy.py, a user-space
proxy that holds each chunk for half the round trip in each direction (no netem here); the
round trip is checked with a ping-pong before the runs. Wall time is measured from outside
each process, peak memory is /usr/bin/time's maximum resident set.

--quick lets the lock-step peers list 200 messages instead of 1000 and scales their time by 5
(marked "~" and "extrapolated"); zarvo-bench always lists 1000.
"""

import argparse
import base64
import os
import random
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PY = "/usr/bin/python3"
DOVECOT = os.path.join(ROOT, "tests/servers/dovecot/dovecot_fixture.py")
SMTPD = os.path.join(ROOT, "tests/servers/smtp/smtp_fixture.py")
PROXY = os.path.join(ROOT, "bench/delay_proxy.py")
PEERS = os.path.join(ROOT, "bench/peers.py")

MESSAGES = 1000
QUICK_MESSAGES = 200
MiB = 1024 * 1024
OPEN_BYTES = 50 * MiB
SEND_BYTES = 100 * MiB
MEMORY_LIMIT_MIB = 64
LIST_SPEEDUP = 20
RUN_TIMEOUT = 900  # seconds; no single run may hang the script

SENDER = "demo@zarvo.example"
RECIPIENT = "ikinci@zarvo.example"


def log(text):
    print(text, flush=True)


# --- set-up -------------------------------------------------------------------------------

def ensure_packages():
    have = (shutil.which("curl") and os.path.exists("/usr/bin/time") and os.path.exists("/usr/sbin/dovecot")
            and os.path.exists("/usr/lib/dovecot/pop3") and shutil.which("cmake") and shutil.which("ninja"))
    if have and subprocess.run([PY, "-c", "import aiosmtpd"], capture_output=True).returncode == 0:
        return
    log("installing the Debian packages (scripts/install-deps.sh)")
    subprocess.run(["bash", os.path.join(ROOT, "scripts/install-deps.sh")], check=True)


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        log(f"configuring {build_dir} (RelWithDebInfo, no tests)")
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DZARVO_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build_dir, "-j2", "zarvo-bench"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bench", "zarvo-bench")


FIRST = ["Aysel", "Elvin", "Nigar", "Rəşad", "Günel", "Orxan", "Leyla", "Tural", "Sevinc", "İlkin", "Anna", "John"]
LAST = ["Məmmədova", "Əliyev", "Hüseynova", "Quliyev", "Şirinova", "Babayev", "Smith", "Keller"]
WORDS = ("salam görüş sabah layihə hesabat məktub fayl şəkil yığıncaq toplantı cədvəl qiymət "
         "meeting report invoice draft review budget schedule photos notes agenda update").split()


def encoded_word(text):
    if text.isascii():
        return text
    return "=?utf-8?B?" + base64.b64encode(text.encode()).decode() + "?="


def small_message(rng, i, when):
    name = f"{rng.choice(FIRST)} {rng.choice(LAST)}"
    user = f"user{rng.randrange(1000)}"
    subject = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 7))).capitalize()
    paragraphs = []
    for _ in range(rng.randint(1, 6)):
        paragraphs.append(" ".join(rng.choice(WORDS) for _ in range(rng.randint(20, 90))).capitalize() + ".")
    body = "\r\n\r\n".join(paragraphs) + "\r\n"
    headers = [
        "Return-Path: <%s@mail.example>" % user,
        "Received: from mx%d.mail.example (mx%d.mail.example [192.0.2.%d]) by mail.zarvo.example; %s"
        % (i % 7, i % 7, i % 250 + 1, time.strftime("%a, %d %b %Y %H:%M:%S +0400", time.gmtime(when))),
        "From: %s <%s@mail.example>" % (encoded_word(name), user),
        "To: Demo <demo@zarvo.example>",
        "Subject: %s" % encoded_word(subject + f" #{i}"),
        "Date: %s" % time.strftime("%a, %d %b %Y %H:%M:%S +0400", time.gmtime(when)),
        "Message-ID: <bench-%06d@mail.example>" % i,
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=utf-8",
        "Content-Transfer-Encoding: 8bit",
    ]
    return ("\r\n".join(headers) + "\r\n\r\n" + body).encode()


def write_base64_file(out, path):
    with open(path, "rb") as f:
        while True:
            block = f.read(57 * 1024)  # whole 76-character lines
            if not block:
                break
            encoded = base64.b64encode(block)
            out.write(b"\r\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76)) + b"\r\n")


def write_mime(path, headers, text, attachment, filename):
    """A multipart/mixed message with one text part and the file base64-encoded, written in pieces."""
    boundary = "=-bench-boundary-%d" % random.Random(len(filename)).randrange(10 ** 12)
    with open(path, "wb") as out:
        head = headers + ["MIME-Version: 1.0", f'Content-Type: multipart/mixed; boundary="{boundary}"']
        out.write(("\r\n".join(head) + "\r\n\r\n").encode())
        out.write((f"--{boundary}\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   f"Content-Transfer-Encoding: 8bit\r\n\r\n{text}\r\n").encode())
        out.write((f"--{boundary}\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                   f'Content-Disposition: attachment; filename="{filename}"\r\n\r\n').encode())
        write_base64_file(out, attachment)
        out.write(f"--{boundary}--\r\n".encode())


def random_file(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, MiB)
            f.write(rng.randbytes(n))
            left -= n


def read_account(d):
    with open(os.path.join(d, "account")) as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


# --- round trip -----------------------------------------------------------------------------

def ping_pong(port, command, replies=5):
    """Median time of a one-line command and its reply, after the greeting."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        f = s.makefile("rb")
        f.readline()  # greeting
        times = []
        for _ in range(replies):
            start = time.perf_counter()
            s.sendall(command + b"\r\n")
            f.readline()
            times.append(time.perf_counter() - start)
        return statistics.median(times) * 1000


class Proxy:
    def __init__(self, rtt_ms, targets, no_upgrade=False):
        self.proc = subprocess.Popen([PY, PROXY, "--rtt-ms", str(rtt_ms)] + sum((["--map", f"0={t}"] for t in targets), [])
                                     + (["--no-upgrade"] if no_upgrade else []),
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if not line or line[0] != "ready":
            self.stop()
            raise SystemExit("the delay proxy did not start")
        self.ports = {int(t): int(l) for l, t in (m.split("=") for m in line[1:])}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# --- runs -----------------------------------------------------------------------------------

class Result:
    def __init__(self, seconds, peak_kib, output, scale=1.0):
        self.seconds = seconds * scale
        self.peak_kib = peak_kib
        self.output = output
        self.extrapolated = scale != 1.0


def timed(cmd, work, stdout_path=None):
    """Runs cmd under /usr/bin/time; wall time from outside, peak memory in KiB."""
    mem = os.path.join(work, "time.out")
    out = open(stdout_path, "wb") if stdout_path else subprocess.PIPE
    try:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", mem] + cmd, stdout=out, stderr=subprocess.PIPE,
                              timeout=RUN_TIMEOUT)
        seconds = time.perf_counter() - start
    finally:
        if stdout_path:
            out.close()
    if proc.returncode != 0:
        raise SystemExit(f"failed ({proc.returncode}): {' '.join(cmd[:3])} ...\n{proc.stderr.decode(errors='replace')}")
    with open(mem) as f:
        peak = int(f.read().split()[-1])
    return seconds, peak, (proc.stdout.decode(errors="replace") if not stdout_path else "")


def fields(output):
    return dict(re.findall(r'(\w+)=("[^"]*"|\S+)', output))


def best_of(repeat, run):
    results = [run() for _ in range(repeat)]
    return min(results, key=lambda r: r.seconds)


class Bench:
    def __init__(self, args, zarvo, work, ca):
        self.args = args
        self.zarvo = zarvo
        self.work = work
        self.ca = ca  # the fixtures' test CA

    def check(self, ok, what):
        if not ok:
            raise SystemExit(f"check failed: {what}")

    def list_runs(self, pop_port, acct, peer_count):
        scale = MESSAGES / peer_count
        login, password = acct["login"], acct["password"]
        res = {}

        def zarvo():
            s, peak, out = timed([self.zarvo, "list", "--ca", self.ca, "--port", str(pop_port), "--user", login, "--pass", password,
                                  "--count", str(MESSAGES)], self.work)
            self.check(fields(out).get("rows") == str(MESSAGES), f"zarvo-bench listed {MESSAGES} rows: {out}")
            return Result(s, peak, out)

        def poplib():
            s, peak, out = timed([PY, PEERS, "poplib-list", "127.0.0.1", str(pop_port), login, password, str(peer_count)],
                                 self.work)
            self.check(fields(out).get("rows") == str(peer_count), f"poplib listed {peer_count} rows: {out}")
            return Result(s, peak, out, scale)

        def curl():
            cfg = os.path.join(self.work, "curl-list.cfg")
            with open(cfg, "w") as f:
                for n in range(1, peer_count + 1):
                    if n > 1:
                        f.write("next\n")
                    f.write(f'url = "pop3://127.0.0.1:{pop_port}/"\nuser = "{login}:{password}"\nrequest = "TOP {n} 0"\n'
                            f'next\nurl = "pop3://127.0.0.1:{pop_port}/{n}"\nuser = "{login}:{password}"\nlist-only\n')
            out_path = os.path.join(self.work, "curl-list.out")
            s, peak, _ = timed(["curl", "-sS", "-K", cfg], self.work, out_path)
            with open(out_path, "rb") as f:
                ids = len(re.findall(rb"^Message-ID: <bench-", f.read(), re.M))
            self.check(ids == peer_count, f"curl listed {peer_count} headers (got {ids})")
            return Result(s, peak, "", scale)

        res["zarvo-bench"] = best_of(self.args.repeat, zarvo)
        res["poplib"] = poplib()
        res["curl"] = curl()
        return res

    def open_runs(self, pop_port, acct, number):
        login, password = acct["login"], acct["password"]
        res = {}

        def zarvo():
            s, peak, out = timed([self.zarvo, "open", str(number), "--ca", self.ca, "--port", str(pop_port), "--user", login,
                                  "--pass", password], self.work)
            self.check(fields(out).get("attached_bytes") == str(OPEN_BYTES), f"zarvo-bench opened the attachment: {out}")
            return Result(s, peak, out)

        def poplib():
            outdir = tempfile.mkdtemp(dir=self.work)
            s, peak, out = timed([PY, PEERS, "poplib-open", "127.0.0.1", str(pop_port), login, password, str(number),
                                  outdir], self.work)
            shutil.rmtree(outdir)
            self.check(fields(out).get("attached_bytes") == str(OPEN_BYTES), f"poplib opened the attachment: {out}")
            return Result(s, peak, out)

        def curl():
            path = os.path.join(self.work, "curl-open.eml")
            s, peak, _ = timed(["curl", "-sS", "-u", f"{login}:{password}", "-o", path,
                                f"pop3://127.0.0.1:{pop_port}/{number}"], self.work)
            size = os.path.getsize(path)
            os.remove(path)
            self.check(size > OPEN_BYTES * 4 // 3, f"curl fetched the whole message ({size} bytes)")
            return Result(s, peak, "")

        res["zarvo-bench"] = best_of(self.args.repeat, zarvo)
        res["poplib+email"] = best_of(self.args.repeat, poplib)
        res["curl"] = best_of(self.args.repeat, curl)
        return res

    def send_runs(self, smtp_port, smtp_dir, acct, payload, mime):
        login, password = acct["login"], acct["password"]
        spool = os.path.join(smtp_dir, "spool")
        res = {}

        def arrived():
            names = [n for n in os.listdir(spool) if n.endswith(".eml")] if os.path.isdir(spool) else []
            sizes = [os.path.getsize(os.path.join(spool, n)) for n in names]
            subprocess.run([PY, SMTPD, "clear", "--dir", smtp_dir], check=True)
            return sizes

        def send(name, cmd):
            arrived()
            s, peak, out = timed(cmd, self.work)
            sizes = arrived()
            self.check(len(sizes) == 1 and sizes[0] > SEND_BYTES * 4 // 3, f"{name}'s message arrived whole ({sizes})")
            return Result(s, peak, out)

        runs = {
            "zarvo-bench": lambda: send("zarvo-bench", [
                self.zarvo, "send", "--ca", self.ca, "--file", payload, "--from", SENDER, "--to", RECIPIENT, "--port", str(smtp_port),
                "--user", login, "--pass", password]),
            "curl": lambda: send("curl", [
                "curl", "-sS", f"smtp://127.0.0.1:{smtp_port}", "-u", f"{login}:{password}", "--login-options",
                "AUTH=LOGIN", "--mail-from", SENDER, "--mail-rcpt", RECIPIENT, "--upload-file", mime]),
        }
        # aiosmtpd is the bottleneck and the machine is shared: the two are compared in turns,
        # best of each, so a burst of load elsewhere does not decide the comparison.
        tries = {name: [] for name in runs}
        for _ in range(max(self.args.repeat, self.args.send_repeat)):
            for name, run in runs.items():
                tries[name].append(run())
        for name, results in tries.items():
            res[name] = min(results, key=lambda r: r.seconds)
        res["smtplib"] = best_of(self.args.repeat, lambda: send("smtplib", [
            PY, PEERS, "smtplib-send", "127.0.0.1", str(smtp_port), login, password, SENDER, RECIPIENT, payload]))
        return res


    def tls_runs(self, acct, rtt):
        """Tick and listing in clear, over STLS and over implicit TLS, each through the proxy."""
        login, password = acct["login"], acct["password"]
        variants = [("plain", int(acct["port"]), "starttls", True, "0"),
                    ("STLS", int(acct["port"]), "required", False, "1"),
                    ("implicit TLS", int(acct["tls_port"]), "implicit", False, "1")]
        res = {}
        for name, target, mode, no_upgrade, encrypted in variants:
            proxy = Proxy(rtt, [target], no_upgrade)
            try:
                port = proxy.ports[target]
                for command, extra in (("tick", []), ("list", ["--count", str(MESSAGES)])):
                    def run():
                        s, peak, out = timed([self.zarvo, command, "--tls", mode, "--ca", self.ca, "--port", str(port),
                                              "--user", login, "--pass", password] + extra, self.work)
                        self.check(fields(out).get("encrypted") == encrypted, f"{command} {name}: encrypted={encrypted}: {out}")
                        return Result(s, peak, out)
                    res[(command, name)] = best_of(max(self.args.repeat, 3), run)
            finally:
                proxy.stop()
        return res


def print_tls_table(rtt, res):
    names = ["plain", "STLS", "implicit TLS"]
    log(f"\nzarvo-bench in clear and encrypted at {rtt:g} ms (through the proxy; best of runs, wall seconds)")
    log(f"  {'':28}" + "".join(f"{n:>14}" for n in names))
    for command, title in (("tick", "new-mail tick"), ("list", f"list {MESSAGES} headers")):
        log(f"  {title:28}" + "".join(f"{res[(command, n)].seconds:>13.3f}s" for n in names))


def fmt_seconds(r):
    return ("~" if r.extrapolated else "") + f"{r.seconds:.2f}"


def print_table(title, rows, rtt_note):
    log(f"\n{title}  ({rtt_note})")
    log(f"  {'task':<24} {'tool':<13} {'wall s':>10} {'peer / zarvo':>13} {'peak MiB':>9}")
    for task, res in rows:
        base = res["zarvo-bench"].seconds
        for i, (tool, r) in enumerate(res.items()):
            ratio = "" if tool == "zarvo-bench" else f"{r.seconds / base:.1f}x"
            log(f"  {task if i == 0 else '':<24} {tool:<13} {fmt_seconds(r):>10} {ratio:>13} {r.peak_kib / 1024:>9.1f}")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true", help=f"peers list {QUICK_MESSAGES} messages, time scaled to {MESSAGES}")
    p.add_argument("--rtt", default="0,50", help="round trips in ms, comma separated (default 0,50)")
    p.add_argument("--repeat", type=int, default=1, help="runs of each timing but the peers' listings; best is kept")
    p.add_argument("--send-repeat", type=int, default=5, help="turns of zarvo-bench and curl sending; best is kept")
    p.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    p.add_argument("--keep", action="store_true", help="keep the temporary folder")
    p.add_argument("--tls-only", action="store_true", help="only the clear vs encrypted tick and listing")
    args = p.parse_args()
    rtts = [float(x) for x in args.rtt.split(",")]

    ensure_packages()
    zarvo = build(os.path.abspath(args.build_dir))
    work = tempfile.mkdtemp(prefix="zarvo-bench-")
    pop_dir, smtp_dir = os.path.join(work, "dovecot"), os.path.join(work, "smtp")
    proxy = None
    try:
        log(f"work folder {work}")
        subprocess.run([PY, DOVECOT, "start", "--dir", pop_dir], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([PY, SMTPD, "start", "--dir", smtp_dir], check=True, stdout=subprocess.DEVNULL)
        pop, smtp = read_account(pop_dir), read_account(smtp_dir)

        log(f"generating {MESSAGES} messages, a {OPEN_BYTES // MiB} MiB attachment and a {SEND_BYTES // MiB} MiB file")
        mail = os.path.join(work, "mail")
        os.makedirs(mail)
        rng = random.Random(2024)
        files = []
        when = time.time() - MESSAGES * 3600
        for i in range(1, MESSAGES + 1):
            path = os.path.join(mail, f"{i:06d}.eml")
            with open(path, "wb") as f:
                f.write(small_message(rng, i, when + i * 3600))
            files.append(path)
        attachment = os.path.join(work, "archive.bin")
        random_file(attachment, OPEN_BYTES, 50)
        big = os.path.join(mail, "big.eml")
        write_mime(big, [f"From: {encoded_word('Aysel Məmmədova')} <{SENDER}>",
                         f"To: <{SENDER}>", "Subject: Arxiv (50 MiB)", "Date: " + time.strftime("%a, %d %b %Y %H:%M:%S +0000"),
                         "Message-ID: <bench-big@mail.example>"],
                   "Arxiv əlavədədir.", attachment, "archive.bin")
        os.remove(attachment)
        files.append(big)
        subprocess.run([PY, DOVECOT, "seed", "--dir", pop_dir] + files, check=True)
        shutil.rmtree(mail)
        big_number = MESSAGES + 1

        payload = os.path.join(work, "payload.bin")
        random_file(payload, SEND_BYTES, 100)
        mime = os.path.join(work, "payload.eml")
        write_mime(mime, [f"From: <{SENDER}>", f"To: <{RECIPIENT}>", "Subject: curl: payload.bin",
                          "Date: " + time.strftime("%a, %d %b %Y %H:%M:%S +0000"), "Message-ID: <bench-curl@mail.example>"],
                   "The file is attached.", payload, "payload.bin")

        peer_count = QUICK_MESSAGES if args.quick else MESSAGES
        bench = Bench(args, zarvo, work, pop["ca_file"])
        for rtt in rtts:
            log(f"\n== clear vs encrypted at {rtt:g} ms ...")
            print_tls_table(rtt, bench.tls_runs(pop, rtt))
        if args.tls_only:
            return 0
        summary = {}
        for rtt in rtts:
            pop_port, smtp_port = int(pop["port"]), int(smtp["port"])
            if rtt > 0:
                proxy = Proxy(rtt, [pop_port, smtp_port])
                pop_port, smtp_port = proxy.ports[pop_port], proxy.ports[smtp_port]
            measured = (ping_pong(smtp_port, b"NOOP") + ping_pong(pop_port, b"USER probe")) / 2
            if rtt > 0 and not (0.9 * rtt <= measured <= 1.3 * rtt + 2):
                raise SystemExit(f"the delay proxy gives a round trip of {measured:.1f} ms, not {rtt:g} ms")
            note = f"round trip {rtt:g} ms, measured {measured:.1f} ms by a command ping-pong"
            log(f"\n== {note}")
            log("listing headers ...")
            lists = bench.list_runs(pop_port, pop, peer_count)
            log("opening the 50 MiB message ...")
            opens = bench.open_runs(pop_port, pop, big_number)
            log("sending the 100 MiB file ...")
            sends = bench.send_runs(smtp_port, smtp_dir, smtp, payload, mime)
            print_table(f"Results at {rtt:g} ms", [(f"list {MESSAGES} headers", lists),
                                                   (f"open {OPEN_BYTES // MiB} MiB message", opens),
                                                   (f"send {SEND_BYTES // MiB} MiB attachment", sends)], note)
            if args.quick:
                log(f"  ~ extrapolated: the peer listed {QUICK_MESSAGES} messages, time scaled by {MESSAGES / QUICK_MESSAGES:g}")
            summary[rtt] = (lists, opens, sends)
            if proxy:
                proxy.stop()
                proxy = None

        log("\nTargets")
        failed = False

        def target(ok, text):
            nonlocal failed
            failed = failed or not ok
            log(f"  [{'met' if ok else 'MISSED'}] {text}")

        for rtt, (lists, opens, sends) in summary.items():
            z = lists["zarvo-bench"].seconds
            if rtt == 50:
                for peer in ("poplib", "curl"):
                    ratio = lists[peer].seconds / z
                    target(ratio >= LIST_SPEEDUP, f"list {MESSAGES} headers at {rtt:g} ms: {ratio:.0f}x faster than {peer} "
                                                  f"(at least {LIST_SPEEDUP}x)")
            zs, cs = sends["zarvo-bench"].seconds, sends["curl"].seconds
            target(zs <= cs * 1.05, f"send at {rtt:g} ms: {zs:.2f} s vs curl {cs:.2f} s (no slower; 5% noise allowed)")
            peak = sends["zarvo-bench"].peak_kib / 1024
            target(peak < MEMORY_LIMIT_MIB, f"send at {rtt:g} ms: peak {peak:.1f} MiB (under {MEMORY_LIMIT_MIB})")
            peak = opens["zarvo-bench"].peak_kib / 1024
            target(peak < MEMORY_LIMIT_MIB, f"open at {rtt:g} ms: peak {peak:.1f} MiB (under {MEMORY_LIMIT_MIB})")
        return 1 if failed else 0
    finally:
        if proxy:
            proxy.stop()
        subprocess.run([PY, SMTPD, "stop", "--dir", smtp_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([PY, DOVECOT, "stop", "--dir", pop_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        runtime = os.path.join(pop_dir, "runtime-path")
        if os.path.exists(runtime):
            with open(runtime) as f:
                shutil.rmtree(f.read().strip(), ignore_errors=True)
        if args.keep:
            log(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
