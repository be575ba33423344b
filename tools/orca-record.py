#!/usr/bin/python3
"""What Orca says while a person uses ZARVO! Live: a failed sign-in, the sign-in with its new-mail
report, opening the reader, a new message arriving, and a mail sent from the compose window.

    tools/orca-record.py [--build build/dev] [--out OUT]

Runs on the end-to-end desktop of tests/e2e (Xvfb, IceWM, a private AT-SPI bus, the test's
Dovecot and SMTP server, the program of the dev build's ZARVO-e2e) with Orca on that bus, drives
the program by the keyboard and prints, for each step, the words Orca sent to speech ("SPEECH
OUTPUT" lines of its debug log). No speech server is needed: Orca logs what it speaks whether or
not one answers. Orca's hang check is turned off, since on a loaded machine its start takes
longer than the ten seconds it allows itself, and it then never listens to events at all; and
its debug log is written line by line, since it buffers it and loses the tail when stopped.
Run it inside a network namespace with loopback only, as the tests are:
    unshare --net sh -c 'ip link set lo up; tools/orca-record.py'
OUT (default build/orca-record) gets orca-debug.txt, the program's log and spoken.txt.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import a11y  # noqa: E402
import e2e  # noqa: E402

# Orca started with its hang check off and its debug log written line by line (it buffers it
# and loses the tail when stopped); the rest as /usr/bin/orca does it.
ORCA = """
import sys
import orca.debug
import orca.settings
orca.settings.timeoutTime = 0
_println = orca.debug.println
def println(*args, **kwargs):
    _println(*args, **kwargs)
    if orca.debug.debugFile:
        orca.debug.debugFile.flush()
orca.debug.println = println
sys.argv = ["orca"] + sys.argv[1:]
exec(compile(open("/usr/bin/orca").read(), "/usr/bin/orca", "exec"))
"""


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=os.path.join(ROOT, "build", "dev"))
    p.add_argument("--out", default=os.path.join(ROOT, "build", "orca-record"))
    args = p.parse_args()
    program = os.path.join(args.build, "tests", "e2e", "ZARVO-e2e")
    if not os.path.isfile(program):
        sys.exit(f"no {program}: build the ZARVO-e2e target first")
    if not shutil.which("orca"):
        sys.exit("orca is not installed")
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)

    class Args:
        pass
    sargs = Args()
    sargs.program = program
    sargs.assets = os.path.join(ROOT, "assets")
    sargs.mailbox = os.path.join(ROOT, "tests", "data", "demo")
    sargs.artifacts = out
    s = a11y.A11ySession(sargs)
    debug = os.path.join(out, "orca-debug.txt")
    marks = []

    def mark(what):
        marks.append((time.time(), what))
        e2e.log(f"orca-record: {what}")

    try:
        s.start_display(True)
        s.start_atspi()
        s.start_servers(sargs.mailbox)
        s.install()
        prefs = os.path.join(s.work, "orca-prefs")
        os.makedirs(prefs)
        s.procs.append(subprocess.Popen([sys.executable, "-c", ORCA, "--replace", "-u", prefs, "--debug-file", debug],
                                        env=s.env, stdout=open(os.path.join(out, "orca.log"), "w"),
                                        stderr=subprocess.STDOUT))
        s.wait_for("Orca to start", lambda: os.path.exists(debug) and "ORCA: Startup complete" in open(debug).read(),
                   120)
        s.app = s.start_program()
        s.activate("Form1")
        a11y.focus_in(s, "Form1", "Edit1")
        time.sleep(3)

        mark("a failed sign-in (user name, Tab, a wrong password, Enter)")
        s.type(e2e.USER)
        s.key("Tab")
        s.type("yanlis")
        s.key("Return")
        s.wait_for("the red text", lambda: s.widget("Form1", "error")["visible"], e2e.NET_S)
        time.sleep(5)

        mark("signing in (the right password, Enter): the new-mail report")
        s.key("ctrl+a")
        s.type(e2e.PASSWORD)
        s.key("Return")
        s.wait_for("signed in", lambda: s.widget("Form1", "pname")["visible"], e2e.NET_S)
        time.sleep(5)

        mark("F2 opens the reader")
        n = len(s.seeded)
        s.key("F2")
        s.wait_for("the reader's list", lambda: (s.window("Form8") or {}).get("visible")
                   and len(s.widget("Form8", "mesajbox")["rows"]) == n, e2e.NET_S)
        time.sleep(5)

        mark("Esc closes the reader (its question, then Tab to \"Yox\" and Space)")
        s.key("Escape")
        s.wait_for("the close question", lambda: (s.widget("Form8", "no") or {}).get("visible"))
        time.sleep(2)
        s.key("Tab")
        s.key("space")
        s.wait_for("the reader closed", lambda: not s.window("Form8")["visible"])
        time.sleep(3)

        mark("a new message arrives: the next mail check reports it")
        subprocess.run([e2e.PY, e2e.DOVECOT, "seed", "--dir", s.dovecot_dir, s.seeded[0]], check=True,
                       stdout=subprocess.DEVNULL)
        s.wait_for("the new count", lambda: s.text("Form1", "Label2") == str(n + 1), e2e.WATCH_MS / 1000 * 3 + 30)
        time.sleep(5)

        mark("F5, a mail written and sent: the result panel")
        s.activate("Form1")
        s.key("F5")
        s.wait_for("the compose window", lambda: (s.window("Form6") or {}).get("visible"))
        s.activate("Form6")
        a11y.focus_in(s, "Form6", "Edit1")
        s.type(e2e.ADDRESS)
        s.key("Tab")
        s.key("Tab")
        s.type_into("Form6", "Edit3", "Salam")
        s.key("Tab")
        s.type_into("Form6", "Memo1", "Orca ilə")
        time.sleep(2)
        s.key("Tab")
        a11y.focus_in(s, "Form6", "TntButton1")
        time.sleep(2)
        s.key("Return")
        s.wait_for("the result panel", lambda: s.widget("Form6", "TntPanel2")["visible"], e2e.NET_S)
        time.sleep(5)
        mark("end")
    finally:
        s.cleanup()

    # The words Orca spoke after each step, read from its debug log's time stamps.
    day = time.strftime("%Y-%m-%d ")
    # A line is the words in quotes, then the voice; the echo of each key pressed (a key name
    # and a space, or one character) is left out.
    spoken = []
    for line in open(debug, errors="replace"):
        m = re.match(r"(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?\s*(?:\{.*\}|\[.*\])?\s*$",
                     line)
        if m and len(m.group(2)) > 1 and not m.group(2).endswith(" "):
            spoken.append((time.mktime(time.strptime(day + m.group(1).split(".")[0], "%Y-%m-%d %H:%M:%S"))
                           + float("0." + m.group(1).split(".")[1]), m.group(2)))
    report = []
    for i, (start, what) in enumerate(marks[:-1]):
        end = marks[i + 1][0]
        report.append(f"== {what}")
        report += [f"   {words}" for t, words in spoken if start <= t < end and words.strip()]
    text = "\n".join(report)
    with open(os.path.join(out, "spoken.txt"), "w") as f:
        f.write(text + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
