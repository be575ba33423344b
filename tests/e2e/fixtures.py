"""The servers of an end-to-end run, from the test fixtures (tests/servers) on free loopback
ports: a private Dovecot with the mailbox seeded, aiosmtpd delivering the demo account's mail to
it, and the portal's web pages, which note what the program asks of them (Servers, a part of
every Session); and the mail the SMTP server kept."""

import json
import os
import subprocess

from harness import ADDRESS, PY, ROOT, free_port, log, run

DOVECOT = os.path.join(ROOT, "tests", "servers", "dovecot", "dovecot_fixture.py")
SMTP = os.path.join(ROOT, "tests", "servers", "smtp", "smtp_fixture.py")
PORTAL = os.path.join(ROOT, "tests", "servers", "portal", "portal_fixture.py")


class Servers:
    def start_servers(self, mailbox, tls=True):
        """tls: both servers offer STLS/STARTTLS; else they speak plain text only."""
        plain = [] if tls else ["--no-tls"]
        self.dovecot_dir = os.path.join(self.work, "dovecot")
        self.smtp_dir = os.path.join(self.work, "smtp")
        run([PY, DOVECOT, "start", "--dir", self.dovecot_dir, "--port", str(free_port())] + plain)
        account = dict(l.rstrip("\n").split("=", 1) for l in open(os.path.join(self.dovecot_dir, "account")) if "=" in l)
        self.pop3_port = int(account["port"])
        self.ca_file = account["ca_file"]  # both servers' certificates come from this CA
        self.maildir = account["maildir"]
        run([PY, SMTP, "start", "--dir", self.smtp_dir, "--port", str(free_port()),
             "--maildir", f"{ADDRESS}={self.maildir}"] + (plain and ["--no-starttls"]))
        smtp_account = dict(l.rstrip("\n").split("=", 1) for l in open(os.path.join(self.smtp_dir, "account")) if "=" in l)
        self.smtp_port = int(smtp_account["port"])
        self.seeded = sorted(os.path.join(mailbox, n) for n in os.listdir(mailbox) if n.endswith(".eml"))
        run([PY, DOVECOT, "seed", "--dir", self.dovecot_dir] + self.seeded)
        # The portal's web pages, which note every request the program makes of the web.
        self.portal_dir = os.path.join(self.work, "portal")
        run([PY, PORTAL, "start", "--dir", self.portal_dir])
        self.portal_url = dict(l.rstrip("\n").split("=", 1) for l in open(os.path.join(self.portal_dir, "account"))
                               if "=" in l)["url"]
        log(f"servers: POP3 127.0.0.1:{self.pop3_port}, SMTP 127.0.0.1:{self.smtp_port}, "
            f"{len(self.seeded)} messages seeded, portal pages {self.portal_url}")

    def portal_requests(self):
        """What the program asked of the portal's web pages so far, in order."""
        try:
            with open(os.path.join(self.portal_dir, "requests.jsonl")) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop_servers(self):
        for script, name in ((SMTP, "smtp_dir"), (DOVECOT, "dovecot_dir"), (PORTAL, "portal_dir")):
            if hasattr(self, name):
                subprocess.run([PY, script, "stop", "--dir", getattr(self, name)], capture_output=True)


def spool_messages(smtp_dir):
    spool = os.path.join(smtp_dir, "spool")
    if not os.path.isdir(spool):
        return []
    return [json.load(open(os.path.join(spool, n))) for n in sorted(os.listdir(spool)) if n.endswith(".json")]
