#!/usr/bin/env bash
# Cross-builds the Windows program's libraries from Debian's own source packages (Debian's
# patches applied) into a cache folder outside the build tree, keyed by this recipe: the source
# versions below, the options in this file, the toolchain file and the compiler's version. A
# cache whose key matches is reused as it is.
# The cache comes in layers: the base (Qt, QCoro, GLib, GMime, ...) and, on top of it, each
# library added later, one layer at a time, each keyed by the key below it and its own recipe.
# A new or changed layer builds only itself (and the layers above it) on a copy of the cache
# below it, so adding a library does not rebuild Qt.
#   deps.sh                  build the cache unless it is there; print its folder
#   deps.sh --print-prefix   print the folder the current recipe's cache lives in (or would)
#   deps.sh --key            print the recipe's key (that of its top layer)
#   deps.sh --from PATH      take a prebuilt cache (a folder or a .tar.xz made by --pack), checked
#                            against the recipe's key, instead of building one; a cache of one of
#                            the layers below (an older recipe's) is taken too, and the layers
#                            above it are built on it
#   deps.sh --pack FILE      write the cache as FILE (.tar.xz) to hand to other machines
# ZARVO_WINDOWS_CACHE (default ~/.cache/zarvo-live/windows) holds the caches; JOBS the -j.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64.cmake
host=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}

# The source packages, at the versions this machine's archive serves. When the archive moves
# on, the newest it serves is taken instead (and the key follows it).
sources=(
  qt6-base=6.4.2+dfsg-10
  qcoro=0.8.0-1
  glib2.0=2.74.6-2+deb12u9
  pcre2=10.42-1+deb12u2
  libffi=3.4.4-1
  gettext=0.21-12
  gmime=3.2.13+dfsg-2
  libzip=1.7.3-1
  gumbo-parser=0.10.1+dfsg-5
)
# The layers on top of the base, bottom first: name=version of each one's source package.
layer_sources=(
  qtkeychain=0.13.2-5
)

cache_root=${ZARVO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zarvo-live/windows}
mkdir -p "$cache_root"
apt_dir=$cache_root/apt

die() {
  echo "deps.sh: $*" >&2
  exit 1
}

