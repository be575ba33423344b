#!/usr/bin/env bash
# Installs the Windows installer silently under Wine (a fresh prefix, on a private Xvfb), starts
# the installed ZARVO.exe once and waits for its main window "ZARVO! Live", then uninstalls it
# silently and checks that the program's files went and the user's stayed. "Start with Windows"
# (off unless chosen; /AUTOSTART when silent): the Run value is written only when chosen, and
# the uninstaller removes it.
#   check-installer.sh <zarvo-live-setup-*.exe> [screenshot.png]
set -euo pipefail
setup=$(realpath "${1:?usage: check-installer.sh <setup.exe> [screenshot.png]}")
shot=${2:-}
work=$(mktemp -d)
xvfb=
cleanup() {
  WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check-installer.sh: $*" >&2
  exit 1
}

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
wineboot -i >/dev/null 2>&1 || true

# The program's value under HKCU's Run key, empty where there is none.
run_value() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v 'ZARVO Live' 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *ZARVO Live *REG_SZ *//p'
}

wine "$setup" /S || fail "the silent installation failed"
[ -z "$(run_value)" ] || fail "the installer made the program start with Windows unasked: $(run_value)"
dir="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/ZARVO Live"
[ -f "$dir/ZARVO.exe" ] || fail "no ZARVO.exe in $dir"
[ -f "$dir/Uninstall.exe" ] || fail "no uninstaller in $dir"
menu="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/ZARVO! Live.lnk"
[ -f "$menu" ] || fail "no Start-menu entry"

(cd "$dir" && wine ./ZARVO.exe >"$work/program.log" 2>&1) &
program=$!
window=
for _ in $(seq 60); do
  window=$(xdotool search --name '^ZARVO! Live$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 1
done
[ -n "$window" ] || { cat "$work/program.log" >&2; fail "the installed program showed no window titled \"ZARVO! Live\""; }
if [ -n "$shot" ]; then
  sleep 2
  import -display "$DISPLAY" -window root "$shot"
fi
echo "check-installer.sh: the installed ZARVO.exe shows its main window \"ZARVO! Live\""
wineserver -k
wait "$program" 2>/dev/null || true

# Installed again, with "Start with Windows" chosen.
wine "$setup" /S /AUTOSTART || fail "the silent installation with /AUTOSTART failed"
want='"C:\users\'"$(id -un)"'\AppData\Local\Programs\ZARVO Live\ZARVO.exe"'
[ "$(run_value)" = "$want" ] || fail "start with Windows: the Run value is '$(run_value)', not '$want'"
echo "check-installer.sh: \"start with Windows\" writes $want under HKCU's Run key"

# What the user made next to the program stays when it is uninstalled.
printf '[Settings]\r\n' >"$dir/Zarvo.ini"
printf 'contact\r\n' >"$dir/userlist.zv"
# The uninstaller runs on as a copy of itself in the temporary folder: waited for as Wine's
# last process.
wine "$dir/Uninstall.exe" /S || fail "the silent uninstallation failed"
wineserver -w
[ ! -e "$dir/Uninstall.exe" ] || fail "the uninstaller left itself"
[ ! -e "$dir/ZARVO.exe" ] || fail "the uninstaller left ZARVO.exe"
[ ! -e "$dir/Qt6Core.dll" ] || fail "the uninstaller left the libraries"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entry"
[ -f "$dir/Zarvo.ini" ] && [ -f "$dir/userlist.zv" ] || fail "the uninstaller took the user's files"
[ "$(find "$dir" -type f | wc -l)" = 2 ] || { find "$dir" -type f >&2; fail "the uninstaller left files of the program"; }
[ -z "$(run_value)" ] || fail "the uninstaller left the program starting with Windows: $(run_value)"
echo "check-installer.sh: installed, started and uninstalled silently; the user's files stayed, the Run value went"
