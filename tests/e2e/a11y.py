#!/usr/bin/python3
"""What a screen reader finds in ZARVO! Live: the accessibility tree of every window.

    a11y.py tree --program P --assets A --mailbox M --artifacts OUT
    a11y.py keys --program P --assets A --mailbox M --artifacts OUT
    a11y.py dump --pid N          (under the test's AT-SPI bus: prints the program's tree as JSON)
    a11y.py focused --pid N       (under the test's AT-SPI bus: prints what tells it is focused)
    a11y.py keylisten --events FILE (under the test's AT-SPI bus: the screen reader's key listener,
                                   which writes each key it saw)
    a11y.py listen --events FILE  (under the test's AT-SPI bus: writes the events readers speak from:
                                   state, text, name and description changes, announcements and
                                   window activation, each with its source's role)

tree: the e2e desktop (Xvfb, IceWM, the test's Dovecot and SMTP server) plus a private D-Bus
session with the AT-SPI bus on it; the program runs with Qt's accessibility bridge on, and a
screen reader's stand-in listens to the keys as Orca does (the registry hands it each key before
the program may take it, and it answers after a moment's work), so that Qt's bridge holds the
key presses as it does for Orca. Every
window is opened in turn and its tree walked with pyatspi. Each tree node is matched to the
widget the probe reports at the same place on screen, and the walk is held against WINDOWS:
the window's role and, per control, its role and its name. Apart from that table, any control a
person can act on (a field, a list, a button, a box) that is shown with an empty name fails the
run, and so does a button without an action. The table of what was found goes to OUT/a11y.txt
and the raw trees to OUT/<window>.json.

keys: the program by the keyboard alone, without one mouse event, on the same desktop (the Menu
key and Shift+F10 open each list's menu, Enter presses a picture button, the password and the
search words are typed fast with Enter right after them, and the screen reader's stand-in saw
each of their keys in its turn): a wrong
password (its red text is announced as a notification and describes the password field, to
which "OK" sends the focus back), sign in (the new-mail report is announced after the focus has
moved to the contact list; once Tab has left the list none of its rows tells it is focused), F2
(the reader's status is announced), Enter opens the first message (which is said), Down and
Enter open another, Tab to its files and Ctrl+S saves them, Shift+Tab back to the messages (the current row's focus is said)
and Ctrl+Del deletes it (announced), Esc asks with
the focus on the safe "Yox", which closes (the question not announced again); F5, write and send (the
result is announced and the focused "OK" carries it), Esc, and F5 again opens on the first
field; Ctrl+F sends a file to the chosen contact (announced); Ctrl+U adds a contact; Ctrl+P sets
the profile picture; Tab to the search field and Enter searches; Alt+F4.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from e2e import Failed, log  # noqa: E402

HERE = os.path.abspath(__file__)

# Roles of controls a person acts on: each must carry a name.
INTERACTIVE = {"push button", "toggle button", "check box", "radio button", "combo box", "text", "password text",
               "entry", "list", "list box", "table", "tree table", "tree", "spin button", "slider", "link"}
# Lists and tables list their rows as children; their names are checked, their rows are not.
CONTAINERS_OF_ROWS = {"list", "list box", "table", "tree table", "tree"}


# ---- the walk, in a process of its own on the AT-SPI bus ---------------------------------------

def dump(pid):
    import pyatspi

    def node(acc, depth):
        out = {"role": acc.getRoleName(), "name": acc.name or "", "description": acc.description or ""}
        try:
            out["states"] = sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
        except Exception:
            out["states"] = []
        try:
            action = acc.queryAction()
            out["actions"] = [action.getName(i) for i in range(action.nActions)]
        except NotImplementedError:
            out["actions"] = []
        try:
            x, y, w, h = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            out["rect"] = [x, y, w, h]
        except NotImplementedError:
            out["rect"] = None
        try:
            out["text"] = acc.queryText().getText(0, -1)
        except NotImplementedError:
            pass
        children = []
        limit = 12 if out["role"] in CONTAINERS_OF_ROWS else 200
        if depth < 30:
            for i in range(min(acc.childCount, limit)):
                child = acc.getChildAtIndex(i)
                if child is not None:
                    children.append(node(child, depth + 1))
        out["children"] = children
        out["childCount"] = acc.childCount
        return out

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                print(json.dumps(node(app, 0), ensure_ascii=False))
                return 0
        except Exception:
            continue
    print("null")
    return 0


def focused(pid):
    """Prints what in the program tells a screen reader it has the focus, with the list it is a
    row of, as JSON: every row of every list is asked."""
    import pyatspi

    out = []

    def walk(acc, within, depth):
        try:
            if acc.getState().contains(pyatspi.STATE_FOCUSED):
                out.append({"role": acc.getRoleName(), "name": acc.name or "", "in": within})
        except Exception:
            return
        role = acc.getRoleName()
        inner = acc.name or "" if role in CONTAINERS_OF_ROWS else within
        if depth < 30:
            for i in range(acc.childCount):
                child = acc.getChildAtIndex(i)
                if child is not None:
                    walk(child, inner, depth + 1)

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                walk(app, None, 0)
                break
        except Exception:
            continue
    print(json.dumps(out, ensure_ascii=False))
    return 0


def keys_listener(path):
    """A screen reader's key listener: the registry hands it every key before the program may
    take it, and it answers after a moment's work, as Orca does. Writes each key it saw."""
    import pyatspi

    def on(event):
        with open(path, "a") as f:
            f.write(json.dumps({"type": event.type, "key": event.event_string, "time": time.time()}) + "\n")
        time.sleep(0.015)
        return False

    pyatspi.Registry.registerKeystrokeListener(on, mask=pyatspi.allModifiers(), synchronous=True, preemptive=True)
    pyatspi.Registry.start()
    return 0


