#!/usr/bin/env bash
# Checks what `cmake --install` put into a prefix: every file of a full
# installation and of a run-time one (--component Runtime), the header as it
# is in the sources, the SONAME, and the version pkg-config reports.
#
#   check_installation.sh PREFIX RUNTIME_PREFIX VERSION CONFIGURATION HEADER [FILE...]
#
# FILE: a further file the full installation holds, by its path in the
# prefix (kavro-sp and its files, when the build has it).
set -euo pipefail
prefix=$1 runtime=$2 version=$3 configuration=$4 header=$5
shift 5
# shellcheck source=tests/package/host_checks.sh
source "$(dirname "$0")/host_checks.sh"
major=${version%%.*}
library=libKAVRO_USBinterface.so

installed() { (cd "$1" && find . -type f -printf '%P\n' -o -type l -printf '%P -> %l\n' | LC_ALL=C sort); }
expect "installation" "$(printf '%s\n' include/KAVRO_USBinterface.h \
  lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceConfig.cmake \
  lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceConfigVersion.cmake \
  "lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceTargets-${configuration}.cmake" \
  lib/cmake/KAVRO_USBinterface/KAVRO_USBinterfaceTargets.cmake \
  "lib/${library} -> ${library}.${major}" \
  "lib/${library}.${major} -> ${library}.${version}" \
  "lib/${library}.${version}" \
  lib/pkgconfig/KAVRO_USBinterface.pc "$@" | LC_ALL=C sort)" "$(installed "$prefix")"
expect "run-time installation" "lib/${library}.${major} -> ${library}.${version}
lib/${library}.${version}" "$(installed "$runtime")"
cmp "$header" "$prefix/include/KAVRO_USBinterface.h" || fail "installed header differs"

soname=$(readelf -dW "$prefix/lib/${library}.${version}" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "${library}.${major}" ] || fail "SONAME is '${soname}', not ${library}.${major}"
echo "${checker}: SONAME ${soname}"

pc_version=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion KAVRO_USBinterface)
[ "$pc_version" = "$version" ] || fail "pkg-config gives version '${pc_version}', not ${version}"
echo "${checker}: pkg-config version ${pc_version}"
