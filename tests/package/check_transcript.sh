#!/usr/bin/env bash
# Runs an example host (the rest of the arguments, with the device line
# appended) and compares what it prints with the transcript in
# host_checks.sh that the Python and C# hosts share.
#
#   check_transcript.sh WHAT COMMAND...
set -euo pipefail
what=$1
shift
line=$(cd "$(dirname "$0")/../../examples" && pwd)/device-settings.sp
# shellcheck source=tests/package/host_checks.sh
source "$(dirname "$0")/host_checks.sh"

expect "$what" "$transcript" "$("$@" "$line")"
