#!/usr/bin/env bash
# Installs every Debian package the build, the program, the tests, the demo and the
# benchmarks need. Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools
  qcoro-qt6-dev libgmime-3.0-dev libcanberra-dev libzip-dev libgumbo-dev libxcb1-dev
  # the password in the desktop's keyring; the tests' headless keyring
  qtkeychain-qt6-dev gnome-keyring
  # sound backend and desktop glue used at run time
  libcanberra-pulse xdg-utils
  # the Debian package and its checks (tests/package)
  dpkg-dev binutils file lintian desktop-file-utils appstream devscripts
  # real servers for tests and the demo
  dovecot-core dovecot-pop3d python3-aiosmtpd
  # TLS: the test and demo certificates are made with openssl; the system CAs the program trusts
  openssl ca-certificates
  # end-to-end on a real display
  xvfb xauth icewm xdotool wmctrl imagemagick x11-utils dbus-x11
  # end-to-end as a native Wayland client: a headless compositor, its screenshots and keys
  sway grim wtype qt6-wayland mutter
  # a private D-Bus session with a StatusNotifierItem tray and a notification service
  dbus python3-gi gir1.2-glib-2.0
  # the accessibility bus and a client that walks the program's tree (tests/e2e/a11y.py)
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # formatting check (scripts/check-format.sh); the version is pinned, others format differently
  clang-format-14
  # the Windows build (scripts/windows/): MinGW-w64, the tools the libraries' build systems need
  # (GMime's is regenerated), Wine to run the programs and tests, NSIS for the installer
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev meson
  autoconf automake autopoint libtool gtk-doc-tools quilt mingw-w64-tools xz-utils wine wine64 nsis
  # benchmarks
  curl python3 iproute2 time
  # asset generator (tools/make-assets.py)
  python3-pil fonts-lato fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
# Debian starts dovecot as a system service on install; the tests and the demo run their own.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet dovecot 2>/dev/null; then
  $sudo systemctl stop dovecot || true
  $sudo systemctl disable dovecot >/dev/null 2>&1 || true
fi