# A private deb-src list made from the machine's own apt sources, and private lists and
# downloads: the system's lists stay as they are.
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
private_sources() {
  mkdir -p "$apt_dir"/{parts,lists/partial,cache/archives/partial}
  : >"$apt_dir/sources.list"
  rm -f "$apt_dir"/parts/*
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
  fi
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_dir/parts/$(basename "$f")"
  done
  apt-get "${apt_opts[@]}" update -qq >/dev/null || die "the private source lists could not be updated"
}

# name=version of each source, the pinned one where the archive still serves it.
resolved=()
resolved_layers=()
resolve_one() { # name=version -> name=version served
  local name=${1%%=*} want=${1#*=} served
  served=$(apt-cache "${apt_opts[@]}" showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' | sort -V -r)
  [ -n "$served" ] || die "the archive serves no source of $name"
  if grep -qxF "$want" <<<"$served"; then
    echo "$name=$want"
  else
    echo "$name=$(head -n1 <<<"$served")"
    echo "deps.sh: $name $want is no longer served; taking $(head -n1 <<<"$served")" >&2
  fi
}
resolve_versions() {
  resolved=()
  resolved_layers=()
  local s r
  for s in "${sources[@]}"; do
    r=$(resolve_one "$s") || exit 1
    resolved+=("$r")
  done
  for s in "${layer_sources[@]}"; do
    r=$(resolve_one "$s") || exit 1
    resolved_layers+=("$r")
  done
}

recipe_key() {
  {
    printf '%s\n' "${resolved[@]}"
    # The recipe proper: how each library is built (not how this script is driven).
    sed -n '/^# --- the libraries/,/^# --- end of the libraries/p' "$0"
    cat "$toolchain"
    $host-g++-posix --version | head -n1
    dpkg-query -W -f='${Version}\n' libz-mingw-w64-dev qt6-base-dev-tools
  } | sha256sum | cut -c1-16
}

# A layer's key: the key below it, its source's version and its own recipe.
layer_key() { # key below, layer name
  {
    echo "$1"
    printf '%s\n' "${resolved_layers[@]}" | grep "^$2="
    sed -n "/^# --- layer $2\$/,/^# --- end of layer $2\$/p" "$0"
  } | sha256sum | cut -c1-16
}

# The key needs the served versions; with no network the pinned ones stand for them.
resolve_or_pinned() {
  if private_sources 2>/dev/null; then
    resolve_versions
  else
    resolved=("${sources[@]}")
    resolved_layers=("${layer_sources[@]}")
  fi
}

version_of() {
  local s
  for s in "${resolved[@]}" "${resolved_layers[@]}"; do
    [ "${s%%=*}" = "$1" ] && { echo "${s#*=}"; return; }
  done
  die "no version for $1"
}

# --- the libraries -------------------------------------------------------------------------

unpack() { # source package name -> folder with Debian's patches applied
  local name=$1 dir=$work/src/$1
  if [ ! -d "$dir" ]; then
    (cd "$work/dl" && apt-get "${apt_opts[@]}" source -qq --download-only "$name=$(version_of "$name")" >/dev/null)
    dpkg-source --no-check -x "$work/dl/${name}_$(version_of "$name" | sed 's/^[0-9]*://').dsc" "$dir" >/dev/null
  fi
  echo "$dir"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZARVO_WINDOWS_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
}

autotools_env() {
  export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig
  export CC=$host-gcc-posix CXX=$host-g++-posix
  export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
}

build_zlib() {
  # Debian's own cross-built zlib; the DLL travels with the program.
  mkdir -p "$prefix/bin"
  cp /usr/$host/lib/zlib1.dll "$prefix/bin/"
}

build_qtbase() {
  local src b=$work/b/qtbase
  src=$(unpack qt6-base)
  # Debian's host moc, rcc and uic serve as the host tools. The +dfsg source has no wintab,
  # so tablet events are off; OpenGL needs its input switched off too, or the platform plugin
  # still asks for it.
  cmake_cross -S "$src" -B "$b" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF \
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
    -DFEATURE_tabletevent=OFF -DFEATURE_zstd=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_sql=OFF -DFEATURE_xml=ON -DFEATURE_network=ON -DFEATURE_concurrent=ON \
    -DFEATURE_testlib=ON -DFEATURE_widgets=ON >"$work/log/qtbase.configure" 2>&1
  cmake --build "$b" -j"$jobs" >"$work/log/qtbase.build" 2>&1
  cmake --install "$b" >/dev/null
}

build_qcoro() {
  local src b=$work/b/qcoro
  src=$(unpack qcoro)
  # Static: as DLLs some awaiters (a timer's, a network reply's) are not exported.
  cmake_cross -S "$src" -B "$b" -DBUILD_SHARED_LIBS=OFF -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTQUICK=OFF \
    -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTTEST=OFF -DQt6_DIR="$prefix/lib/cmake/Qt6" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    >"$work/log/qcoro.configure" 2>&1
  cmake --build "$b" -j"$jobs" >"$work/log/qcoro.build" 2>&1
  cmake --install "$b" >/dev/null
}

build_pcre2() {
  local src b=$work/b/pcre2
  src=$(unpack pcre2)
  cmake_cross -S "$src" -B "$b" -DBUILD_SHARED_LIBS=ON -DPCRE2_BUILD_PCRE2GREP=OFF \
    -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_UNICODE=ON >"$work/log/pcre2.configure" 2>&1
  cmake --build "$b" -j"$jobs" >"$work/log/pcre2.build" 2>&1
  cmake --install "$b" >/dev/null
}

build_libffi() {
  local src
  src=$(unpack libffi)
  (
    autotools_env
    mkdir -p "$work/b/libffi" && cd "$work/b/libffi"
    "$src/configure" --host=$host --prefix="$prefix" --enable-shared --disable-static \
      --disable-docs --disable-multi-os-directory >"$work/log/libffi.configure" 2>&1
    make -j"$jobs" >"$work/log/libffi.build" 2>&1
    make install >/dev/null
  )
}

build_intl() {
  # GLib wants libintl; gettext's runtime library builds on its own.
  local src
  src=$(unpack gettext)
  # Debian's patches touch the build system's inputs; the shipped outputs serve, so they are
  # made newer than the inputs instead of regenerated (which would need autopoint and more).
  find "$src" \( -name 'aclocal.m4' -o -name 'configure' -o -name 'Makefile.in' -o -name 'config.h.in' \) \
    -exec touch {} +
  (
    autotools_env
    mkdir -p "$work/b/intl" && cd "$work/b/intl"
    "$src/gettext-runtime/configure" --host=$host --prefix="$prefix" --enable-shared --disable-static \
      --disable-java --disable-csharp --disable-libasprintf --disable-openmp --disable-curses \
      --enable-threads=windows --without-libiconv-prefix am_cv_func_iconv=no \
      >"$work/log/intl.configure" 2>&1
    make -C intl -j"$jobs" >"$work/log/intl.build" 2>&1
    make -C intl install >/dev/null
  )
}

write_meson_cross() {
  cat >"$work/cross.ini" <<INI
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'
exe_wrapper = 'wine'

[built-in options]
c_args = ['-I$prefix/include']
c_link_args = ['-L$prefix/lib']
cpp_args = ['-I$prefix/include']
cpp_link_args = ['-L$prefix/lib']
pkg_config_path = '$prefix/lib/pkgconfig'

[properties]
pkg_config_libdir = '$prefix/lib/pkgconfig'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
INI
}

build_glib() {
  local src
  src=$(unpack glib2.0)
  write_meson_cross
  # Windows' iconv is GLib's own win_iconv.c, compiled into it.
  (
    export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
    meson setup "$work/b/glib" "$src" --cross-file "$work/cross.ini" --prefix="$prefix" \
      --buildtype=release -Ddefault_library=shared -Dtests=false -Dnls=disabled -Dman=false \
      -Dgtk_doc=false -Dinstalled_tests=false -Dlibelf=disabled --wrap-mode=nodownload \
      >"$work/log/glib.configure" 2>&1
    ninja -C "$work/b/glib" -j"$jobs" >"$work/log/glib.build" 2>&1
    meson install -C "$work/b/glib" >/dev/null
  )
}

build_iconv() {
  # GMime wants an iconv of its own to link against: GLib's win_iconv.c as a library.
  local glib
  glib=$(unpack glib2.0)
  # A DLL: libtool links no static library into GMime's.
  mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
  $host-gcc-posix -O2 -shared -o "$prefix/bin/libiconv-2.dll" "$glib/glib/win_iconv.c" \
    -Wl,--out-implib,"$prefix/lib/libiconv.dll.a"
  cat >"$prefix/include/iconv.h" <<'H'
#ifndef ZARVO_WIN_ICONV_H
#define ZARVO_WIN_ICONV_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void *iconv_t;
iconv_t iconv_open(const char *tocode, const char *fromcode);
int iconv_close(iconv_t cd);
size_t iconv(iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);
#ifdef __cplusplus
}
#endif
#endif
H
}

build_gmime() {
  local src b=$work/b/gmime
  src=$(unpack gmime)
  mkdir -p "$b"
  # The source comes without its generated build system (as Debian builds it: autoreconf).
  (cd "$src" && touch ChangeLog && gtkdocize --copy >/dev/null && autoreconf -fi >"$work/log/gmime.autoreconf" 2>&1)
  # configure cannot run iconv-detect when cross-building: it runs here under Wine, against
  # the iconv GMime links (win_iconv), and configure takes its answer.
  $host-gcc-posix -O2 -I"$prefix/include" -o "$b/iconv-detect.exe" "$src/iconv-detect.c" -L"$prefix/lib" -liconv
  (cd "$b" && WINEPATH="$prefix/bin" wine ./iconv-detect.exe >"$work/log/gmime.iconv-detect" 2>&1)
  [ -s "$b/iconv-detect.h" ] || return 1
  (
    autotools_env
    cd "$b"
    "$src/configure" --host=$host --prefix="$prefix" --enable-shared --disable-static \
      --disable-crypto --disable-introspection --disable-vala --disable-glibtest --without-libidn \
      --disable-gtk-doc ac_cv_have_iconv_detect_h=yes LIBS=-liconv >"$work/log/gmime.configure" 2>&1
    # libtool makes a DLL only when told that nothing is left undefined.
    make -j"$jobs" -C util >"$work/log/gmime.build" 2>&1
    make -j"$jobs" -C gmime LDFLAGS="$LDFLAGS -no-undefined" >>"$work/log/gmime.build" 2>&1
    make -C gmime install LDFLAGS="$LDFLAGS -no-undefined" >/dev/null
    make install-pkgconfigDATA >/dev/null
  )
}

build_libzip() {
  local src b=$work/b/libzip
  src=$(unpack libzip)
  cmake_cross -S "$src" -B "$b" -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON >"$work/log/libzip.configure" 2>&1
  cmake --build "$b" -j"$jobs" >"$work/log/libzip.build" 2>&1
  cmake --install "$b" >/dev/null
}

build_gumbo() {
  # Gumbo is a handful of C files; its autotools set-up would need regenerating first.
  local src b=$work/b/gumbo v
  src=$(unpack gumbo-parser)
  v=$(version_of gumbo-parser | sed 's/+.*//')
  mkdir -p "$b" "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/bin"
  $host-gcc-posix -std=gnu99 -O2 -shared -o "$prefix/bin/libgumbo-1.dll" "$src"/src/*.c \
    -Wl,--out-implib,"$prefix/lib/libgumbo.dll.a"
  cp "$src/src/gumbo.h" "$src/src/tag_enum.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/gumbo.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: gumbo
Description: Google's HTML5 parser library
Version: $v
Libs: -L\${libdir} -lgumbo
Cflags: -I\${includedir}
PC
}

# --- end of the libraries --------------------------------------------------------------------

# --- layer qtkeychain
build_qtkeychain() {
  # The password in the Credential Manager (CredWrite/CredRead), as on Linux in the Secret Service.
  local src b=$work/b/qtkeychain
  src=$(unpack qtkeychain)
  cmake_cross -S "$src" -B "$b" -DBUILD_WITH_QT6=ON -DBUILD_SHARED_LIBS=ON -DBUILD_TRANSLATIONS=OFF \
    -DBUILD_TEST_APPLICATION=OFF -DUSE_CREDENTIAL_STORE=ON -DQt6_DIR="$prefix/lib/cmake/Qt6" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    >"$work/log/qtkeychain.configure" 2>&1
  cmake --build "$b" -j"$jobs" >"$work/log/qtkeychain.build" 2>&1
  cmake --install "$b" >/dev/null
}
# --- end of layer qtkeychain

# The .pc files and CMake packages name the prefix they were built in; a cache taken from
# elsewhere is moved to this machine's folder, so they are rewritten to it.
relocate() { # old prefix, new prefix, folder
  local from=$1 to=$2 dir=$3
  [ "$from" = "$to" ] && return 0
  grep -rlF --null "$from" "$dir/lib" "$dir/bin" "$dir/share" "$dir/mkspecs" 2>/dev/null |
    xargs -0 -r file --mime-type | sed -n 's/: *text\/.*//p' |
    while read -r f; do sed -i "s|$from|$to|g" "$f"; done
}

