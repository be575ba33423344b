#!/usr/bin/env bash
# Builds the program against a local portal-like mail stack and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset demo
cmake --build --preset demo
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "ZARVO! Live is a desktop program and needs a graphical session (no DISPLAY is set)." >&2
  echo "Run this command from a terminal inside your desktop." >&2
  exit 1
fi
exec build/demo/app/ZARVO