def listen(path):
    """Writes the program's events that a screen reader speaks from, one JSON line each."""
    import pyatspi

    def on(event):
        try:
            source = event.source
            record = {"type": event.type, "detail1": event.detail1, "role": source.getRoleName(),
                      "name": source.name or "", "description": source.description or "", "time": time.time()}
            if isinstance(event.any_data, str):
                record["data"] = event.any_data
        except Exception:
            return
        with open(path, "a") as f:
            f.write(json.dumps(record, ensure_ascii=False) + "\n")

    pyatspi.Registry.registerEventListener(on, "object:state-changed", "object:text-changed", "object:announcement",
                                           "object:property-change:accessible-name",
                                           "object:property-change:accessible-description", "window:activate")
    pyatspi.Registry.start()
    return 0


# ---- what each window must show ---------------------------------------------------------------

# window (its name in the probe) -> (AT-SPI role of the window, {object name: (role, name)}).
# A control of the window that is not listed must still pass the general rules.
WINDOWS = {
    "main-signed-out": ("Form1", "frame", {
        "Edit1": ("text", "İstifadəçi adı"),
        "Edit2": ("password text", "Parol"),
        "CheckBox1": ("check box", "Yadda saxla"),
        "Button1": ("push button", "OK"),
        "registert": ("push button", "Qeydiyyat"),
        "Edit3": ("text", "Googleda axtar"),
        "ifind": ("push button", "Axtar"),
    }),
    "main-signed-in": ("Form1", "frame", {
        "foto": ("push button", "Profil şəkli"),
        "inew": ("push button", "Məktub göndər (F5)"),
        "imail": ("push button", "Məktub qəbul et (F2)"),
        "iadduser": ("push button", "İstifadəçi əlavə et (Ctrl+U)"),
        "ihelp": ("push button", "Proqram haqda (Alt+F1)"),
        "users": ("tree", "İstifadəçilər"),
        "Edit3": ("text", "Googleda axtar"),
        "ifind": ("push button", "Axtar"),
    }),
    "reader": ("Form8", "frame", {
        "Image1": ("push button", "Reklam"),
        "mesajbox": ("tree", "Məktublar"),
        "OK": ("push button", "OK"),
        "TntMemo1": ("text", "Məktub"),
        "TntListView1": ("tree", "Gələn fayl"),
    }),
    "compose": ("Form6", "frame", {
        "Image1": ("push button", "Reklam"),
        "Edit1": ("text", "Kimə"),
        "Edit2": ("text", "CC"),
        "Edit3": ("text", "Başlıq"),
        "Memo1": ("text", "Mətn"),
        "TntButton1": ("push button", "Göndər"),
        "TntButton2": ("push button", "Çıxış"),
    }),
    "send-file": ("Form7", "frame", {
        "TntEdit1": ("text", "Fayl"),
        "fayl": ("push button", "Fayl seç"),
        "TntButton1": ("push button", "Göndər"),
    }),
    "news": ("Form5", "frame", {
        "Image1": ("push button", "Reklam"),
        "Edit1": ("text", "Başlıq"),
        "combobox": ("combo box", "Kateqoriya"),
        "Memo1": ("text", "Mətn"),
        "TntButton1": ("push button", "Göndər"),
        "TntButton2": ("push button", "Çıxış"),
    }),
    "add-contact": ("Form4", "dialog", {
        "ead": ("text", "Ad"),
        "email": ("text", "Email"),
        "country": ("combo box", "Ölkə"),
        "city": ("combo box", "Şəhər"),
        "comboage": ("combo box", "Yaş"),
        "combocins": ("combo box", "Cins"),
        "foto": ("combo box", "Şəkil"),
        "TntButton1": ("push button", "OK"),
    }),
    "profile-picture": ("Form2", "dialog", {
        "foto": ("image", "Profil şəkli"),
        "Edit1": ("text", "Şəklin faylı"),
        "fayl": ("push button", "Fayl seç"),
        "Button1": ("push button", "OK"),
    }),
    "about": ("Form3", "frame", {
        "Image1": ("image", "ZARVO! Live"),
    }),
}


# Controls whose name alone does not tell what they show: the chosen contact picture, the
# about window's words.
DESCRIBED = {"add-contact": ("foto",), "about": ("Image1",)}


