#!/usr/bin/env bash
# Builds everything and runs every test: unit and window tests (offscreen), protocol tests
# against real Dovecot and aiosmtpd started on loopback by ctest fixtures, the hostile-server
# and crash-safety suites, and the end-to-end run under Xvfb. Then the same suite built with
# AddressSanitizer and UBSan, and a short smoke run of every fuzz target. Installs what it
# needs first. Arguments go to the first (plain) ctest run.
#   ZARVO_SKIP_ASAN=1   leave out the sanitizer build and its tests
#   ZARVO_SKIP_FUZZ=1   leave out the fuzz build and smoke run
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-layering.sh
bash scripts/check-format.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev "$@"

if [ "${ZARVO_SKIP_ASAN:-0}" != 1 ]; then
  cmake --preset asan
  cmake --build --preset asan
  ctest --preset asan
fi

if [ "${ZARVO_SKIP_FUZZ:-0}" != 1 ]; then
  cmake --preset fuzz
  cmake --build --preset fuzz --target fuzz_targets
  bash fuzz/run.sh --smoke
fi
