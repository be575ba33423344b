#!/bin/bash
# Our tools beside the peers on a real delayed path: the shared harness's namespaces and TUN
# delay link (../shared/bench, see its README), not a proxy on loopback.
#
#   bench/line.sh                      # RTT 0 and 50, 3 runs each, about 10 minutes
#   RTTS="0 50 100" RUNS=5 bench/line.sh
#   LOCKSTEP=1 bench/line.sh           # also poplib's and curl's lock-step listing (~100 s each at 50 ms)
#   PARTS="tick" bench/line.sh         # only some of: list tick reader open (default all)
#
# Measured as whole processes by the harness's measure.sh (wall time, peak RSS), each run
# also keeping our tool's own JSON line (connect-to-quit seconds, first row, rows):
#   list     1000 headers: zarvo-bench, the pipelined Python reference (with and without parsing);
#            over STLS also after one check by the same client, as the reader lists after the
#            watch has checked (list_seconds: the listing's session alone); and F2 twice by one
#            client with one new message between (listing1_seconds, listing2_seconds: the first
#            listing and the repeat, which fetches only the new header)
#   tick     the watch's check (sign in, STAT, QUIT): zarvo-bench, poplib, curl; and five checks
#            by one client as the watch makes them (next_tick_seconds: those after the first)
#   reader   the reader window under Xvfb, F2 to the last row (zarvo-reader-bench)
#   open     the 50 MiB-attachment message: zarvo-bench, the raw RETR floor, curl, poplib+email
#   ... and list, tick and open again over STLS, against a second Dovecot beside the harness's
#   with the same mailbox and a certificate of a CA made here.
# Results: $RES (TSV) and the harness's summary table at the end.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
HARNESS=${HARNESS:-$(cd "$ROOT/../shared/bench" && pwd)}
BUILD=${BUILD:-$ROOT/build/bench}
RTTS=${RTTS:-"0 50"}
RUNS=${RUNS:-3}
PARTS=${PARTS:-"list tick reader open"}
BIG_MB=${BIG_MB:-50}
TLS_PORT=${TLS_PORT:-11995}
DISPLAY_NO=${DISPLAY_NO:-77}
cd "$HARNESS"
. ./lib.sh
RES=${RES:-$MB_RUN/results-zarvo-$(date +%Y%m%d-%H%M%S).tsv}
TLS_DIR=$MB_RUN/dovecot-tls

