#!/usr/bin/env bash
# Runs the example C host, built against the installed library, through the
# device line and back (run_c_host in host_checks.sh), after checking that it
# loads the library by its SONAME.
#
#   check_c_host.sh WHAT SONAME HOST
set -euo pipefail
what=$1 soname=$2 host=$3
line=$(cd "$(dirname "$0")/../../examples" && pwd)/device-settings.sp
# shellcheck source=tests/package/host_checks.sh
source "$(dirname "$0")/host_checks.sh"

readelf -dW "$host" | grep -q "(NEEDED).*\[${soname}\]" ||
  fail "$host does not load ${soname}"
scratch=$(dirname "$host")
run_c_host "$what" "$scratch" "$host"