class A11ySession(e2e.Session):
    def type_then_enter(self, text):
        """Types text at 20 ms a key and Enter right after it, as a fast typist does."""
        self.xdo("type", "--clearmodifiers", "--delay", "20", text)
        self.xdo("key", "--clearmodifiers", "Return")

    def start_atspi(self):
        """A private session bus with the AT-SPI bus launcher on it, as a desktop session has."""
        self.start_session_bus()
        self.procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                           env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=open(os.path.join(self.work, "atspi.log"), "w")))

        def bus_up():
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True)
            return r.returncode == 0 and "unix:" in r.stdout
        self.wait_for("the AT-SPI bus", bus_up)
        # Qt asks org.a11y.Status whether a screen reader runs; the test is one.
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.events = os.path.join(self.work, "events.jsonl")
        open(self.events, "w").close()
        self.procs.append(subprocess.Popen([e2e.PY, HERE, "listen", "--events", self.events], env=self.env,
                                           stderr=open(os.path.join(self.work, "listen.log"), "w")))
        self.heard = os.path.join(self.work, "keys.jsonl")
        open(self.heard, "w").close()
        self.procs.append(subprocess.Popen([e2e.PY, HERE, "keylisten", "--events", self.heard], env=self.env,
                                           stderr=open(os.path.join(self.work, "keylisten.log"), "w")))

    def record_failure(self):
        super().record_failure()
        if getattr(self, "events", None) and os.path.exists(self.events):
            shutil.copy(self.events, self.out)
        if getattr(self, "heard", None) and os.path.exists(self.heard):
            shutil.copy(self.heard, self.out)

    def heard_keys(self, keys):
        """The key presses among keys that the screen reader's key listener saw, in order."""
        with open(self.heard) as f:
            return [e["key"] for e in map(json.loads, f) if e["type"] == 0 and e["key"] in keys]

    def heard_in_order(self, text):
        """The screen reader saw the text's keys and then Enter, one after the other: it held
        them on their way, as Orca does, while the program acted on them. (It may lag behind
        the program: it answers each key after a moment's work.)"""
        want = list(text) + ["Return"]

        def seen():
            got = self.heard_keys(set(want))
            return any(got[i:i + len(want)] == want for i in range(len(got) - len(want) + 1))
        self.wait_for(f"the screen reader to have seen {text!r} and Enter", seen, 30,
                      seen=lambda: f"it saw {self.heard_keys(set(want))[-40:]}")

    def events_since(self, since):
        with open(self.events) as f:
            return [e for e in map(json.loads, f) if e["time"] >= since]

    def spoken(self, what, since, predicate, timeout=e2e.WAIT_S):
        """Waits for an event a screen reader speaks from: predicate(event) holds for one."""
        return self.wait_for(what, lambda: next((e for e in self.events_since(since) if predicate(e)), None), timeout)

    def announced(self, what, since, text, timeout=e2e.WAIT_S):
        """Waits for a status text to appear as a notification, which Orca speaks as it shows
        (a plain label appearing is not spoken). text is the words or a test of them."""
        fits = text if callable(text) else (lambda name: name == text)
        return self.spoken(f"{what} announced", since,
                           lambda e: e["type"] == "object:state-changed:showing" and e["detail1"] == 1
                           and e["role"] == "notification" and fits(e["name"]), timeout)

    def tree_walk(self, what):
        """The program's accessibility tree as this script's `what` command walks it."""
        r = subprocess.run([e2e.PY, HERE, what, "--pid", str(self.app.pid)], env=self.env, capture_output=True,
                           text=True, timeout=60)
        if r.returncode != 0:
            raise Failed(f"the walk of the accessibility tree failed: {r.stderr.strip()[-800:]}")
        return json.loads(r.stdout)

    def tree(self):
        return self.tree_walk("dump")

    def focused_nodes(self):
        return self.tree_walk("focused")

    def window_node(self, cls, timeout=e2e.WAIT_S):
        """The tree of the program's window of class cls, found by its place on screen."""
        def found():
            app = self.tree()
            win = self.window(cls)
            if not win or not win["visible"]:
                return None
            for child in (app or {}).get("children", []):
                # Where the probe sees it too: a window the window manager still moves is asked
                # again.
                if child.get("rect") and "showing" in child["states"] and child["name"] == win["title"] \
                        and child["rect"] == win["rect"]:
                    return child, win
            return None
        return self.wait_for(f"the {cls} window in the accessibility tree", found, timeout)


def flatten(node, out, parent_showing=True):
    showing = "showing" in node["states"]
    out.append((node, parent_showing))
    if node["role"] in CONTAINERS_OF_ROWS:
        # A combo box's list is Qt's own popup, which AT-SPI clients know to skip while closed.
        for child in node["children"]:
            out.append((dict(child, row=True, in_combo=node.get("in_combo", False)), showing))
        return out
    if node["role"] == "combo box":
        node = dict(node, children=[dict(c, in_combo=True) for c in node["children"]])
    for child in node["children"]:
        flatten(child, out, showing and parent_showing)
    return out


PREFER = {"text": ("QLineEdit", "QTextEdit", "QPlainTextEdit"), "password text": ("QLineEdit",),
          "push button": ("QPushButton", "ClickImage", "QToolButton"), "check box": ("QCheckBox",),
          "combo box": ("QComboBox",), "label": ("QLabel", "ClickImage"), "image": ("QLabel", "ClickImage"),
          "tree table": ("QTreeWidget", "QTreeView"), "tree": ("QTreeWidget", "QTreeView"),
          "table": ("QTableWidget", "QTreeWidget", "QListWidget"), "list": ("QListWidget", "QListView")}