# Two chains that need nothing of each other, built side by side.
qt_chain=(zlib qtbase qcoro)
c_chain=(pcre2 libffi intl glib iconv gmime libzip gumbo)

# Runs in a subshell of its own: the first failing command ends the chain (errexit holds
# only where the steps are not called from a condition).
run_chain() {
  local step=none began
  trap 'tail -n 40 "$work"/log/"$step".* 2>/dev/null >&2 || true
        echo "deps.sh: building $step failed (logs in $work/log)" >&2' EXIT
  for step in "$@"; do
    began=$SECONDS
    "build_$step"
    echo "deps.sh: $step built in $((SECONDS - began)) s" >&2
  done
  trap - EXIT
}

build_all() {
  work=$cache_root/work-$base_key
  prefix=$cache_root/$base_key
  rm -rf "$work" "$prefix.partial"
  mkdir -p "$work"/{dl,src,b,log}
  prefix=$prefix.partial
  # Both chains unpack into src/; the downloads are done first, one at a time.
  local s
  for s in "${resolved[@]}"; do unpack "${s%%=*}" >/dev/null; done
  # One Wine prefix for the programs the configure steps run (GLib's checks, GMime's iconv-detect).
  export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
  (run_chain "${qt_chain[@]}") &
  local qt=$!
  (run_chain "${c_chain[@]}") &
  local c=$!
  local rc=0
  wait "$c" || rc=1
  wait "$qt" || rc=1
  [ $rc = 0 ] || die "the Windows libraries could not be built"
  printf '%s\n' "$base_key" >"$prefix/recipe-key"
  printf '%s\n' "${resolved[@]}" >"$prefix/sources"
  echo "$cache_root/$base_key" >"$prefix/prefix"
  relocate "$prefix" "$cache_root/$base_key" "$prefix"
  mv "$prefix" "$cache_root/$base_key"
  rm -rf "$work"
}

