#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for a given time each, starting from the seeds in
# fuzz/seeds and tests/data and keeping what it learns in <build>/corpus/<target>.
#   fuzz/run.sh --smoke            a few seconds each (CI: a target that no longer builds or
#                                  crashes at once is caught)
#   fuzz/run.sh 600 fuzz_message   ten minutes of fuzz_message
# Needs the targets built: cmake --preset fuzz && cmake --build --preset fuzz --target fuzz_targets.
# Prints the CPU time each target used; exits non-zero when any target found a fault (the
# input is saved under <build>/artifacts/).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${ZARVO_FUZZ_BUILD:-$root/build/fuzz}

seconds=${ZARVO_FUZZ_SECONDS:-60}
if [ "${1:-}" = "--smoke" ]; then
  seconds=${ZARVO_FUZZ_SMOKE_SECONDS:-5}; shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1; shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_inifile fuzz_contactlist fuzz_wordlist fuzz_addresslist fuzz_uuencode fuzz_message fuzz_pop3 fuzz_smtp fuzz_html fuzz_arriving)

seed_dirs() {
  case $1 in
    fuzz_inifile) echo fuzz/seeds/inifile ;;
    fuzz_contactlist) echo fuzz/seeds/contactlist ;;
    fuzz_wordlist) echo fuzz/seeds/wordlist ;;
    fuzz_addresslist) echo fuzz/seeds/addresslist ;;
    fuzz_uuencode) echo tests/data/messages tests/data/mailbox ;;
    fuzz_message) echo tests/data/messages tests/data/mailbox tests/data/reader tests/data/demo ;;
    fuzz_html) echo fuzz/seeds/html tests/data/messages tests/data/reader tests/data/demo ;;
    fuzz_arriving) echo tests/data/messages tests/data/reader tests/data/demo ;;
    fuzz_pop3) echo fuzz/seeds/pop3 ;;
    fuzz_smtp) echo fuzz/seeds/smtp ;;
  esac
}

mkdir -p "$build/artifacts"
failed=0
printf '%-18s %8s %10s %8s  %s\n' target cpu_s execs corpus result
for t in "${targets[@]}"; do
  exe=$build/fuzz/$t
  if [ ! -x "$exe" ]; then
    echo "$t: not built ($exe)"; failed=1; continue
  fi
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  for d in $(seed_dirs "$t"); do seeds+=("$root/$d"); done
  log=$build/artifacts/$t.log
  # Leak checks and a 10 s hang limit per input.
  /usr/bin/time -f '%U %S' -o "$build/artifacts/$t.time" \
    "$exe" "$corpus" "${seeds[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -detect_leaks=1 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" >"$log" 2>&1
  rc=$?
  cpu=$(tail -n 1 "$build/artifacts/$t.time" 2>/dev/null | awk '{printf "%.1f", $1+$2}')
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  units=$(ls "$corpus" | wc -l)
  if [ $rc -eq 0 ]; then
    result=ok
  else
    result="FAILED (rc $rc, see $log)"; failed=1
    grep -E 'ERROR:|SUMMARY:|broken:|Test unit written' "$log" | head -5 | sed 's/^/    /'
  fi
  printf '%-18s %8s %10s %8s  %s\n' "$t" "$cpu" "${execs:-?}" "$units" "$result"
done
exit $failed
