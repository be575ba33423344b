#!/usr/bin/env bash
# Builds the Windows installer, build/windows/zarvo-live-setup-<version>.exe: the libraries
# (scripts/windows/deps.sh, reused from its cache), the program with the windows preset, and
# the NSIS installer of its folder. Installs the Debian packages it needs first.
#   build.sh [--deps-from PATH]   take the libraries from a prebuilt cache (folder or .tar.xz)
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
if [ "${1:-}" = --deps-from ]; then
  ZARVO_WINDOWS_DEPS=$(bash scripts/windows/deps.sh --from "${2:?--deps-from needs a path}")
else
  ZARVO_WINDOWS_DEPS=$(bash scripts/windows/deps.sh)
fi
export ZARVO_WINDOWS_DEPS
cmake --preset windows -DZARVO_WINDOWS_DEPS="$ZARVO_WINDOWS_DEPS" >/dev/null
cmake --build --preset windows --target ZARVO zarvo_assets zarvo_windows_runtime

build=build/windows
app=$build/app
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build.sh: no version in $build/CMakeCache.txt" >&2; exit 1; }

# The installer's file list: each file and folder of the program's folder, to be put in place
# and, by the uninstaller, taken away again (and nothing else).
list=$build/installer-files
: >"$list.install.nsh"
: >"$list.uninstall.nsh"
win() { printf '%s' "${1//\//\\}"; }
(cd "$app" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort) | while read -r dir; do
  printf 'CreateDirectory "$INSTDIR\\%s"\n' "$(win "$dir")" >>"$list.install.nsh"
done
(cd "$app" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while read -r file; do
  printf 'File "/oname=%s" "%s"\n' "$(win "$file")" "$(pwd)/$app/$file" >>"$list.install.nsh"
  printf 'Delete "$INSTDIR\\%s"\n' "$(win "$file")" >>"$list.uninstall.nsh"
done
# Deepest folders first, each removed only when empty.
(cd "$app" && find . -mindepth 1 -type d | sed 's|^\./||' | awk -F/ '{ print NF "\t" $0 }' | sort -rn | cut -f2-) |
  while read -r dir; do
    printf 'RMDir "$INSTDIR\\%s"\n' "$(win "$dir")" >>"$list.uninstall.nsh"
  done

out=$build/zarvo-live-setup-$version.exe
makensis -V2 -DVERSION="$version" -DFILES="$(pwd)/$list" -DOUTFILE="$(pwd)/$out" \
  -DICON="$(pwd)/$build/src/ZARVO.ico" packaging/windows/installer.nsi
echo "$out"