# A layer built on a copy of the cache below it.
build_layer() { # layer name, key below, its key
  local name=$1 below=$cache_root/$2
  work=$cache_root/work-$3
  prefix=$cache_root/$3.partial
  rm -rf "$work" "$prefix"
  mkdir -p "$work"/{dl,src,b,log}
  cp -a "$below" "$prefix"
  relocate "$below" "$prefix" "$prefix"
  unpack "$name" >/dev/null
  export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
  (run_chain "$name") || die "the Windows libraries could not be built"
  rm -f "$prefix/recipe-key" "$prefix/prefix"
  printf '%s\n' "$3" >"$prefix/recipe-key"
  grep "^$name=" <<<"$(printf '%s\n' "${resolved_layers[@]}")" >>"$prefix/sources"
  echo "$cache_root/$3" >"$prefix/prefix"
  relocate "$prefix" "$cache_root/$3" "$prefix"
  mv "$prefix" "$cache_root/$3"
  rm -rf "$work"
}

# The base unless it is there, then each layer that is not.
build_missing() {
  local began=$SECONDS i
  [ -f "$cache_root/$base_key/recipe-key" ] || build_all
  for i in "${!layers[@]}"; do
    [ -f "$cache_root/${layer_keys[$i]}/recipe-key" ] ||
      build_layer "${layers[$i]}" "$(below_layer "$i")" "${layer_keys[$i]}"
  done
  echo "deps.sh: the Windows libraries built in $((SECONDS - began)) s" >&2
}