def widget_at(win, node):
    """The probe's widget at the node's place: the one of a fitting class that covers most of
    it (styles draw some controls a little inside or outside the widget)."""
    if not node.get("rect"):
        return None
    x, y, w, h = node["rect"]

    def overlap(r):
        dx = min(x + w, r[0] + r[2]) - max(x, r[0])
        dy = min(y + h, r[1] + r[3]) - max(y, r[1])
        inter = max(0, dx) * max(0, dy)
        union = w * h + r[2] * r[3] - inter
        return inter / union if union else 0

    best, score = None, 0
    for name, wd in win["widgets"].items():
        if not wd["visible"] or overlap(wd["rect"]) < 0.5:
            continue
        o = overlap(wd["rect"]) + (1 if wd["class"] in PREFER.get(node["role"], ()) else 0)
        if o > score:
            best, score = (name, wd), o
    return best


def examine(label, cls, node, win, want_role, want):
    """One window's rows for the report, and what is wrong with it."""
    rows, faults = [], []
    if node["role"] != want_role:
        faults.append(f"{label}: the window's role is {node['role']!r}, not {want_role!r}")
    seen = {}
    for n, parent_showing in flatten(node, [])[1:]:
        if n.get("row"):
            if not parent_showing and "showing" in n["states"] and not n.get("in_combo"):
                faults.append(f"{label}: a row {n['name']!r} of a list that is not shown reports itself showing")
            continue
        if "showing" not in n["states"] or not parent_showing:
            continue
        hit = widget_at(win, n)
        obj, wcls = (hit[0], hit[1]["class"]) if hit else ("?", "?")
        # A picture or text that reacts to clicks (ClickImage) acts as a button, but for those
        # the table lists as pictures.
        picture_button = wcls == "ClickImage" and want.get(obj, ("push button",))[0] == "push button"
        interactive = n["role"] in INTERACTIVE or obj in want or picture_button
        # A field's inner parts (a text field's viewport) lie where the field lies: the field's
        # own node, the outer one, is the one that counts.
        if not interactive or obj in seen:
            continue
        rows.append((label, obj, wcls, n["role"], n["name"], n["description"], ",".join(n["actions"])))
        seen[obj] = n
        if not n["name"].strip():
            faults.append(f"{label}: {obj} ({wcls}, {n['role']}) has no name")
        # A disabled button offers no action until it is enabled.
        if (n["role"] in ("push button", "toggle button") or picture_button) and "enabled" in n["states"] \
                and "Press" not in n["actions"]:
            faults.append(f"{label}: {obj} ({n['role']} {n['name']!r}) has no press action")
        if picture_button and n["role"] != "push button":
            faults.append(f"{label}: {obj} acts as a button but is a {n['role']!r}")
    for obj in DESCRIBED.get(label, ()):
        if obj in seen and not seen[obj]["description"].strip():
            faults.append(f"{label}: {obj} has no description")
    for obj, (role, name) in want.items():
        n = seen.get(obj)
        if n is None:
            faults.append(f"{label}: {obj} is not among the controls a screen reader reaches")
            continue
        if n["role"] != role:
            faults.append(f"{label}: {obj} has the role {n['role']!r}, not {role!r}")
        # Qt's AT-SPI bridge gives an editable combo box its value as the name whatever the
        # widget says, and ties the label on by "labelled by"; its field, which takes the focus
        # and which readers speak, must carry the label's name.
        if role == "combo box":
            fields = [c["name"] for c in n["children"] if c["role"] == "text"]
            if fields != [name]:
                faults.append(f"{label}: {obj}'s field is named {fields!r}, not {name!r}")
        elif n["name"] != name:
            faults.append(f"{label}: {obj} is named {n['name']!r}, not {name!r}")
    return rows, faults


def tree(s):
    report, faults = [], []

    def look(label):
        cls, role, want = WINDOWS[label]
        node, win = s.window_node(cls)
        with open(os.path.join(s.out, f"{label}.json"), "w") as f:
            json.dump({"accessible": node, "probe": win}, f, ensure_ascii=False, indent=1)
        rows, found = examine(label, cls, node, win, role, want)
        report.extend(rows)
        faults.extend(found)
        s.shot(label)

    with s.step("start with the accessibility bridge on"):
        s.app = s.start_program()
        s.activate("Form1")
        look("main-signed-out")

    with s.step("sign in"):
        e2e.sign_in(s)
        look("main-signed-in")

    for label, cls, key in (("reader", "Form8", "F2"), ("compose", "Form6", "F5"), ("news", "Form5", "ctrl+x"),
                            ("about", "Form3", "alt+F1")):
        with s.step(f"{label} ({key})"):
            s.activate("Form1")
            s.key(key)
            s.wait_for(f"the {label} window", lambda: (s.window(cls) or {}).get("visible"))
            look(label)
            s.activate(cls)
            s.key("Escape")
            # As the close box: the reader with mail listed asks first, and "Yox" closes it.
            asked = cls == "Form8" and closed_or_asked(s, cls)
            if asked:
                s.click_widget(cls, "no")
            if not closed_or_asked(s, cls, asking=False):
                faults.append(f"{label}: Esc does not close the window")
                s.run_close(cls)

    with s.step("send file (Ctrl+F on a contact)"):
        s.activate("Form1")
        row = s.widget("Form1", "users")["rows"][0]
        s.click(row["rect"])
        s.key("ctrl+f")
        s.wait_for("the send-file window", lambda: (s.window("Form7") or {}).get("visible"))
        look("send-file")
        s.run_close("Form7")

    for label, cls, key in (("add-contact", "Form4", "ctrl+u"), ("profile-picture", "Form2", "ctrl+p")):
        with s.step(f"{label} ({key})"):
            s.activate("Form1")
            s.key(key)
            s.wait_for(f"the {label} window", lambda: (s.window(cls) or {}).get("visible"))
            look(label)
            s.run_close(cls)

    with s.step("Alt+F4 ends the program"):
        s.activate("Form1")
        s.key("alt+F4")
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)

    table = format_report(report)
    with open(os.path.join(s.out, "a11y.txt"), "w") as f:
        f.write(table + "\n\n" + "\n".join(faults) + "\n")
    log(table)
    log(summary(report, faults))
    if faults:
        raise Failed(f"{len(faults)} accessibility faults:\n  " + "\n  ".join(faults))


