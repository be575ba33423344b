#!/usr/bin/python3
"""Certificates for the test and demo mail servers, made with openssl on first use.

    tls_certs.py --dir DIR      make them in DIR unless they are there already

DIR holds a CA (ca.pem, ca.key) and, signed by it, server.pem/server.key for 127.0.0.1 and
localhost (what the servers present), other-host.pem for another name and expired.pem, whose
validity ended long ago; unknown-ca.pem is valid for 127.0.0.1 but signed by a CA that nobody
trusts (stranger-ca.pem), and stranger-chain.pem is the same followed by that CA, as an impostor
would send it.
Every .pem has its .key.

The CA's certificates (server, other-host, expired) are followed by the CA in their .pem, as
servers commonly send their chain. Windows' certificate checking then finds the issuer in what
the server sent; under Wine it finds it nowhere else, since Wine cannot read the store Qt makes
of the trusted CAs it is given (a PKCS#12 without a key). Whether the CA is trusted is still the
client's decision: the CA it was given, or none.

Several fixtures may start at once: a lock keeps them from making two CAs.
"""

import argparse
import fcntl
import os
import shutil
import subprocess
import tempfile

NAMES = ["ca", "server", "other-host", "expired", "unknown-ca", "stranger-ca", "stranger-chain"]
LOCAL_SAN = "subjectAltName=IP:127.0.0.1,DNS:localhost"


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def new_key(name, cwd):
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name + ".key", cwd=cwd)


def make_ca(name, subject, cwd):
    new_key(name, cwd)
    openssl("req", "-x509", "-new", "-key", name + ".key", "-out", name + ".pem", "-days", "3650", "-subj", subject,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=cwd)


def make_server(name, ca, subject, san, cwd, expired=False, chain=True):
    new_key(name, cwd)
    openssl("req", "-new", "-key", name + ".key", "-out", name + ".csr", "-subj", subject, cwd=cwd)
    ext = os.path.join(cwd, name + ".ext")
    with open(ext, "w") as f:
        f.write(f"{san}\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    if not expired:
        openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key", "-CAcreateserial",
                "-days", "3650", "-extfile", ext, "-out", name + ".pem", cwd=cwd)
    else:
        sign_in_the_past(name, ca, ext, cwd)
    if chain:
        append(os.path.join(cwd, name + ".pem"), os.path.join(cwd, ca + ".pem"))


def append(path, more):
    with open(more) as f, open(path, "a") as out:
        out.write(f.read())


def sign_in_the_past(name, ca, ext, cwd):
    # `openssl x509` cannot date a certificate in the past; `openssl ca` can.
    db = os.path.join(cwd, "ca-db")
    os.makedirs(db, exist_ok=True)
    open(os.path.join(db, "index.txt"), "w").close()
    with open(os.path.join(db, "serial"), "w") as f:
        f.write("1000\n")
    conf = os.path.join(cwd, "ca.cnf")
    with open(conf, "w") as f:
        f.write(f"[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = {db}/index.txt\nnew_certs_dir = {db}\n"
                f"serial = {db}/serial\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                "[any]\ncommonName = supplied\n")
    openssl("ca", "-batch", "-config", conf, "-cert", ca + ".pem", "-keyfile", ca + ".key", "-in", name + ".csr",
            "-out", name + ".pem", "-notext", "-extfile", ext, "-startdate", "20200101000000Z",
            "-enddate", "20200201000000Z", cwd=cwd)


def complete(d):
    return all(os.path.exists(os.path.join(d, n + ext)) for n in NAMES for ext in (".pem", ".key"))


def ensure(d):
    """Makes the certificates in d once; returns d."""
    d = os.path.abspath(d)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if complete(d):
            return d
        # Made aside and moved in, so a half-made set is never taken for a whole one.
        work = tempfile.mkdtemp(prefix="work-", dir=d)
        make_ca("ca", "/CN=ZARVO test CA", work)
        make_server("server", "ca", "/CN=127.0.0.1", LOCAL_SAN, work)
        make_server("other-host", "ca", "/CN=other.zarvo.example", "subjectAltName=DNS:other.zarvo.example", work)
        make_server("expired", "ca", "/CN=127.0.0.1", LOCAL_SAN, work, expired=True)
        make_ca("stranger-ca", "/CN=Unknown test CA", work)
        make_server("unknown-ca", "stranger-ca", "/CN=127.0.0.1", LOCAL_SAN, work, chain=False)
        shutil.copyfile(os.path.join(work, "unknown-ca.pem"), os.path.join(work, "stranger-chain.pem"))
        append(os.path.join(work, "stranger-chain.pem"), os.path.join(work, "stranger-ca.pem"))
        shutil.copyfile(os.path.join(work, "unknown-ca.key"), os.path.join(work, "stranger-chain.key"))
        for n in NAMES:
            for ext in (".key", ".pem"):
                path = os.path.join(work, n + ext)
                os.chmod(path, 0o644)  # test keys: the servers' unprivileged users read them too
                os.replace(path, os.path.join(d, n + ext))
        subprocess.run(["rm", "-rf", "--", work], check=True)
        return d


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    print(ensure(args.dir))


if __name__ == "__main__":
    main()
