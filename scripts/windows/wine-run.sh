#!/usr/bin/env bash
# Runs a Windows program of the build under Wine (ctest's emulator for the windows preset):
# in the Wine prefix ZARVO_WINE_PREFIX (default the build's wine/, made on first use), quiet,
# writing nothing into the host's menus, with the program folder's and the libraries' DLLs on
# its path. Wine hands the host's QT_* variables on only as WINEQT_*, so they are passed so.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# The build is the one the program lies in (ctest runs a test inside its build's tree), else
# the windows preset's.
build=${ZARVO_WINDOWS_BUILD:-}
if [ -z "$build" ]; then
  dir=$PWD
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  build=$root/build/windows
  [ ! -f "$dir/CMakeCache.txt" ] || build=$dir
fi
deps=${ZARVO_WINDOWS_DEPS:-$(sed -n 's/^ZARVO_WINDOWS_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)}
export WINEPREFIX=${ZARVO_WINE_PREFIX:-$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No menu entries on the host, no offer to install Mono or Gecko into the prefix.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
export WINEPATH="$(winpath "$build/app");$(winpath "$deps/bin")"
export WINEQT_PLUGIN_PATH
WINEQT_PLUGIN_PATH=$(winpath "$deps/plugins")
# QtTest writes to the debugger's channel unless told to use stderr.
export WINEQT_FORCE_STDERR_LOGGING=1
for v in $(compgen -v QT_ || true); do
  export "WINE$v=${!v}"
done
exec wine "$@"