def closed_or_asked(s, cls, asking=True):
    def done():
        return not (s.window(cls) or {}).get("visible") or (asking and (s.widget(cls, "no") or {}).get("visible"))
    try:
        return s.wait_for(f"the {cls} window to close", done)
    except Failed:
        return False


def focus_in(s, cls, name, timeout=e2e.WAIT_S):
    s.wait_for(f"the keyboard focus on {name} of {cls}",
           lambda: (lambda st: st and st.get("focus") == name and st.get("activeWindow") == cls)(s.state()), timeout)


# The lists' names as a screen reader has them.
LISTS = {"users": "İstifadəçilər", "mesajbox": "Məktublar", "TntListView1": "Gələn fayl"}


def no_cell_focused(s, lists):
    """After the focus has left them, no row of the lists tells a screen reader it is focused;
    the one control that has the focus does."""
    def settled():
        nodes = s.focused_nodes()
        cells = [n for n in nodes if n["in"] is not None]
        return (nodes, cells) if len(nodes) == 1 and not cells else None
    try:
        s.wait_for("one focused control and no focused row in " + ", ".join(lists), settled, 10)
    except Failed:
        raise Failed(f"what tells a screen reader it is focused: {s.focused_nodes()}")


def cell_focus_told(s, since, names):
    """Back in a list, its current row (one of names) is focused and a screen reader told so."""
    return s.spoken(f"the focus on a row of {names}", since,
                    lambda e: e["type"] == "object:state-changed:focused" and e["detail1"] == 1
                    and e["role"] in ("tree item", "table cell", "list item") and e["name"] in names)


def first_cells(s, cls, name):
    return [r["cells"][0] for r in s.widget(cls, name)["rows"]]


def tab_to(s, cls, name, key="Tab", most=12):
    """Tab (or Shift+Tab) until the focus is on name of cls, as a person moves through a window."""
    for _ in range(most):
        st = s.state() or {}
        if st.get("focus") == name and st.get("activeWindow") == cls:
            return
        s.key(key)
        # The screen reader holds each key a moment: the next Tab only once this one has landed.
        try:
            s.wait_for("the focus to move", lambda: (s.state() or {}).get("focus") != st.get("focus"), 3)
        except Failed:
            pass
    focus_in(s, cls, name, 2)


def list_menu(s, cls, name, items):
    """The Menu key and Shift+F10 in list name of cls each open its menu, on its first item, which
    a screen reader is told of; Esc closes it."""
    for key in ("Menu", "shift+F10"):
        focus_in(s, cls, name)
        since = time.time()
        s.key(key)
        menu = s.wait_for(f"the menu of {name} by {key}", lambda: (s.state() or {}).get("popupMenu"))
        s.expect(f"the items of the menu of {name}", [a for a in menu["items"] if a], items)
        s.spoken(f'the focus on "{items[0]}"', since,
                 lambda e: e["type"] == "object:state-changed:focused" and e["detail1"] == 1 and e["name"] == items[0])
        s.key("Escape")
        s.wait_for("the menu to close", lambda: not (s.state() or {}).get("popupMenu"))
    focus_in(s, cls, name)


