"""Seeing and doing in an end-to-end run: the program's state through its probe (probe.py),
bounded waits for what a step expects, and a user's keys and clicks through xdotool (Driving, a
part of every Session)."""

import contextlib
import json
import os
import shutil
import subprocess
import time

import probe
from harness import POLL_S, PROBE_S, WAIT_S, Failed, log, run


class Driving:
    # ---- seeing -----------------------------------------------------------------------------
    #
    # What the windows show is read through the probe, and every read of the program's state is
    # a wait: under load (CI runs two tests on two busy cores) a key, a click or a tick takes the
    # program seconds to handle, and a step that read once would see the state before it.

    def state(self, timeout=PROBE_S):
        """The probe's snapshot of the windows, or None when the program has ended or does not
        answer within timeout seconds."""
        deadline = time.time() + timeout
        while True:
            try:
                return probe.snapshot(self.probe, max(0.5, deadline - time.time()))
            except (OSError, ValueError):
                if time.time() >= deadline or self.app is None or self.app.poll() is not None:
                    return None
                time.sleep(0.1)

    def window(self, cls, st=None):
        st = st if st is not None else self.state()
        return (st or {}).get("windows", {}).get(cls)

    def widget(self, cls, name, st=None):
        w = self.window(cls, st)
        return (w or {}).get("widgets", {}).get(name)

    def text(self, cls, name, st=None):
        return (self.widget(cls, name, st) or {}).get("text")

    def where(self):
        """Where the program stands, for a failure's text: active window, focus, windows shown."""
        if self.app is not None and self.app.poll() is not None:
            return f"the program has ended (exit code {self.app.returncode})"
        st = self.state(timeout=5)
        if st is None:
            return "the program does not answer the probe"
        shown = sorted(c for c, w in st.get("windows", {}).items() if w.get("visible"))
        boxes = [b.get("text") for b in st.get("errorBoxes", [])]
        return (f"active window {st.get('activeWindow')!r}, focus on {st.get('focus')!r}, windows shown {shown}"
                + (f", error boxes {boxes}" if boxes else ""))

    def wait_for(self, what, predicate, timeout=WAIT_S, seen=None, may_end=False, meanwhile=None):
        """Waits until predicate() gives a true value, and returns that value.

        what       the state awaited, as the failure names it: "the compose window".
        timeout    the bound in seconds; past it the step fails, saying what it waited for and
                   what it saw last: seen() when given, else where the program stands.
        may_end    the program may end meanwhile; else its end fails the wait at once.
        meanwhile  called between looks (the soak closes error boxes there).
        A predicate that raises KeyError, TypeError or IndexError (a window, widget or row not
        there yet, or a probe that did not answer) has not come true yet.
        """
        deadline = time.time() + timeout
        error = None
        while True:
            if not may_end and self.app is not None and self.app.poll() is not None:
                raise Failed(f"the program ended (exit code {self.app.returncode}) while waiting for {what}")
            try:
                result, error = predicate(), None
            except (KeyError, TypeError, IndexError) as e:
                result, error = None, e
            if result:
                return result
            if time.time() >= deadline:
                break
            if meanwhile:
                meanwhile()
            time.sleep(POLL_S)
        found = seen() if seen else "seen " + (f"{error!r}; " if error else "") + self.where()
        raise Failed(f"waited {timeout:g} s for {what}: {found}")

    # The older name; the roads call wait_for.
    wait = wait_for

    def expect_soon(self, what, get, wanted, timeout=WAIT_S, may_end=False):
        """Waits until get() == wanted, get reading the program's state (a field's text, a row);
        the failure says "what: expected <wanted>, found <what get() gave last>"."""
        last = []

        def matches():
            last[:] = [get()]
            return last[0] == wanted

        def seen():
            return f"expected {wanted!r}, found {last[0]!r}" if last else f"expected {wanted!r}; seen {self.where()}"
        self.wait_for(what, matches, timeout, seen=seen, may_end=may_end)

    def holds(self, what, predicate, until, timeout=WAIT_S, seen=None):
        """Checks that predicate() stays true until until() is, or for until seconds when it is a
        number: a state that must last, such as one error box while more ticks fail. Fails at the
        first look where it is not so, or when until does not come within timeout seconds. A
        look that raises KeyError, TypeError or IndexError (no answer) is not counted."""
        if not callable(until):
            end = time.time() + until
            until, timeout = (lambda: time.time() >= end), until + timeout
        deadline = time.time() + timeout
        while True:
            try:
                kept, done = predicate(), until()
            except (KeyError, TypeError, IndexError):
                kept, done = True, False  # not seen this time (the probe did not answer): look again
            if not kept:
                raise Failed(f"{what}: no longer so; seen {seen() if seen else self.where()}")
            if done:
                return
            if time.time() >= deadline:
                raise Failed(f"{what}: the end of the check did not come within {timeout:g} s")
            time.sleep(POLL_S)

    def expect(self, what, actual, wanted):
        """For what no longer changes: files the program left, a process's exit code."""
        if actual != wanted:
            raise Failed(f"{what}: expected {wanted!r}, found {actual!r}")

    def shot(self, name):
        self.shots += 1
        path = os.path.join(self.out, f"{self.shots:02d}-{name}.png")
        r = subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, text=True)
        if r.returncode != 0:
            log(f"  (screenshot {name} failed: {r.stderr.strip()})")

    # ---- doing ------------------------------------------------------------------------------
    #
    # Keys and clicks go out as a user's would and return at once; the step then waits for what
    # they bring (a focus, a text, a window).

    def xdo(self, *args):
        return run(["xdotool", *args], env=self.env)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", "--delay", "80", *keys)

    def type(self, text):
        """Types text where the keyboard focus is, a line break as the Return key."""
        for i, line in enumerate(text.split("\n")):
            if i:
                self.key("Return")
            if line:
                self.xdo("type", "--clearmodifiers", "--delay", "40", line)

    def type_into(self, cls, name, text):
        """Types text into the field name of window cls, which must hold the keyboard focus, and
        waits until the field holds the text (it was empty)."""
        self.focus_is(cls, name)
        self.type(text)
        self.expect_soon(f"the text typed into {name}", lambda: self.text(cls, name), text)

    def click(self, rect, button=1):
        x, y, w, h = rect
        self.xdo("mousemove", "--sync", str(x + w // 2), str(y + h // 2))
        self.xdo("click", str(button))

    def click_widget(self, cls, name):
        w = self.wait_for(f"{name} of {cls} to be shown",
                          lambda: (lambda x: x if x and x["visible"] else None)(self.widget(cls, name)))
        self.click(w["rect"])

    def activate(self, cls):
        """Brings the program's window of class cls to the front with the keyboard focus, as the
        window manager does on a click, and waits until the program knows it; returns its X
        window id."""
        w = self.wait_for(f"the {cls} window to be shown",
                          lambda: (lambda w: w if w and w["visible"] and w["xid"] != "0" else None)(self.window(cls)))
        # The window manager may pass over a request that comes while it is busy: ask again.
        for attempt in range(3):
            subprocess.run(["xdotool", "windowactivate", w["xid"]], env=self.env, capture_output=True, timeout=30)
            try:
                self.wait_for(f'"{w["title"]}" to become the active window',
                              lambda: (self.window(cls) or {}).get("active"), WAIT_S / 3)
                return w["xid"]
            except Failed:
                if attempt == 2:
                    raise

    def do(self, **command):
        """One act through the probe's action socket, for what the test does not mean to check
        as a user's keys and clicks."""
        answer = probe.act(self.probe, command)
        if answer != "ok":
            raise Failed(f"the probe refused {command}: {answer}")

    def activate_box(self, xid):
        """Brings the error box with X window id xid to the front and waits until it has the
        keyboard, so that a key reaches it and not the window beneath."""
        self.xdo("windowactivate", str(xid))
        self.wait_for("the error box to become the active window",
                      lambda: next((b for b in self.state()["errorBoxes"] if b["xid"] == str(xid)), {}).get("active"))

    def focus_is(self, cls, name, timeout=WAIT_S):
        """Waits until the keyboard focus is on name in the active window cls."""
        self.expect_soon("the keyboard focus", lambda: (lambda st: (st["activeWindow"], st["focus"]))(self.state()),
                         (cls, name), timeout)

    @contextlib.contextmanager
    def step(self, name):
        self.step_name = name
        log(f"STEP {name}")
        t = time.time()
        try:
            yield
        except Failed as e:
            raise Failed(f'step "{name}" failed: {e}') from None
        log(f"  ok ({time.time() - t:.1f} s)")

    def record_failure(self):
        self.shot(f"FAILED-{self.step_name.replace(' ', '-')}")
        st = self.state(timeout=5)
        with open(os.path.join(self.out, "state-at-failure.json"), "w") as f:
            json.dump(st, f, ensure_ascii=False, indent=1)
        if getattr(self, "dbus_record", None) and os.path.exists(self.dbus_record):
            shutil.copy(self.dbus_record, self.out)
        for name in ("xvfb.log", "icewm.log", "mutter.log", "dbus.log", "sni_desktop.log"):
            src = os.path.join(self.work, name)
            if os.path.exists(src):
                shutil.copy(src, self.out)
        for d, name in ((getattr(self, "smtp_dir", None), "log"), (getattr(self, "dovecot_dir", None), "log/dovecot.log"),
                        (getattr(self, "portal_dir", None), "requests.jsonl")):
            if d and os.path.exists(os.path.join(d, name)):
                shutil.copy(os.path.join(d, name), os.path.join(self.out, os.path.basename(d) + ".log"))
