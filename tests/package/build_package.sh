#!/usr/bin/env bash
# Builds the Debian package as README says a packager does: a release build of its own
# (hardened, no tests, no benchmark) and cpack. The packages land in OUT.
#   build_package.sh SOURCE BUILD OUT
set -euo pipefail
src=$1 build=$2 out=$3

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$src")}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_TESTS=OFF >/dev/null
nice cmake --build "$build" -j2
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
ls "$out"/*.deb "$out"/*.ddeb