def keys(s):
    """The whole program by the keyboard alone: not one mouse event."""
    expected = subjects_of_seeded(s)
    n = len(expected)
    ini = os.path.join(s.app_dir, "Zarvo.ini")
    home = os.path.join(s.work, "home")
    os.makedirs(home)
    # The attachments are saved where the save dialog starts, and the search goes to a
    # "browser" that writes down what it was given.
    s.env["HOME"] = home
    opened = os.path.join(s.work, "opened.txt")
    browser = os.path.join(s.work, "browser")
    with open(browser, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> {opened}\n')
    os.chmod(browser, 0o755)
    s.env["BROWSER"] = browser
    s.env["DEFAULT_BROWSER"] = browser

    with s.step("start: the focus is in the user name"):
        s.app = s.start_program()
        s.activate("Form1")
        focus_in(s, "Form1", "Edit1")

    failed = "Qoşulma Alınmadı! Yenidən yoxlayın."
    with s.step("a wrong password: the red text is announced, the password field tells it"):
        since = time.time()
        s.type(e2e.USER)
        s.key("Tab")
        focus_in(s, "Form1", "Edit2")
        s.type("not-the-password")
        s.key("Return")
        s.announced(f'"{failed}"', since, failed, 30)
        s.spoken("the password field described by the error", since,
                 lambda e: e["type"] == "object:property-change:accessible-description"
                 and e["role"] == "password text" and e["description"] == failed)
        s.shot("keys-login-failed")

    with s.step('a wrong password sent by "OK": the focus goes back to the password field'):
        s.key("Tab")
        s.key("Tab")
        focus_in(s, "Form1", "Button1")
        since = time.time()
        s.key("space")
        s.spoken("the focus on the password field, which names the error", since,
                 lambda e: e["type"] == "object:state-changed:focused" and e["detail1"] == 1
                 and e["role"] == "password text" and e["name"] == "Parol" and e["description"] == failed, 30)

    with s.step("sign in by the keys"):
        focus_in(s, "Form1", "Edit2")
        s.key("Tab")
        focus_in(s, "Form1", "CheckBox1")
        s.key("space")
        s.key("shift+Tab")
        focus_in(s, "Form1", "Edit2")
        s.key("ctrl+a")
        since = time.time()
        # Typed fast and Enter at once, while the accessibility bridge holds each key until the
        # screen reader's stand-in has seen it: the program must sign in with the whole password.
        s.type_then_enter(e2e.PASSWORD)
        s.wait_for("the signed-in layout", lambda: s.widget("Form1", "pname")["visible"], e2e.NET_S)
        s.heard_in_order(e2e.PASSWORD)
        report = s.announced("the new-mail report", since, f"Sizin {n} yeni mailiniz var!")
        focus_in(s, "Form1", "users", 10)
        # Orca breaks off what it says for a new focus: the report must come after it.
        focused = s.spoken("the focus on the contact list", since,
                           lambda e: e["type"] == "object:state-changed:focused" and e["detail1"] == 1
                           and e["name"] == "İstifadəçilər")
        if report["time"] < focused["time"]:
            raise Failed("the new-mail report came before the focus moved to the contact list, which cuts it short")
        s.expect("address", s.text("Form1", "pname"), e2e.ADDRESS)
        # Typed, and written back scrambled at sign-in: a screen reader gets bullets only.
        told = [e for e in s.events_since(0)
                if e["type"].startswith("object:text-changed") and e["role"] == "password text"]
        if not told:
            raise Failed("the password field told a screen reader nothing of its typing")
        leaked = [e["data"] for e in told if e.get("data", "").strip("\u25cf")]
        if leaked:
            raise Failed(f"the password field told a screen reader its text: {len(leaked)} events")
        s.shot("keys-signed-in")

    with s.step("the Menu key and Shift+F10 open the contact list's menu"):
        list_menu(s, "Form1", "users", ["Mail göndər", "Fayl göndər", "Sil"])

    with s.step("Enter on a picture button presses it: the about window"):
        tab_to(s, "Form1", "ihelp", "shift+Tab")
        no_cell_focused(s, ["users"])
        s.key("Return")
        s.wait_for("the about window", lambda: (s.window("Form3") or {}).get("visible"))
        s.activate("Form3")
        s.key("Escape")
        s.wait_for("the about window closed", lambda: not (s.window("Form3") or {}).get("visible"))
        s.activate("Form1")

    with s.step("F2 opens the reader and its status is announced"):
        since = time.time()
        s.key("F2")
        s.wait_for(f"the reader to list {n} messages",
                   lambda: (s.window("Form8") or {}).get("visible") and len(s.widget("Form8", "mesajbox")["rows"]) == n, e2e.NET_S)
        s.announced("the reader's status", since, "Məktubar Qəbul Olundu!!!")
        s.activate("Form8")
        tab_to(s, "Form8", "mesajbox")

    with s.step("right after the listing Enter opens the first message, and says which"):
        since = time.time()
        s.key("Return")
        s.wait_for("the first message's subject", lambda: s.text("Form8", "Label3") == expected[0], e2e.NET_S)
        s.announced("the opened message", since, lambda name: name.startswith("Kimdən: ") and expected[0] in name)
        focus_in(s, "Form8", "mesajbox")

    with s.step("the Menu key and Shift+F10 open the message list's menu"):
        list_menu(s, "Form8", "mesajbox", ["Mətubu sil", "Hamısını sil"])

    index = next(i for i, subject in enumerate(expected) if "hesabat" in subject)
    with s.step("Down to the message with files, Enter opens it"):
        s.key("Home")
        for _ in range(index):
            s.key("Down")
        s.wait_for("the row chosen", lambda: s.widget("Form8", "mesajbox")["rows"][index]["selected"])
        s.key("Return")
        s.wait_for("the opened message's subject", lambda: s.text("Form8", "Label3") == expected[index], e2e.NET_S)
        if "Mart ayının hesabatını" not in (s.text("Form8", "TntMemo1") or ""):
            raise Failed("the body does not show the message's text")
        s.shot("keys-reader-message")

    with s.step("Tab to the files, Ctrl+S saves both"):
        since = time.time()
        tab_to(s, "Form8", "TntListView1")
        cell_focus_told(s, since, first_cells(s, "Form8", "TntListView1"))
        # The message list keeps its current row, which no longer tells it is focused.
        focus_in(s, "Form8", "TntListView1")
        s.wait_for("only the file list's rows focused", lambda: all(
            n["in"] in (None, LISTS["TntListView1"]) for n in s.focused_nodes()))
        list_menu(s, "Form8", "TntListView1", ["Yaddaşda saxla"])
        s.key("ctrl+s")
        for name in ("hesabat-mart.csv", "görüş-planı.txt"):
            s.wait_for(f'the save dialog for "{name}"', lambda: (s.state() or {}).get("activeWindow") not in ("Form8", None))
            time.sleep(0.5)
            s.key("Return")
            s.wait_for(f'"{name}" saved in the home folder', lambda: os.path.isfile(os.path.join(home, name)), e2e.NET_S)
        s.wait_for("the reader back in front", lambda: (s.state() or {}).get("activeWindow") == "Form8")

    with s.step("Ctrl+Del deletes the message"):
        since = time.time()
        tab_to(s, "Form8", "mesajbox", "shift+Tab")
        cell_focus_told(s, since, [first_cells(s, "Form8", "mesajbox")[index]])
        s.wait_for("the file list's rows no longer focused", lambda: all(
            n["in"] in (None, LISTS["mesajbox"]) for n in s.focused_nodes()))
        since = time.time()
        s.key("ctrl+Delete")
        s.wait_for(f"{n - 1} messages left", lambda: len(s.widget("Form8", "mesajbox")["rows"]) == n - 1)
        following = min(index, n - 2)
        s.wait_for("the row after the deleted one chosen",
                   lambda: s.widget("Form8", "mesajbox")["rows"][following]["selected"])
        s.expect("status", s.text("Form8", "TntLabel5"), "Məktub(lar) Serverdən Silindi")
        s.announced("the deletion", since, "Məktub(lar) Serverdən Silindi")

    with s.step('Esc asks, the focus is on the safe "Yox", which closes'):
        s.key("Escape")
        s.wait_for("the close question", lambda: (s.widget("Form8", "no") or {}).get("visible"))
        focus_in(s, "Form8", "no")
        s.key("shift+Tab")
        focus_in(s, "Form8", "yes")
        s.key("Tab")
        focus_in(s, "Form8", "no")
        answered = time.time()
        s.key("space")
        s.wait_for("the reader closed", lambda: not s.window("Form8")["visible"])
        time.sleep(1)  # what the closing raised has reached the listener
        asked_again = [e for e in s.events_since(answered) if e["role"] == "notification"
                       and e["name"] == "Məktub(lar) Serverdən Silinsin?" and e["detail1"] == 1]
        if asked_again:
            raise Failed(f'the answered question is announced again as the reader closes: {asked_again}')

    subject = "Klaviaturadan salam"
    with s.step("F5, write and send a mail; the result is announced"):
        s.activate("Form1")
        s.key("F5")
        s.wait_for("the compose window", lambda: (s.window("Form6") or {}).get("visible"))
        s.activate("Form6")
        focus_in(s, "Form6", "Edit1")
        s.type(e2e.ADDRESS)
        s.key("Tab")
        s.key("Tab")
        focus_in(s, "Form6", "Edit3")
        s.type_into("Form6", "Edit3", subject)
        s.key("Tab")
        focus_in(s, "Form6", "Memo1")
        s.type_into("Form6", "Memo1", "Siçansız yazıldı.")
        s.key("Tab")
        focus_in(s, "Form6", "TntButton1")
        since = time.time()
        s.key("Return")
        s.announced('"Məktub Göndərildi"', since, "Məktub Göndərildi", e2e.NET_S)
        s.spoken('the focus on "OK", which carries the result', since,
                 lambda e: e["type"] == "object:state-changed:focused" and e["detail1"] == 1
                 and e["role"] == "push button" and e["name"] == "OK" and e["description"] == "Məktub Göndərildi")
        s.wait_for("the SMTP server to take the mail", lambda: any(
            m["rcpt_tos"] == [e2e.ADDRESS] for m in e2e.spool_messages(s.smtp_dir)), e2e.NET_S)
        focus_in(s, "Form6", "Button1")
        s.key("Return")
        s.wait_for("the result panel hidden", lambda: not s.widget("Form6", "TntPanel2")["visible"])
        s.key("Escape")
        s.wait_for("the compose window closed", lambda: not s.window("Form6")["visible"])

    with s.step("F5 again: the window opens on its first field"):
        s.activate("Form1")
        s.key("F5")
        s.wait_for("the compose window", lambda: (s.window("Form6") or {}).get("visible"))
        s.activate("Form6")
        focus_in(s, "Form6", "Edit1")
        s.key("Escape")
        s.wait_for("the compose window closed", lambda: not s.window("Form6")["visible"])

    path = os.path.join(s.app_dir, "pics", "avatar.png")
    with s.step("Ctrl+F sends a file to the chosen contact"):
        s.activate("Form1")
        since = time.time()
        tab_to(s, "Form1", "users")
        cell_focus_told(s, since, first_cells(s, "Form1", "users"))
        s.key("Down")
        s.wait_for("a contact chosen", lambda: any(r["selected"] for r in s.widget("Form1", "users")["rows"]))
        before = len(e2e.spool_messages(s.smtp_dir))
        s.key("ctrl+f")
        s.wait_for("the send-file window", lambda: (s.window("Form7") or {}).get("visible"))
        s.activate("Form7")
        focus_in(s, "Form7", "TntEdit1")
        s.type(path)
        since = time.time()
        s.key("Return")
        s.announced("the send-file result", since, "Fayl Göndərildi", e2e.NET_S)
        s.wait_for("the file sent", lambda: len(e2e.spool_messages(s.smtp_dir)) == before + 1, e2e.NET_S)
        s.key("Escape")
        s.wait_for("the send-file window closed", lambda: not s.window("Form7")["visible"])

    with s.step("Ctrl+U adds a contact"):
        s.activate("Form1")
        s.key("ctrl+u")
        s.wait_for("the add-contact dialog", lambda: (s.window("Form4") or {}).get("visible"))
        s.activate("Form4")
        focus_in(s, "Form4", "ead")
        s.type("Nigar")
        s.key("Tab")
        s.type("nigar")
        s.key("Return")
        s.wait_for("the new contact listed", lambda: "Nigar" in [r["cells"][0] for r in s.widget("Form1", "users")["rows"]], e2e.NET_S)
        if (s.window("Form4") or {}).get("visible"):
            s.activate("Form4")
            s.key("Escape")
        s.wait_for("the dialog closed", lambda: not s.window("Form4")["visible"])

    with s.step("Ctrl+P sets the profile picture"):
        s.activate("Form1")
        s.key("ctrl+p")
        s.wait_for("the profile picture dialog", lambda: (s.window("Form2") or {}).get("visible"))
        s.activate("Form2")
        focus_in(s, "Form2", "Edit1")
        s.type(path)
        tab_to(s, "Form2", "Button1")
        s.key("space")
        s.wait_for("the dialog closed", lambda: not s.window("Form2")["visible"])
        s.expect('stored "Foto"', e2e.ini_value(ini, "Foto"), path)

    with s.step("Tab to the search field, Enter searches"):
        s.activate("Form1")
        tab_to(s, "Form1", "Edit3")
        s.type_then_enter("zarvo klaviatura")
        s.wait_for("the search opened", lambda: os.path.isfile(opened) and "zarvo%20klaviatura" in open(opened).read(), e2e.NET_S)
        s.heard_in_order("zarvoklaviatura")
        s.shot("keys-searched")

    with s.step("Alt+F4 ends the program"):
        s.key("alt+F4")
        s.wait_for("the program to end", lambda: s.app.poll() is not None, may_end=True)
        s.expect("exit code", s.app.returncode, 0)


def subjects_of_seeded(s):
    return e2e.subjects_of(s.seeded)


def run_close(s, cls):
    wid = s.window(cls)["xid"]
    e2e.run(["wmctrl", "-i", "-c", wid], env=s.env)
    if cls == "Form8":
        # The reader asks first whether to delete the listed mail: "Yox" closes it.
        s.wait_for('the close question', lambda: (s.widget(cls, "no") or {}).get("visible"))
        s.click_widget(cls, "no")
    s.wait_for(f"the {cls} window to close", lambda: not (s.window(cls) or {}).get("visible"))


A11ySession.run_close = run_close


def format_report(rows):
    head = ("window", "control", "class", "role", "name", "description", "actions")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    return "\n".join("  ".join(str(c).ljust(w) for c, w in zip(r, widths)) for r in [head] + rows)


def summary(rows, faults):
    out = ["window: controls, without a name, pictures acting as buttons that are no button, faults"]
    for label in WINDOWS:
        mine = [r for r in rows if r[0] == label]
        out.append(f"  {label}: {len(mine)}, {sum(1 for r in mine if not r[4].strip())}, "
                   f"{sum(1 for r in mine if r[2] == 'ClickImage' and (r[3] != 'push button' or 'Press' not in r[6]))}, "
                   f"{sum(1 for f in faults if f.startswith(label + ':'))}")
    return "\n".join(out)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("scenario", choices=["tree", "keys", "dump", "focused", "listen", "keylisten"])
    p.add_argument("--pid", type=int)
    p.add_argument("--events")
    p.add_argument("--program")
    p.add_argument("--assets")
    p.add_argument("--mailbox")
    p.add_argument("--artifacts")
    args = p.parse_args()
    if args.scenario == "dump":
        return dump(args.pid)
    if args.scenario == "focused":
        return focused(args.pid)
    if args.scenario == "keylisten":
        return keys_listener(args.events)
    if args.scenario == "listen":
        return listen(args.events)

    refused = e2e.cannot_run(("Xvfb", "icewm", "xdotool", "wmctrl", "xprop", "import", "dbus-daemon", "dbus-send",
                              "/usr/libexec/at-spi-bus-launcher"))
    if refused is not None:
        return refused
    s = A11ySession(args)

    def steps():
        s.start_display(True)
        s.start_atspi()
        s.start_servers(args.mailbox)
        s.install()
        if args.scenario == "tree":
            tree(s)
        else:
            keys(s)
    return e2e.run_session(s, steps)


if __name__ == "__main__":
    sys.exit(main())
