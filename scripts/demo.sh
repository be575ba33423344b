#!/usr/bin/env bash
# Builds the program against a local portal-like mail stack and runs it: local POP3 and SMTP
# servers with a demo account (user "demo", password "demo-parol") whose mailbox holds a few
# messages. The servers stop when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset demo
cmake --build --preset demo
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Built build/demo/app/ZARVO." >&2
    echo "ZARVO! Live is a desktop program and needs a graphical session (neither DISPLAY nor" >&2
    echo "WAYLAND_DISPLAY is set). Run this command again from a terminal inside your desktop." >&2
    exit 1
fi

# A demo that already runs: the program's second start only brings its window forward, and
# the servers belong to the first start, which stops them.
if bash scripts/demo-stack.sh status; then
    echo "The demo already runs; bringing its window forward." >&2
    exec build/demo/app/ZARVO
fi

bash scripts/demo-stack.sh start
trap 'bash scripts/demo-stack.sh stop' EXIT
trap 'exit 130' INT TERM
cat >&2 <<'EOF'

  ZARVO! Live runs against the local demo servers.
  Sign in with user name "demo" and password "demo-parol".
  The program lives in the notification area; its tray menu item "Çıxış" (or Alt+F4) ends it.

EOF
build/demo/app/ZARVO