mb_log "building zarvo-bench, zarvo-reader-bench and the program in $BUILD (RelWithDebInfo)"
# The reader benchmark signs the program in to the plain Dovecot beside curl and poplib, so this
# build takes encryption where offered rather than requiring it.
if ! [ -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_TESTS=OFF -DZARVO_BENCH=ON \
    -DZARVO_POP3_TLS=starttls -DZARVO_SMTP_TLS=starttls >/dev/null
fi
want() { case " $PARTS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }
targets="zarvo-bench"
if want reader; then targets="$targets zarvo-reader-bench ZARVO"; fi
# shellcheck disable=SC2086
ninja -C "$BUILD" -j2 $targets >/dev/null
BENCH=$BUILD/bench/zarvo-bench
READER=$BUILD/bench/zarvo-reader-bench
APP_DIR=$BUILD/app

started=0 xvfb=""
if ! [ -f "$MB_RUN/pids" ]; then
  ./stack.sh start >/dev/null
  started=1
fi
cleanup() {
  [ -f "$TLS_DIR/dovecot.conf" ] && ip netns exec "$MB_NS_SRV" dovecot -c "$TLS_DIR/dovecot.conf" stop 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  ./netem.sh set 0 >/dev/null 2>&1 || true
  if [ "$started" = 1 ]; then ./stack.sh stop >/dev/null; fi
}
trap cleanup EXIT

# A second Dovecot on the same mailbox that offers STLS, with its own CA.
mkdir -p "$TLS_DIR"
if ! [ -f "$TLS_DIR/server.pem" ]; then
  (cd "$TLS_DIR" &&
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 3650 \
      -subj "/CN=zarvo bench CA" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null &&
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
      -subj "/CN=$MB_SRV_ADDR" 2>/dev/null &&
    printf 'subjectAltName=IP:%s,IP:127.0.0.1\n' "$MB_SRV_ADDR" > san.ext &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 3650 \
      -extfile san.ext 2>/dev/null)
fi
sed -e "s#^base_dir = .*#base_dir = $TLS_DIR/run#" -e "s#^state_dir = .*#state_dir = $TLS_DIR/state#" \
  -e "s#^instance_name = .*#instance_name = mbench-tls#" -e "s#^log_path = .*#log_path = $TLS_DIR/dovecot.log#" \
  -e "s#^info_log_path = .*#info_log_path = $TLS_DIR/dovecot.log#" \
  -e "s#^ssl = no#ssl = yes\nssl_cert = <$TLS_DIR/server.pem\nssl_key = <$TLS_DIR/server.key#" \
  -e "s#port = $MB_POP3_PORT#port = $TLS_PORT#" "$MB_RUN/dovecot/dovecot.conf" > "$TLS_DIR/dovecot.conf"
mkdir -p "$TLS_DIR/run" "$TLS_DIR/state"
ip netns exec "$MB_NS_SRV" dovecot -c "$TLS_DIR/dovecot.conf" stop 2>/dev/null || true  # one left by an aborted run
ip netns exec "$MB_NS_SRV" dovecot -c "$TLS_DIR/dovecot.conf"
mb_wait_port "$MB_NS_SRV" 127.0.0.1 "$TLS_PORT" || mb_die "the STLS Dovecot did not start (see $TLS_DIR/dovecot.log)"

# One Xvfb for the reader window; clients in either namespace reach it through its socket file.
if want reader; then
  Xvfb ":$DISPLAY_NO" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$DISPLAY_NO" ] && break; sleep 0.1; done
fi

M() { ./measure.sh --results "$RES" --runs "$RUNS" "$@"; }
login='--host "$MB_HOST" --user "$MB_USER" --pass "$MB_PASS"'
plain="$login --port \"\$MB_POP3_PORT\""
stls="$login --port $TLS_PORT --tls required --ca $TLS_DIR/ca.pem"
ours() {  # label n shell-command
  M --label "$1" --n "$2" -- sh -c "$3"
}

mb_log "== seed 1000 messages; warm Dovecot's index"
./seed.py --clear -n 1000 >/dev/null
./netem.sh set 0 >/dev/null
mb_client_exec "$MB_PY" clients/pop_list_poplib.py --no-parse >/dev/null
for rtt in $RTTS; do
  ./netem.sh set "$rtt" >/dev/null
  if want list; then
    M --label pipelined-list --n 1000 -- clients/pop_list_pipelined.py
    M --label pipelined-list-noparse --n 1000 -- clients/pop_list_pipelined.py --no-parse
    ours zarvo-list 1000 "exec $BENCH list $plain"
    ours zarvo-list-stls 1000 "exec $BENCH list $stls"
    ours "zarvo-list-stls(after a check)" 1000 "exec $BENCH list --after-tick $stls"
    ours "zarvo-list-repeat(one new)" 1000 "exec $BENCH list --repeat 2 --add 1 --maildir $MB_MAILDIR $plain"
  fi
  if want tick; then
    M --label poplib-stat-session --n 1000 -- clients/pop_stat_check.py
    M --label curl-stat-session --n 1000 -- clients/pop_stat_curl.sh
    ours zarvo-tick 1000 "exec $BENCH tick $plain"
    ours zarvo-tick-stls 1000 "exec $BENCH tick $stls"
    ours "zarvo-watch(5 ticks)" 1000 "exec $BENCH tick --ticks 5 $plain"
    ours "zarvo-watch-stls(5 ticks)" 1000 "exec $BENCH tick --ticks 5 $stls"
  fi
  if want reader; then
    ours zarvo-reader 1000 "DISPLAY=:$DISPLAY_NO QT_QPA_PLATFORM=xcb exec $READER --app-dir $APP_DIR $login --port \"\$MB_POP3_PORT\""
  fi
  if want list && [ -n "${LOCKSTEP:-}" ]; then
    M --label poplib-list --n 1000 -- clients/pop_list_poplib.py
    M --label curl-list --n 1000 -- clients/pop_list_curl.sh one
  fi
done

if want open; then
mb_log "== add one message with a ${BIG_MB} MiB attachment"
./seed.py --big-mb "$BIG_MB" >/dev/null
./netem.sh set 0 >/dev/null
mb_client_exec "$MB_PY" clients/pop_retr_raw.py 1001 >/dev/null
for rtt in $RTTS; do
  ./netem.sh set "$rtt" >/dev/null
  M --label "raw-retr-floor(${BIG_MB}MiB)" --n 1000 -- clients/pop_retr_raw.py 1001
  M --label "curl-retr(${BIG_MB}MiB)" --n 1000 -- clients/pop_retr_curl.sh 1001
  M --label "poplib-retr+email(${BIG_MB}MiB)" --n 1000 -- clients/pop_retr_parse.py 1001
  ours "zarvo-open(${BIG_MB}MiB)" 1000 "exec $BENCH open 1001 $plain"
  ours "zarvo-open-stls(${BIG_MB}MiB)" 1000 "exec $BENCH open 1001 $stls"
done
./seed.py --purge-big >/dev/null
fi

mb_log "== summary (medians of $RUNS runs); our own figures are in the json column of $RES"
./summarize.py "$RES"
"$MB_PY" - "$RES" <<'EOF'
import csv, json, statistics, sys
rows = {}
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    if r["label"].startswith("zarvo") and r["json"].startswith("{"):
        rows.setdefault((r["label"], r["rtt_ms"]), []).append(json.loads(r["json"]))
print("\n| ours | rtt ms | seconds inside | listing alone | first listing | repeat listing | first row | next tick | RETR alone | peak KiB |\n|---|---|---|---|---|---|---|---|---|---|")
for (label, rtt), runs in rows.items():
    med = lambda k: statistics.median(x[k] for x in runs) if all(k in x for x in runs) else ""
    print(f"| {label} | {rtt} | {med('seconds')} | {med('list_seconds')} | {med('listing1_seconds')} | {med('listing2_seconds')} | "
          f"{med('first_row_seconds')} | {med('next_tick_seconds')} | "
          f"{med('retr_seconds')} | {med('vmhwm_kib')} |")
EOF