below_layer() { # index -> the key of the cache below that layer
  if [ "$1" = 0 ]; then echo "$base_key"; else echo "${layer_keys[$(($1 - 1))]}"; fi
}

take_prebuilt() {
  local from=$1 tmp
  tmp=$cache_root/incoming-$$
  rm -rf "$tmp"
  mkdir -p "$tmp"
  if [ -d "$from" ]; then
    cp -a "$from"/. "$tmp/"
  else
    tar -xJf "$from" -C "$tmp"
  fi
  local theirs
  theirs=$(cat "$tmp/recipe-key" 2>/dev/null || true)
  if [ "$theirs" != "$base_key" ] && ! printf '%s\n' "${layer_keys[@]}" | grep -qxF -- "$theirs"; then
    rm -rf "$tmp"
    die "$from was built from another recipe (key '${theirs:-none}', this recipe's is $key)"
  fi
  relocate "$(cat "$tmp/prefix")" "$cache_root/$theirs" "$tmp"
  echo "$cache_root/$theirs" >"$tmp/prefix"
  rm -rf "${cache_root:?}/$theirs"
  mv "$tmp" "$cache_root/$theirs"
  # One of the layers below: the ones above it are built here.
  [ "$theirs" = "$key" ] || build_missing
}

mode=build
arg=
case "${1:-}" in
  --print-prefix | --key) mode=${1#--} ;;
  --from | --pack)
    mode=${1#--}
    arg=${2:?"deps.sh $1 needs a path"}
    ;;
  "") ;;
  *) die "unknown argument $1" ;;
esac

resolve_or_pinned
base_key=$(recipe_key)
layers=()
layer_keys=()
key=$base_key
for s in "${layer_sources[@]}"; do
  layers+=("${s%%=*}")
  key=$(layer_key "$key" "${s%%=*}")
  layer_keys+=("$key")
done
case $mode in
  key) echo "$key" ;;
  print-prefix) echo "$cache_root/$key" ;;
  from)
    take_prebuilt "$arg"
    echo "$cache_root/$key"
    ;;
  pack)
    [ -f "$cache_root/$key/recipe-key" ] || die "no cache of this recipe to pack (run deps.sh first)"
    tar -cJf "$arg" -C "$cache_root/$key" .
    ;;
  build)
    [ -f "$cache_root/$key/recipe-key" ] || build_missing
    echo "$cache_root/$key"
    ;;
esac
