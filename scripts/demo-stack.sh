#!/usr/bin/env bash
# The local mail servers of the demo: Dovecot (POP3, 127.0.0.1:11110) and aiosmtpd (SMTP with
# AUTH LOGIN, 127.0.0.1:12525), and the portal's web pages (http://127.0.0.1:18080/: the home
# page loaded after login, the site, registration, sponsor and search pages), the ports of the
# `demo` build preset, so that the demo asks nothing of the outside world. Mail sent to
# demo@zarvo.example (or ikinci@zarvo.example) through the SMTP server lands in that account's
# mailbox, which the POP3 server serves.
#
#   bash scripts/demo-stack.sh start    start them, with the demo mailbox freshly seeded
#   bash scripts/demo-stack.sh stop     stop them and remove their folder
#   bash scripts/demo-stack.sh status   exit 0 while they run
#
# Accounts (login name user+zarvo.example): demo / demo-parol, ikinci / ikinci-parol.
# Both servers offer STLS/STARTTLS with a certificate of a demo CA kept in ~/.cache/zarvo-demo/tls,
# made once with openssl; the demo build trusts that CA (ZARVO_CA_FILE in the demo preset).
# Dovecot runs from a private configuration as root (it drops to an unprivileged user for mail),
# so a normal user needs sudo for the servers; the program itself runs as that user.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PY=/usr/bin/python3
DOVECOT="$ROOT/tests/servers/dovecot/dovecot_fixture.py"
SMTP="$ROOT/tests/servers/smtp/smtp_fixture.py"
PORTAL="$ROOT/tests/servers/portal/portal_fixture.py"
SEED="$ROOT/tests/data/demo"
POP3_PORT=11110
SMTP_PORT=12525
PORTAL_PORT=18080
# Where the servers' temporary folder is noted; per user, so two users do not share a demo.
POINTER="${XDG_RUNTIME_DIR:-/tmp}/zarvo-demo-stack.$(id -u)"
TLS_DIR="$HOME/.cache/zarvo-demo/tls"

say() { printf 'demo-stack: %s\n' "$*" >&2; }

AS_ROOT=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        say "the demo's POP3 server (Dovecot) must be started as root, and sudo is not installed."
        say "Run this as root, or install sudo and give your user the right to use it."
        exit 1
    fi
    AS_ROOT=(sudo)
fi

stack_dir() {
    [ -f "$POINTER" ] || return 1
    local d
    d=$(cat "$POINTER")
    # Only a folder this script made.
    case "$d" in /tmp/zarvo-demo.*) [ -d "$d" ] && echo "$d" ;; *) return 1 ;; esac
}

answers() {  # port greeting-prefix
    (
        exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
        IFS= read -r -t 3 line <&3 || exit 1
        [[ "$line" == "$2"* ]]
    ) 2>/dev/null
}

status() {
    stack_dir >/dev/null && answers "$POP3_PORT" "+OK" && answers "$SMTP_PORT" "220" &&
        (exec 3<>"/dev/tcp/127.0.0.1/$PORTAL_PORT") 2>/dev/null
}

stop() {
    local d
    d=$(stack_dir) || { rm -f "$POINTER"; return 0; }
    "${AS_ROOT[@]}" "$PY" "$PORTAL" stop --dir "$d/portal" >/dev/null 2>&1 || true
    "${AS_ROOT[@]}" "$PY" "$SMTP" stop --dir "$d/smtp" >/dev/null 2>&1 || true
    "${AS_ROOT[@]}" "$PY" "$DOVECOT" stop --dir "$d/dovecot" >/dev/null 2>&1 || true
    "${AS_ROOT[@]}" rm -rf -- "$d"
    rm -f "$POINTER"
    say "mail servers stopped"
}

start() {
    if status; then
        say "the demo's mail servers already run (stop them with: bash scripts/demo-stack.sh stop)"
        return 0
    fi
    stop
    local port
    for port in "$POP3_PORT" "$SMTP_PORT" "$PORTAL_PORT"; do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            say "port $port on 127.0.0.1 is taken by another program; the demo build expects its servers there."
            exit 1
        fi
    done
    local d
    d=$("${AS_ROOT[@]}" mktemp -d /tmp/zarvo-demo.XXXXXX)
    # Dovecot's mail processes run unprivileged and must reach the mailboxes inside.
    "${AS_ROOT[@]}" chmod 755 "$d"
    echo "$d" >"$POINTER"
    trap 'say "start failed; cleaning up"; stop' ERR
    # Made as the user, who owns the CA the demo build trusts; the servers only read it.
    "$PY" "$ROOT/tests/servers/tls_certs.py" --dir "$TLS_DIR" >/dev/null
    "${AS_ROOT[@]}" "$PY" "$DOVECOT" start --dir "$d/dovecot" --port "$POP3_PORT" --tls-dir "$TLS_DIR" >/dev/null
    local box1 box2
    box1=$(sed -n 's/^maildir=//p' "$d/dovecot/account")
    box2=$(sed -n 's/^maildir2=//p' "$d/dovecot/account")
    "${AS_ROOT[@]}" "$PY" "$SMTP" start --dir "$d/smtp" --port "$SMTP_PORT" --tls-dir "$TLS_DIR" \
        --maildir "demo@zarvo.example=$box1" --maildir "ikinci@zarvo.example=$box2" >/dev/null
    "${AS_ROOT[@]}" "$PY" "$DOVECOT" seed --dir "$d/dovecot" "$SEED"/*.eml
    "${AS_ROOT[@]}" "$PY" "$PORTAL" start --dir "$d/portal" --port "$PORTAL_PORT" >/dev/null
    trap - ERR
    say "POP3 on 127.0.0.1:$POP3_PORT (STLS), SMTP on 127.0.0.1:$SMTP_PORT (STARTTLS), portal pages on" \
        "http://127.0.0.1:$PORTAL_PORT/; $(ls "$SEED"/*.eml | wc -l) messages wait for demo"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    status) status ;;
    *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
