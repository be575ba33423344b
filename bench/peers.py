#!/usr/bin/python3
"""The Python standard library peers of zarvo-bench, written as a plain client would.

    peers.py poplib-list  HOST PORT USER PASS COUNT     TOP n 0 + LIST n per message, lock-step
    peers.py poplib-open  HOST PORT USER PASS N OUTDIR  RETR n, parse with email, save attachments
    peers.py smtplib-send HOST PORT USER PASS FROM TO FILE   send FILE attached (AUTH LOGIN)

Prints one key=value line like zarvo-bench.
"""

import email
import email.parser
import email.policy
import mimetypes
import os
import poplib
import smtplib
import sys
from email.message import EmailMessage


def poplib_list(host, port, user, password, count):
    pop = poplib.POP3(host, int(port), timeout=120)
    pop.user(user)
    pop.pass_(password)
    total, _ = pop.stat()
    parser = email.parser.BytesHeaderParser(policy=email.policy.default)
    rows = 0
    listed = 0
    for n in range(1, min(int(count), total) + 1):
        _, lines, _ = pop.top(n, 0)
        header = parser.parsebytes(b"\r\n".join(lines))
        _ = (header["From"], header["Subject"], header["Date"])
        listed += int(pop.list(n).split()[2])
        rows += 1
    pop.quit()
    print(f"command=list messages={total} rows={rows} listed_bytes={listed}")


def poplib_open(host, port, user, password, n, outdir):
    pop = poplib.POP3(host, int(port), timeout=120)
    pop.user(user)
    pop.pass_(password)
    _, lines, _ = pop.retr(int(n))
    pop.quit()
    message = email.message_from_bytes(b"\r\n".join(lines), policy=email.policy.default)
    parts = attachments = attached = 0
    for part in message.walk():
        if part.is_multipart():
            continue
        parts += 1
        if part.is_attachment():
            attachments += 1
            data = part.get_payload(decode=True)
            name = os.path.basename(part.get_filename() or f"part{parts}")
            with open(os.path.join(outdir, name), "wb") as f:
                f.write(data)
            attached += len(data)
    print(f"command=open parts={parts} attachments={attachments} attached_bytes={attached}")


def smtplib_send(host, port, user, password, sender, to, path):
    message = EmailMessage()
    message["From"] = sender
    message["To"] = to
    message["Subject"] = "smtplib: " + os.path.basename(path)
    message.set_content("The file is attached.")
    ctype = mimetypes.guess_type(path)[0] or "application/octet-stream"
    maintype, subtype = ctype.split("/", 1)
    with open(path, "rb") as f:
        message.add_attachment(f.read(), maintype=maintype, subtype=subtype, filename=os.path.basename(path))
    smtp = smtplib.SMTP(host, int(port), timeout=120)
    smtp.ehlo()
    smtp.login(user, password)
    smtp.send_message(message)
    smtp.quit()
    print(f"command=send file_bytes={os.path.getsize(path)}")


def main():
    commands = {"poplib-list": poplib_list, "poplib-open": poplib_open, "smtplib-send": smtplib_send}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    main()
