#!/usr/bin/env bash
# Builds everything and runs every test: unit and window tests (offscreen), protocol tests
# against real Dovecot and aiosmtpd started on loopback by ctest fixtures, the hostile-server
# and crash-safety suites, and the end-to-end run under Xvfb. Then the same suite built with
# AddressSanitizer and UBSan, a short smoke run of every fuzz target, and the Windows build:
# its unit and window tests under Wine, the Windows program's end-to-end road under Wine, and
# its installer installed, started and uninstalled under Wine. Installs what it needs first. Every test runs in a network namespace of its own that has only loopback: a
# test that tries any other address fails instead of reaching past this machine. Arguments go
# to the first (plain) ctest run.
#   ZARVO_SKIP_ASAN=1   leave out the sanitizer build and its tests
#   ZARVO_SKIP_FUZZ=1   leave out the fuzz build and smoke run
#   ZARVO_SKIP_WINDOWS=1  leave out the Windows build, its tests under Wine and the installer
#   ZARVO_WINDOWS_DEPS_FROM=PATH  take the Windows libraries from a prebuilt cache (a folder or
#                       .tar.xz made by scripts/windows/deps.sh --pack) instead of building them
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a command with loopback as the only network.
offline() {
  local up='ip link set lo up && [ "$(ip -o link show | wc -l)" = 1 ] || { echo "test.sh: no loopback-only network" >&2; exit 1; }'
  if [ "$(id -u)" -eq 0 ]; then
    unshare --net -- sh -c "$up"'; exec "$@"' offline "$@"
  else
    # A user namespace lends the right to bring loopback up; a second one inside it gives the
    # user back, so the tests run as the user they would otherwise run as, without privileges.
    unshare --user --map-root-user --net -- sh -c \
      'g=$1; shift; '"$up"'; exec unshare --user --map-user="$0" --map-group="$g" -- "$@"' "$(id -u)" "$(id -g)" "$@"
  fi
}

# The tests spend most of their time waiting on servers, timers and the display. Meanwhile the
# later stages' builds run in the background at the lowest priority, so the tests keep the
# processors they need and the builds take what is left.
stages=()
[ "${ZARVO_SKIP_ASAN:-0}" = 1 ] || stages+=(asan)
[ "${ZARVO_SKIP_FUZZ:-0}" = 1 ] || stages+=(fuzz)
[ "${ZARVO_SKIP_WINDOWS:-0}" = 1 ] || stages+=(windows)
logs=build/test-sh
builder=

build_stage() {
  local target=()
  if [ "$1" = windows ]; then
    # The libraries (from their cache when the recipe is unchanged), the installer, the tests.
    local from=()
    [ -z "${ZARVO_WINDOWS_DEPS_FROM:-}" ] || from=(--deps-from "$ZARVO_WINDOWS_DEPS_FROM")
    # The tests are a build of their own: the installer's requires encryption, their servers
    # offer none.
    nice -n 19 bash scripts/windows/build.sh "${from[@]}" &&
      ZARVO_WINDOWS_DEPS=$(bash scripts/windows/deps.sh --print-prefix) &&
      cmake --preset windows-tests -DZARVO_WINDOWS_DEPS="$ZARVO_WINDOWS_DEPS" && nice -n 19 cmake --build --preset windows-tests
    return
  fi
  [ "$1" = fuzz ] && target=(--target fuzz_targets)
  cmake --preset "$1" && nice -n 19 cmake --build --preset "$1" "${target[@]}"
}

start_background_builds() {
  rm -rf "$logs"
  mkdir -p "$logs"
  (
    for stage in "${stages[@]}"; do
      rc=0
      began=$SECONDS
      build_stage "$stage" >"$logs/$stage.log" 2>&1 || rc=$?
      echo "$((SECONDS - began))" >"$logs/$stage.seconds"
      echo "$rc" >"$logs/$stage.rc"
    done
  ) &
  builder=$!
}

# Waits for the background build of a stage; fails as it failed.
wait_for_build() {
  while [ ! -f "$logs/$1.rc" ] && kill -0 "$builder" 2>/dev/null; do
    sleep 2
  done
  if [ "$(cat "$logs/$1.rc" 2>/dev/null)" != 0 ]; then
    cat "$logs/$1.log"
    echo "test.sh: the $1 build failed" >&2
    exit 1
  fi
  echo "test.sh: the $1 stage is built in the background in $(cat "$logs/$1.seconds") s (build log: $logs/$1.log)"
}

# Each step's time, for the log: where a slow run spends it.
step_start=$SECONDS
step_done() {
  echo "test.sh: $1 took $((SECONDS - step_start)) s (total $SECONDS s)"
  step_start=$SECONDS
}

# A failing stage ends the run; a build still going in the background goes with it.
trap 'if [ -n "$builder" ]; then kill -- -"$builder" 2>/dev/null || true; fi' EXIT

bash scripts/install-deps.sh
step_done "installing packages"
bash scripts/check-layering.sh
bash scripts/check-format.sh
cmake --preset dev
cmake --build --preset dev
step_done "the dev build"
set -m  # the background builds get a process group of their own, to be ended as one
start_background_builds
set +m
offline ctest --preset dev "$@"
step_done "the dev tests"

if [[ " ${stages[*]} " == *" asan "* ]]; then
  wait_for_build asan
  step_done "waiting for the asan build"
  offline ctest --preset asan
  step_done "the asan tests"
fi

if [[ " ${stages[*]} " == *" fuzz "* ]]; then
  wait_for_build fuzz
  step_done "waiting for the fuzz build"
  offline bash fuzz/run.sh --smoke
  step_done "the fuzz smoke run"
fi
if [[ " ${stages[*]} " == *" windows "* ]]; then
  wait_for_build windows
  step_done "waiting for the Windows build"
  # One quiet Wine prefix for this run; the tests draw on the offscreen platform, so no display.
  wine_dir=$(mktemp -d)
  trap 'rm -rf "$wine_dir"; if [ -n "$builder" ]; then kill -- -"$builder" 2>/dev/null || true; fi' EXIT
  export ZARVO_WINE_PREFIX=$wine_dir/wine
  # Wine's sockets are the wineserver's: the one that makes the prefix must be gone before the
  # tests start theirs inside their own network namespace, or the tests' connections would go
  # through the machine's network and miss the servers they start.
  WINEPREFIX=$ZARVO_WINE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d" \
    offline env -u DISPLAY sh -c 'wineboot -i >/dev/null 2>&1; wineserver -w' || true
  offline env -u DISPLAY ctest --preset windows
  WINEPREFIX=$ZARVO_WINE_PREFIX wineserver -k 2>/dev/null || true
  step_done "the Windows tests under Wine"
  # The Windows program's road on a display of its own, alone. Steady on a loaded machine; on an
  # overloaded one Wine now and then drops its connection during a mail check, hence one rerun.
  offline env -u DISPLAY ctest --preset windows-road
  step_done "the Windows program's road under Wine"
  offline bash scripts/windows/check-installer.sh build/windows/zarvo-live-setup-*.exe
  step_done "the Windows installer under Wine"
fi
wait "$builder"
