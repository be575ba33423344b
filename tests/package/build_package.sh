#!/usr/bin/env bash
# Builds the Debian package as README tells a packager: the release preset with the portal's
# endpoints as options (here a portal on loopback, POP3_PORT and SMTP_PORT, so that the checks can
# put a server where the packaged program looks), then cpack. Encryption is left as the preset
# has it; the cache is made afresh, so a value an older tree cached is not taken for the
# preset's. The packages land in OUT.
#   build_package.sh SOURCE BUILD OUT POP3_PORT SMTP_PORT
set -euo pipefail
src=$1 build=$2 out=$3 pop3_port=$4 smtp_port=$5

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$src")}
cmake --fresh -S "$src" -B "$build" --preset release -DZARVO_MAIL_HOST=127.0.0.1 \
  -DZARVO_POP3_PORT="$pop3_port" -DZARVO_SMTP_PORT="$smtp_port" >/dev/null
nice cmake --build "$build" -j2
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
ls "$out"/*.deb "$out"/*.ddeb
