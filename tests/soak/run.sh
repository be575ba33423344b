#!/bin/sh
# Runs the soak for longer than the test command does:
#   tests/soak/run.sh --minutes N [--seed S] [--build build/dev]
# Builds the end-to-end program of the given build folder first.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/dev"
minutes=60
seed=
while [ $# -gt 0 ]; do
    case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 --minutes N [--seed S] [--build DIR]" >&2; exit 2 ;;
    esac
done
cmake --build "$build" --target ZARVO-e2e >/dev/null
exec /usr/bin/python3 "$root/tests/soak/soak.py" --minutes "$minutes" ${seed:+--seed "$seed"} \
    --program "$build/tests/e2e/ZARVO-e2e" --assets "$root/assets" \
    --mailbox "$root/tests/data/demo" --artifacts "$build/e2e-artifacts/soak-$minutes"
