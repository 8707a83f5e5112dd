#!/usr/bin/env bash
# Installs the library into a temporary prefix the way a host developer
# does, checks what the installation holds, and runs the example hosts
# against it: C through the CMake package and through pkg-config, each built
# in a fresh tree, then Python (ctypes) and C# (Mono). Every host reads the
# example device line, changes settings and reads the rebuilt line back; its
# output must match what that line holds, or the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/hosts
line=$root/examples/device-settings.sp
work=$(mktemp -d "${TMPDIR:-/tmp}/kavro-hosts.XXXXXX")
trap 'rm -rf "$work"' EXIT

# shellcheck source=scripts/host-checks.sh
source "$root/scripts/host-checks.sh"

# --- the library, built on its own and installed twice: everything, and the
# run-time files alone (what an end user's machine has)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WARNINGS_AS_ERRORS=ON \
  -DBUILD_TESTING=OFF -DKAVRO_BUILD_EXAMPLES=OFF -DKAVRO_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j2
prefix=$work/prefix
runtime=$work/runtime
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake --install "$build" --prefix "$runtime" --component Runtime >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
major=${version%%.*}
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
library=libKAVRO_USBinterface.so

installed() { (cd "$1" && find . -type f -printf '%P\n' -o -type l -printf '%P -> %l\n' | sort); }
expect "installation" "include/KAVRO_USBinterface.h
lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceConfig.cmake
lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceConfigVersion.cmake
lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceTargets-relwithdebinfo.cmake
lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceTargets.cmake
lib/${library} -> ${library}.${major}
lib/${library}.${major} -> ${library}.${version}
lib/${library}.${version}
lib/pkgconfig/KAVRO_USBinterface.pc" "$(installed "$prefix")"
expect "run-time installation" "lib/${library}.${major} -> ${library}.${version}
lib/${library}.${version}" "$(installed "$runtime")"
cmp "$root/include/KAVRO_USBinterface.h" "$prefix/include/KAVRO_USBinterface.h" || fail "installed header differs"

soname=$(readelf -dW "$prefix/lib/${library}.${version}" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "${library}.${major}" ] || fail "SONAME is '${soname}', not ${library}.${major}"
echo "run-hosts: SONAME ${soname}"
cmake -DLIBRARY="$prefix/lib/${library}.${version}" -DEXPORT_LIST="$build/exports/exports.txt" -DNM=nm -DREADELF=readelf \
  -P "$root/tests/check_elf_exports.cmake"

pc_version=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion KAVRO_USBinterface)
[ "$pc_version" = "$version" ] || fail "pkg-config gives version '${pc_version}', not ${version}"
echo "run-hosts: pkg-config version ${pc_version}"

# Warnings a careful host compiles with, as errors.
strict_c_flags="-O2 -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Werror"

needs_soname() {
  readelf -dW "$1" | grep -q "(NEEDED).*\[${library}.${major}\]" || fail "$1 does not load ${library}.${major}"
}

# --- C through the CMake package, in a fresh build tree
cmake -S "$root/examples/c-host" -B "$work/c-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$strict_c_flags" >/dev/null
cmake --build "$work/c-cmake" >/dev/null
needs_soname "$work/c-cmake/settings_host"
run_c_host "C host (find_package)" "$work/c-cmake" "$work/c-cmake/settings_host"

# A host that asks for another major version must be turned away.
mkdir "$work/other-major"
cat >"$work/other-major/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(other_major LANGUAGES NONE)
find_package(KAVRO_USBinterface $((major + 1)).0 REQUIRED)
CMAKE
if cmake -S "$work/other-major" -B "$work/other-major/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(KAVRO_USBinterface $((major + 1)).0) accepted version ${version}"
fi
echo "run-hosts: find_package of version $((major + 1)).0 is refused"

# --- C through pkg-config, in a fresh folder
mkdir "$work/c-pkgconfig"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C "$work/c-pkgconfig" -f "$root/examples/c-host/Makefile" \
  CFLAGS="$strict_c_flags"
needs_soname "$work/c-pkgconfig/settings_host"
run_c_host "C host (pkg-config)" "$work/c-pkgconfig" "$work/c-pkgconfig/settings_host"

# --- Python: by a path given in the environment, then by the SONAME from
# the run-time installation through the loader's search path
python=${PYTHON:-python3}
python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
output=$(KAVRO_USBINTERFACE_LIBRARY=$prefix/lib/${library} "$python" -B "$root/examples/python/edit_settings.py" "$line")
expect "Python ${python_version} host, library by path" "$transcript" "$output"
output=$(env -u KAVRO_USBINTERFACE_LIBRARY LD_LIBRARY_PATH="$runtime/lib" \
  "$python" -B "$root/examples/python/edit_settings.py" "$line")
expect "Python ${python_version} host, library by SONAME" "$transcript" "$output"
# A library that is not there: a message naming where it looked and the
# variable to set, not a ctypes traceback.
if missing=$(env -u KAVRO_USBINTERFACE_LIBRARY LD_LIBRARY_PATH="$work/nowhere" \
    "$python" -B "$root/examples/python/edit_settings.py" "$line" 2>&1); then
  echo "run-hosts: the Python host ran without its library" >&2; exit 1
fi
case $missing in
  *Traceback*) echo "run-hosts: the Python host without its library gave a traceback:" >&2; echo "$missing" >&2; exit 1 ;;
  *"looked for in the loader's search path"*KAVRO_USBINTERFACE_LIBRARY*) ;;
  *) echo "run-hosts: the Python host without its library said:" >&2; echo "$missing" >&2; exit 1 ;;
esac

# --- C# on Mono, against the run-time installation: the program's dllmap
# names the SONAME, as there is no libKAVRO_USBinterface.so there
mkdir "$work/csharp"
mcs -warnaserror+ -warn:4 -out:"$work/csharp/EditSettings.exe" \
  "$root/examples/csharp/KavroUSBInterface.cs" "$root/examples/csharp/EditSettings.cs"
cp "$root/examples/csharp/EditSettings.exe.config" "$work/csharp/"
output=$(LD_LIBRARY_PATH=$runtime/lib mono "$work/csharp/EditSettings.exe" "$line")
expect "C# host, Mono $(mono --version | sed -n '1s/.*version \([^ ]*\).*/\1/p')" "$transcript" "$output"

echo "run-hosts: every host read what it should"
