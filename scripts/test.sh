#!/usr/bin/env bash
# Builds everything and runs every test: unit and window tests (offscreen), protocol tests
# against real Dovecot and aiosmtpd started on loopback by ctest fixtures, and the
# end-to-end run under Xvfb. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev
ctest --preset dev "$@"
