#!/usr/bin/env bash
# Checks the built Debian package as Debian would: lintian without errors, the file layout,
# the desktop entry and AppStream metainfo, the hardening of the program, the debug symbols
# package and the dependencies.
#   check_package.sh OUT    (OUT holds what build_package.sh made)
set -uo pipefail
out=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

deb=$(ls "$out"/zarvo-live_*.deb 2>/dev/null | head -n1)
dbg=$(ls "$out"/zarvo-live-dbgsym_*.ddeb "$out"/zarvo-live-dbgsym_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || { echo "FAIL: no zarvo-live_*.deb in $out"; exit 1; }
for tool in lintian desktop-file-validate appstreamcli hardening-check dpkg-deb readelf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps.sh"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"
app=$root/usr/lib/zarvo-live

# lintian: no errors; the warnings are printed for the record.
lintian --tag-display-limit 0 "$deb" >"$tmp/lintian" 2>&1
cat "$tmp/lintian"
if grep -q '^E: ' "$tmp/lintian"; then fail "lintian reports errors"; else pass "lintian: no errors"; fi
if [ -n "$dbg" ]; then
  lintian --tag-display-limit 0 "$dbg" >"$tmp/lintian-dbg" 2>&1
  cat "$tmp/lintian-dbg"
  if grep -q '^E: ' "$tmp/lintian-dbg"; then fail "lintian reports errors in $(basename "$dbg")"; else pass "lintian: no errors in $(basename "$dbg")"; fi
fi

# Layout: the program runs in place under /usr/lib/zarvo-live; nothing under /opt.
for f in usr/bin/zarvo-live usr/lib/zarvo-live/ZARVO; do
  [ -x "$root/$f" ] && [ -f "$root/$f" ] || fail "$f is not an executable file"
done
for f in pics/icon1.ico pics/icon2.ico icons/0.ico sounds/mail.wav flash/intro.png Skins/Opera_Standard.zip \
         country.txt city.txt usr/share/applications/zarvo-live.desktop \
         usr/share/metainfo/example.zarvo.live.metainfo.xml usr/share/icons/hicolor/scalable/apps/zarvo-live.svg \
         usr/share/man/man1/zarvo-live.1.gz usr/share/doc/zarvo-live/changelog.gz usr/share/doc/zarvo-live/copyright; do
  case $f in usr/*) p=$root/$f ;; *) p=$app/$f ;; esac
  [ -f "$p" ] || fail "missing ${p#"$root"/}"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/zarvo-live.png
  [ -f "$icon" ] && file "$icon" | grep -q "$size x $size" || fail "no $size px icon"
done
[ ! -e "$root/opt" ] || fail "the package still installs into /opt"
find "$root" -name Zarvo.ini -o -name userlist.zv | grep . && fail "the package ships a user's file"
[ "$failures" -eq 0 ] && pass "file layout"

# The command starts the packaged program in its folder (the new-mail sound is found from the
# working folder); the program makes the user's private folder and writes nothing beside itself.
home=$tmp/home
mkdir -p "$home" && mkdir -m 700 "$tmp/run"
find "$app" | sort >"$tmp/before"
env -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen \
  "$root/usr/bin/zarvo-live" >"$tmp/run.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [ -d "$home/.local/share/zarvo-live" ] && break; sleep 0.2; done
cwd=$(readlink "/proc/$pid/cwd")
exe=$(readlink "/proc/$pid/exe")
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ "$exe" = "$app/ZARVO" ] || { cat "$tmp/run.log"; fail "zarvo-live ran '$exe', not $app/ZARVO"; }
[ "$cwd" = "$app" ] || fail "zarvo-live started the program in '$cwd', not in its folder"
[ "$(stat -c %a "$home/.local/share/zarvo-live" 2>/dev/null)" = 700 ] \
  || fail "the program did not make ~/.local/share/zarvo-live readable by its owner only"
find "$app" | sort | diff "$tmp/before" - || fail "the program wrote beside itself"
[ "$failures" -eq 0 ] && pass "zarvo-live starts the installed program in place"

# Desktop entry and metainfo.
desktop=$root/usr/share/applications/zarvo-live.desktop
if desktop-file-validate "$desktop"; then pass "desktop-file-validate"; else fail "desktop-file-validate"; fi
grep -qx 'StartupWMClass=ZARVO! Live' "$desktop" || fail "StartupWMClass is not the window class \"ZARVO! Live\""
grep -qx 'Exec=zarvo-live' "$desktop" || fail "the desktop entry does not run zarvo-live"
if appstreamcli validate --no-net "$root/usr/share/metainfo/example.zarvo.live.metainfo.xml"; then
  pass "appstreamcli validate"
else
  fail "appstreamcli validate"
fi

# Hardening of the packaged program.
# What Debian 12's hardening=+all gives; its toolchain has no control-flow protection to check.
if hardening-check --nocfprotection "$app/ZARVO"; then pass "hardening-check"; else fail "hardening-check"; fi

# Debug symbols: a separate package holding the stripped program's symbols by build id.
readelf -S "$app/ZARVO" | grep -q '\.debug_info' && fail "the program is not stripped"
id=$(readelf -n "$app/ZARVO" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
if [ -z "$dbg" ]; then
  fail "no zarvo-live-dbgsym package"
elif ! dpkg-deb -c "$dbg" >"$tmp/dbg-files" || ! grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$tmp/dbg-files"; then
  fail "the dbgsym package has no symbols for build id $id"
else
  pass "debug symbols in $(basename "$dbg")"
fi

# Depends: what the program uses, nothing it does not.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for unused in libqt6svg6 qt6-image-formats-plugins sound-theme-freedesktop; do
  case ", $depends," in *" $unused"[\ ,]*) fail "Depends lists $unused, which the program does not use" ;; esac
done
for used in libqt6widgets6 libqt6network6 libgmime-3.0-0 libcanberra0 libzip4 libgumbo1 libqt6keychain1 xdg-utils; do
  case ", $depends," in *" $used"[\ ,\(]*) ;; *) fail "Depends lacks $used" ;; esac
done

# The long description: wrapped lines.
dpkg-deb -f "$deb" Description | awk 'length > 80 { bad = 1 } END { exit bad }' \
  || fail "the long description has lines over 80 characters"

[ "$failures" -eq 0 ] && echo "PASS" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
