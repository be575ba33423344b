#!/bin/bash
# Big mailboxes on the shared harness's real delayed path (../shared/bench, see its README):
# for each mailbox size, at each round trip, RUNS rounds in which every tool runs once, in
# turns (a loaded machine then slows them alike), and the medians at the end:
#   pipelined   the pipelined Python reference without parsing (every command written at once)
#   list        zarvo-bench list: the library's listing, connect to quit
#   repeat      zarvo-bench list --repeat 2 --add 1: F2 again with one new message (fetched 1)
#   reader      zarvo-reader-bench --repeat 2: the real windows, F2 to the last row, and F2 again
#   uidl-floor  bench/pop_uidl_floor.py: sign in, STAT and UIDL, the new message's TOP and LIST
#               as the count comes, nothing parsed (a repeat listing's floor on this server)
#   capa-floor  the same with the login after the answer to CAPA, as ours in clear (no password
#               before this connection's CAPA has shown no STLS)
#
#   bench/big.sh                                   # 1000 10000 50000 messages, RTT 0 and 50, 3 rounds
#   COUNTS="50000" RTTS=50 RUNS=5 bench/big.sh
#   OTHER=/path/to/other/build bench/big.sh        # also the same tools of another build, in turns
#
# Seeding 50,000 messages writes some 1.5 GB into the harness's Maildir and takes about a minute.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
HARNESS=${HARNESS:-$(cd "$ROOT/../shared/bench" && pwd)}
BUILD=${BUILD:-$ROOT/build/bench}
COUNTS=${COUNTS:-"1000 10000 50000"}
RTTS=${RTTS:-"0 50"}
RUNS=${RUNS:-3}
DISPLAY_NO=${DISPLAY_NO:-78}
OTHER=${OTHER:-}
cd "$HARNESS"
. ./lib.sh
RES=${RES:-$MB_RUN/results-big-$(date +%Y%m%d-%H%M%S).tsv}

# The reader signs the program in to the harness's plain Dovecot, so this build takes encryption
# where offered rather than requiring it (as line.sh's); an existing build is set so too.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_TESTS=OFF -DZARVO_BENCH=ON \
  -DZARVO_POP3_TLS=starttls -DZARVO_SMTP_TLS=starttls >/dev/null
ninja -C "$BUILD" -j2 zarvo-bench zarvo-reader-bench ZARVO >/dev/null

started=0 xvfb=""
if ! [ -f "$MB_RUN/pids" ]; then
  ./stack.sh start >/dev/null
  started=1
fi
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  ./netem.sh set 0 >/dev/null 2>&1 || true
  if [ "$started" = 1 ]; then ./stack.sh stop >/dev/null; fi
}
trap cleanup EXIT
Xvfb ":$DISPLAY_NO" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X$DISPLAY_NO" ] && break; sleep 0.1; done

login='--host "$MB_HOST" --port "$MB_POP3_PORT" --user "$MB_USER" --pass "$MB_PASS"'
ours() {  # label-suffix build n
  local tag=$1 build=$2 n=$3
  ./measure.sh --results "$RES" --runs 1 --label "list$tag" --n "$n" -- sh -c "exec $build/bench/zarvo-bench list $login"
  ./measure.sh --results "$RES" --runs 1 --label "repeat$tag" --n "$n" -- \
    sh -c "exec $build/bench/zarvo-bench list --repeat 2 --add 1 --maildir $MB_MAILDIR $login"
  ./measure.sh --results "$RES" --runs 1 --label "reader$tag" --n "$n" -- \
    sh -c "DISPLAY=:$DISPLAY_NO QT_QPA_PLATFORM=xcb exec $build/bench/zarvo-reader-bench --repeat 2 --app-dir $build/app $login"
}
for n in $COUNTS; do
  mb_log "== seed $n messages; warm Dovecot's index"
  ./seed.py --maildir "$MB_MAILDIR" --clear -n "$n" >/dev/null
  ./netem.sh set 0 >/dev/null
  mb_client_exec "$MB_PY" clients/pop_list_pipelined.py --no-parse >/dev/null
  for rtt in $RTTS; do
    ./netem.sh set "$rtt" >/dev/null
    for ((r = 1; r <= RUNS; r++)); do
      ./measure.sh --results "$RES" --runs 1 --label pipelined --n "$n" -- clients/pop_list_pipelined.py --no-parse
      ./measure.sh --results "$RES" --runs 1 --label uidl-floor --n "$n" -- "$MB_PY" "$ROOT/bench/pop_uidl_floor.py"
      ./measure.sh --results "$RES" --runs 1 --label capa-floor --n "$n" -- "$MB_PY" "$ROOT/bench/pop_uidl_floor.py" --capa-first
      ours "" "$BUILD" "$n"
      if [ -n "$OTHER" ]; then ours "-other" "$OTHER" "$n"; fi
    done
  done
done

mb_log "== medians of $RUNS rounds ($RES)"
"$MB_PY" - "$RES" <<'PY'
import csv, json, statistics, sys
runs = {}
for r in csv.DictReader(open(sys.argv[1]), delimiter="\t"):
    j = json.loads(r["json"]) if r["json"].startswith("{") else {}
    runs.setdefault((int(r["n"]), int(r["rtt_ms"]), r["label"]), []).append((j, int(r["maxrss_kb"] or 0)))
def med(key, label, field):
    xs = [j[field] for j, _ in runs.get(key + (label,), []) if field in j]
    return f"{statistics.median(xs):.2f}" if xs else ""
def rss(key, label):
    xs = [kb for _, kb in runs.get(key + (label,), [])]
    return f"{statistics.median(xs) / 1024:.0f}" if xs else ""
tags = sorted({l[len("list"):] for (_, _, l) in runs if l.startswith("list")})
print("| messages | rtt ms | build | pipelined reference | listing, inside | repeat floor | repeat floor, CAPA first | repeat, one new (fetched) | reader F2 to last row | reader F2 again | reader peak MiB |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for key in sorted({(n, rtt) for (n, rtt, _) in runs}):
    for t in tags:
        fetched = med(key, "repeat" + t, "listing2_fetched").split(".")[0]
        print(f"| {key[0]} | {key[1]} | {t.strip('-') or 'this'} | {med(key, 'pipelined', 'seconds')} | "
              f"{med(key, 'list' + t, 'seconds')} | {med(key, 'uidl-floor', 'seconds')} | {med(key, 'capa-floor', 'seconds')} | "
              f"{med(key, 'repeat' + t, 'listing2_seconds')} ({fetched}) | "
              f"{med(key, 'reader' + t, 'listing1_seconds') or med(key, 'reader' + t, 'seconds')} | "
              f"{med(key, 'reader' + t, 'listing2_seconds')} | {rss(key, 'reader' + t)} |")
PY
