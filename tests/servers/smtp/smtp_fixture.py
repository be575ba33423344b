#!/usr/bin/python3
"""A private SMTP server (aiosmtpd) for the tests, the demo and the benchmarks.

    smtp_fixture.py start --dir DIR [--port N] [--tls-port N] [--tls-dir T] [--maildir [ADDRESS=]MAILDIR ...] [--no-pipelining]
        [--no-starttls]
                                         start (or restart) it in the background; writes DIR/account
    smtp_fixture.py stop  --dir DIR      stop it
    smtp_fixture.py clear --dir DIR      forget the messages received so far
    smtp_fixture.py serve --dir DIR ...  run in the foreground (what start runs)

Listens on a free loopback port that offers STARTTLS, and on a second one with TLS from the
first byte (certificates from tls_certs.py, in the folder "tls" next to DIR or --tls-dir). Takes AUTH LOGIN
for the accounts below (login name user + "+" + domain); without a login it accepts no mail. Offers PIPELINING unless told not
to. Every accepted message is kept in DIR/spool as NNNNNN.eml (the exact bytes received, dot
stuffing undone) and NNNNNN.json (envelope sender, recipients, login name, "starttls"/"implicit"/"" for how it came); the .json is written
last, so a message is complete once its .json exists. With --maildir, messages are also
delivered into Maildirs (ADDRESS=MAILDIR for one recipient, a bare MAILDIR for all the others),
owned by the owner of the Maildir's "new" folder so a local Dovecot can serve them.
DIR/account holds host, port, tls_port, ca_file, domain, and user/password/login of the first
account.
"""

import argparse
import asyncio
import json
import logging
import mailbox
import os
import signal
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import fixture_daemon  # noqa: E402
import tls_certs  # noqa: E402
from portal_account import ACCOUNTS, DOMAIN, login_name  # noqa: E402


class Spool:
    def __init__(self, d, maildirs):
        self.dir = os.path.join(d, "spool")
        os.makedirs(self.dir, exist_ok=True)
        self.maildirs = maildirs  # {address or "": path}

    def next_name(self):
        taken = [int(n.split(".")[0]) for n in os.listdir(self.dir) if n.split(".")[0].isdigit()]
        return "%06d" % (max(taken, default=0) + 1)

    def store(self, mail_from, rcpt_tos, login, content, tls=""):
        name = self.next_name()
        fixture_daemon.write_atomic(os.path.join(self.dir, name + ".eml"), content)
        meta = {"mail_from": mail_from, "rcpt_tos": rcpt_tos, "login": login, "tls": tls, "file": name + ".eml"}
        fixture_daemon.write_atomic(os.path.join(self.dir, name + ".json"), json.dumps(meta, ensure_ascii=False).encode())
        self.deliver(rcpt_tos, content)

    def deliver(self, rcpt_tos, content):
        targets = set()
        for rcpt in rcpt_tos:
            path = self.maildirs.get(rcpt.lower(), self.maildirs.get(""))
            if path:
                targets.add(path)
        for path in sorted(targets):
            box = mailbox.Maildir(path, factory=None, create=True)
            key = box.add(content)
            st = os.stat(os.path.join(path, "new"))
            for sub in ("new", "cur"):
                file = os.path.join(path, sub, key)
                if os.path.exists(file):
                    os.chown(file, st.st_uid, st.st_gid)


class Handler:
    def __init__(self, spool, pipelining):
        self.spool = spool
        self.pipelining = pipelining

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.pipelining:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_DATA(self, server, session, envelope):
        login = session.login_data.decode("utf-8", "replace") if session.login_data else ""
        # How the mail came: "starttls", "implicit" or "" (plain), for the demo's and tests' evidence.
        if session.ssl is not None:
            tls = "starttls"
        elif server.transport is not None and server.transport.get_extra_info("sslcontext") is not None:
            tls = "implicit"
        else:
            tls = ""
        # original_content: the bytes as sent; the Mailbox handlers rewrite messages.
        self.spool.store(envelope.mail_from, list(envelope.rcpt_tos), login, envelope.original_content, tls)
        return "250 2.0.0 Message accepted for delivery"


