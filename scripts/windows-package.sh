#!/usr/bin/env bash
# Builds the Windows archive from the 32-bit and the 64-bit build trees and
# checks it the way a host developer receives it: exactly the files it
# should hold, each DLL of its machine type with the nine exports at their
# ordinals under the names its hosts bind, the same version resource in
# both, no runtime DLL needed beside them. Then C hosts compiled by mingw-w64
# against the archive's header and import libraries, and the archive's
# kavro-sp.exe, run under Wine from the unpacked folders and must read what
# they should. (A host linked by clang and lld-link, as Microsoft's toolchain
# links, is a test of the win32 and win64 presets: tests/windows/.)
#
#   bash scripts/windows-package.sh
#
# The trees of the win32 and win64 presets are reused as they are; where one
# does not exist, build/package-win32 or build/package-win64 is configured
# with only what the archive needs. KAVRO_WIN32_BUILD_DIR and
# KAVRO_WIN64_BUILD_DIR name other trees.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
line=$root/examples/device-settings.sp
# The preset trees when they exist, else trees of this script's own: a
# preset tree configured here with less than its preset builds would keep
# that smaller configuration.
preset_or_own() {
  if [ -f "$root/build/$1/CMakeCache.txt" ]; then echo "$root/build/$1"; else echo "$root/build/package-$1"; fi
}
win32=${KAVRO_WIN32_BUILD_DIR:-$(preset_or_own win32)}
win64=${KAVRO_WIN64_BUILD_DIR:-$(preset_or_own win64)}
wine_prefixes=$root/build/package-wine
# What the configure and build steps print, for when one fails.
log=$root/build/windows-package.log
work=$(mktemp -d "${TMPDIR:-/tmp}/kavro-package.XXXXXX")
wine_run=$root/cmake/wine/wine-run.sh
started_prefixes=()
cleanup() {
  local prefix
  for prefix in ${started_prefixes[@]+"${started_prefixes[@]}"}; do
    "$wine_run" --prefix="$prefix" --arch="${prefix##*/}" stop || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tests/package/host_checks.sh
source "$root/tests/package/host_checks.sh"

mkdir -p "${log%/*}"
: >"$log"
logged() {
  local status=0
  "$@" >>"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  tail -n 40 "$log" >&2
  fail "$* ended with exit status ${status}; all of its output is in ${log#"$root"/}"
}

# Configures a tree that does not exist yet, for the archive's files only.
configure_if_new() {
  local tree=$1 toolchain=$2
  shift 2
  [ -f "$tree/CMakeCache.txt" ] && return 0
  logged cmake -S "$root" -B "$tree" -G Ninja --toolchain "$root/cmake/toolchains/$toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WARNINGS_AS_ERRORS=ON -DBUILD_TESTING=OFF \
    -DKAVRO_BUILD_EXAMPLES=OFF "$@"
}

# The builds run as many jobs as Ninja gives the machine's cores, or
# CMAKE_BUILD_PARALLEL_LEVEL.
configure_if_new "$win64" x86_64-w64-mingw32 -DKAVRO_BUILD_TOOLS=OFF
logged cmake --build "$win64" --target KAVRO_USBinterface
configure_if_new "$win32" i686-w64-mingw32
logged cmake -S "$root" -B "$win32" -DKAVRO_WIN64_BUILD_DIR="$win64"

cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
version=$(cache_value "$win32" CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $win32/CMakeCache.txt"
top=KAVRO_USBinterface-${version}-windows
archive=$win32/package/$top.zip
rm -f "$archive"
logged cmake --build "$win32" --target package
[ -f "$archive" ] || fail "the package target made no $archive"
echo "windows-package: built ${archive#"$root"/}"

(cd "$work" && cmake -E tar xf "$archive")
unpacked=$work/$top
[ -d "$unpacked" ] || fail "the archive has no top folder $top"

# --- what the archive holds
tool_files=()
[ "$(cache_value "$win32" KAVRO_BUILD_TOOLS)" = ON ] && tool_files=(kavro-sp.exe kavro-sp-manual.txt keys.txt kavro-sp-settings-1.schema.json)
expect "archive contents" "$(printf '%s\n' KAVRO_USBinterface.def KAVRO_USBinterface.dll KAVRO_USBinterface.h \
  KAVRO_USBinterface.lib README.txt ${tool_files[@]+"${tool_files[@]}"} x64/KAVRO_USBinterface.def x64/KAVRO_USBinterface.dll \
  x64/KAVRO_USBinterface.lib | LC_ALL=C sort)" "$(cd "$unpacked" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
cmp "$root/include/KAVRO_USBinterface.h" "$unpacked/KAVRO_USBinterface.h" || fail "the archive's header differs"
# Each tree writes its module-definition file from the one list of the
# exports (src/boundary/exports.txt) at configure time.
cmp "$win32/exports/KAVRO_USBinterface.def" "$unpacked/KAVRO_USBinterface.def" || fail "the 32-bit .def differs"
cmp "$win64/exports/KAVRO_USBinterface.def" "$unpacked/x64/KAVRO_USBinterface.def" || fail "the 64-bit .def differs"
grep -q "$version" "$unpacked/README.txt" || fail "README.txt does not name version $version"
if [ ${#tool_files[@]} -gt 0 ]; then
  # The manual: every command's help and the key reference, as Windows text.
  for heading in "Command show:" "Command set:" "Command new:" "Command get:" "Command diff:" "Command keys:" \
    "Command help:" "Key reference:"; do
    grep -q "^$heading"$'\r'"\$" "$unpacked/kavro-sp-manual.txt" || fail "kavro-sp-manual.txt lacks \"$heading\" (CR LF)"
  done
fi

# --- the two DLLs: the build's own checks of the export table and the
# imports (tests/windows/check_dll.cmake), against the list of exports each
# tree generated (decorated standard-call names on 32-bit, plain on 64-bit).
check_dll_file() {
  local check=$1 triple=$2 dll=$3 tree=$4
  cmake -DCHECK="$check" -DDLL="$dll" -DOBJDUMP="$triple-objdump" -DEXPORT_LIST="$tree/exports/exports.txt" \
    -P "$root/tests/windows/check_dll.cmake" >"$work/check-dll.log" 2>&1 || { cat "$work/check-dll.log" >&2; fail "$dll: $check"; }
}

version_resource() { "$1" -i "$2" -J coff -O rc; }
version_numbers=${version//./, }

check_dll() {
  local arch=$1 triple=$2 format=$3 dll=$4 tree=$5
  [ -f "$dll" ] || fail "no $dll"
  "$triple-objdump" -f "$dll" | grep -q "file format ${format}\$" || fail "$dll is not ${format}"
  check_dll_file exports "$triple" "$dll" "$tree"
  echo "windows-package: ${arch} exports as listed in ${tree#"$root"/}/exports/exports.txt"
  check_dll_file imports "$triple" "$dll" "$tree"
  echo "windows-package: ${arch} imports only Windows system DLLs"
  local resource
  resource=$(version_resource "$triple-windres" "$dll")
  local field resource_lines
  resource_lines=$(sed 's/^ *//' <<<"$resource")
  for field in "FILEVERSION ${version_numbers}" "PRODUCTVERSION ${version_numbers}" \
               "VALUE \"FileVersion\", \"${version}\"" "VALUE \"ProductVersion\", \"${version}\"" \
               "VALUE \"InternalName\", \"KAVRO_USBinterface\"" \
               "VALUE \"OriginalFilename\", \"KAVRO_USBinterface.dll\""; do
    grep -Fxq "$field" <<<"$resource_lines" || fail "${arch} version resource lacks: ${field}"
  done
  echo "windows-package: ${arch} version resource ${version}"
}

check_dll 32-bit i686-w64-mingw32 pei-i386 "$unpacked/KAVRO_USBinterface.dll" "$win32"
check_dll 64-bit x86_64-w64-mingw32 pei-x86-64 "$unpacked/x64/KAVRO_USBinterface.dll" "$win64"
expect "64-bit version resource, against the 32-bit one" \
  "$(version_resource i686-w64-mingw32-windres "$unpacked/KAVRO_USBinterface.dll")" \
  "$(version_resource x86_64-w64-mingw32-windres "$unpacked/x64/KAVRO_USBinterface.dll")"

# --- hosts from the unpacked archive, under Wine, in prefixes of their own
# (a 64-bit program needs a 64-bit prefix). Only the program's own folder is
# searched for the DLL, as on a Windows machine with nothing installed.
wine_in() {
  local arch=$1
  shift
  "$wine_run" --prefix="$wine_prefixes/$arch" --arch="$arch" run "$@"
}
for arch in win32 win64; do
  mkdir -p "$wine_prefixes"
  "$wine_run" --prefix="$wine_prefixes/$arch" --arch="$arch" start
  started_prefixes+=("$wine_prefixes/$arch")
done

strict_c_flags=(-O2 -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Werror)
check_c_host() {
  local arch=$1 triple=$2 folder=$3 host
  host=$folder/settings_host.exe
  # Linked the way a host developer links: the header and the import library.
  "$triple-gcc" "${strict_c_flags[@]}" -I"$unpacked" -o "$host" "$root/examples/c-host/settings_host.c" \
    "$folder/KAVRO_USBinterface.lib" -static-libgcc
  "$triple-objdump" -p "$host" | sed -n 's/^\tDLL Name: //p' | grep -qx KAVRO_USBinterface.dll \
    || fail "$host does not import KAVRO_USBinterface.dll"
  mkdir -p "$work/$arch-scratch"
  run_c_host "C host ($arch, import library)" "$work/$arch-scratch" wine_in "$arch" "$host"
}
check_c_host win32 i686-w64-mingw32 "$unpacked"
check_c_host win64 x86_64-w64-mingw32 "$unpacked/x64"

if [ ${#tool_files[@]} -gt 0 ]; then
  # The line comes on standard input, so the check does not depend on how
  # Wine turns a Unix path into a Windows one. Its report is text, so
  # Windows ends its lines in CR LF.
  output=$(wine_in win32 "$unpacked/kavro-sp.exe" show <"$line" | tr -d '\r')
  expect "kavro-sp.exe show" "$read_before" "$(for key in "${shown_keys[@]}"; do
    awk -v key="$key" '$1 == key { print $1, $2 }' <<<"$output"; done)"
  # The key reference the archive ships is what its kavro-sp.exe lists, in
  # Windows line ends.
  grep -q $'\r$' "$unpacked/keys.txt" || fail "keys.txt does not end its lines in CR LF"
  expect "keys.txt" "$(wine_in win32 "$unpacked/kavro-sp.exe" keys | tr -d '\r')" "$(tr -d '\r' <"$unpacked/keys.txt")"
  # So is the settings file's schema, which the native build's kavro-sp
  # writes alike when there is one.
  schema=kavro-sp-settings-1.schema.json
  expect "$schema" "$(wine_in win32 "$unpacked/kavro-sp.exe" schema | tr -d '\r')" "$(tr -d '\r' <"$unpacked/$schema")"
  if [ -f "$root/build/native/$schema" ]; then
    expect "$schema against the native one" "$(cat "$root/build/native/$schema")" "$(tr -d '\r' <"$unpacked/$schema")"
  fi
fi

echo "windows-package: the archive holds what a Windows host needs"
