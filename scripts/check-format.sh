#!/usr/bin/env bash
# Fails when a C++ file under src, tests, fuzz or bench is not formatted as .clang-format says.
# Run with --fix to format them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

format=clang-format-14
command -v "$format" >/dev/null || { echo "check-format: $format is not installed (scripts/install-deps.sh)" >&2; exit 1; }

mapfile -d '' files < <(find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  "$format" -i --style=file "${files[@]}"
else
  "$format" --dry-run --Werror --style=file "${files[@]}"
fi