def authenticator(server, session, envelope, mechanism, auth_data):
    from aiosmtpd.smtp import AuthResult, LoginPassword

    if not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    for user, password in ACCOUNTS:
        if auth_data.login == login_name(user).encode() and auth_data.password == password.encode():
            return AuthResult(success=True, auth_data=auth_data)
    return AuthResult(success=False, handled=False)


def parse_maildirs(values):
    maildirs = {}
    for v in values or []:
        address, sep, path = v.partition("=")
        if sep and "@" in address:
            maildirs[address.lower()] = path
        else:
            maildirs[""] = v
    return maildirs


def serve(args):
    from aiosmtpd.smtp import SMTP

    d = os.path.abspath(args.dir)
    os.makedirs(d, exist_ok=True)
    logging.basicConfig(filename=os.path.join(d, "log"), level=logging.INFO,
                        format="%(asctime)s %(name)s %(message)s")
    spool = Spool(d, parse_maildirs(args.maildir))
    handler = Handler(spool, not args.no_pipelining)

    tls = tls_certs.ensure(args.tls_dir or os.path.join(os.path.dirname(d), "tls"))
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(tls, "server.pem"), os.path.join(tls, "server.key"))

    def factory(starttls):
        # Plain AUTH stays allowed: a client that finds no STARTTLS logs in as before.
        return lambda: SMTP(handler, hostname="mail." + DOMAIN, authenticator=authenticator,
                            auth_required=True, auth_require_tls=False, data_size_limit=None,
                            tls_context=context if starttls and not args.no_starttls else None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory(True), host="127.0.0.1", port=args.port))
    tls_server = loop.run_until_complete(loop.create_server(factory(False), host="127.0.0.1", port=args.tls_port,
                                                            ssl=context))
    port = server.sockets[0].getsockname()[1]
    tls_port = tls_server.sockets[0].getsockname()[1]
    user, password = ACCOUNTS[0]
    account = (f"host=127.0.0.1\nport={port}\ntls_port={tls_port}\nca_file={tls}/ca.pem\ndomain={DOMAIN}\n"
               f"user={user}\npassword={password}\nlogin={login_name(user)}\n")
    fixture_daemon.write_atomic(os.path.join(d, "pid"), f"{os.getpid()}\n".encode())
    fixture_daemon.write_atomic(os.path.join(d, "account"), account.encode())
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    try:
        loop.run_forever()
    finally:
        server.close()
        tls_server.close()
        fixture_daemon.remove_state(d)


def stop(args):
    return fixture_daemon.stop(os.path.abspath(args.dir), "smtp_fixture.py")


def start(args):
    d = os.path.abspath(args.dir)
    stop(args)
    os.makedirs(d, exist_ok=True)
    cmd = [sys.executable, os.path.abspath(__file__), "serve", "--dir", d, "--port", str(args.port),
           "--tls-port", str(args.tls_port)]
    if args.tls_dir:
        cmd += ["--tls-dir", os.path.abspath(args.tls_dir)]
    for m in args.maildir or []:
        cmd += ["--maildir", m]
    if args.no_starttls:
        cmd.append("--no-starttls")
    if args.no_pipelining:
        cmd.append("--no-pipelining")
    if fixture_daemon.start(d, cmd, "the SMTP server", ready=lambda s: s.recv(512).startswith(b"220")) != 0:
        return 1
    print(f"SMTP server on 127.0.0.1:{fixture_daemon.account_port(d)}, folder {d}")
    return 0


def clear(args):
    spool = os.path.join(os.path.abspath(args.dir), "spool")
    if os.path.isdir(spool):
        for name in os.listdir(spool):
            os.remove(os.path.join(spool, name))
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("command", choices=["start", "stop", "clear", "serve"])
    p.add_argument("--dir", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--tls-port", type=int, default=0)
    p.add_argument("--tls-dir")
    p.add_argument("--maildir", action="append")
    p.add_argument("--no-pipelining", action="store_true")
    p.add_argument("--no-starttls", action="store_true", help="no STARTTLS offered on the plain port")
    args = p.parse_args()
    if args.command == "serve":
        serve(args)
        return 0
    return {"start": start, "stop": stop, "clear": clear}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
