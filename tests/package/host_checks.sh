# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154 # the sourcing script sets $line and reads the rest
# What the example hosts must read from examples/device-settings.sp and from
# the line the library rebuilds after their changes, and how a C host's run
# is checked. Sourced by the package tests' scripts beside it (hosts against
# an installed library) and by scripts/windows-package.sh (hosts built
# against the Windows archive); $line must name the device line.

# Messages name the script that sourced this file.
checker=${0##*/}
checker=${checker%.sh}

fail() {
  echo "${checker}: $*" >&2
  exit 1
}

# Compares a host's output with what it must have read.
expect() {
  local what=$1 expected=$2 actual=$3
  if ! diff -u --label expected --label "$what" <(printf '%s\n' "$expected") <(printf '%s\n' "$actual"); then
    fail "$what read something else"
  fi
  echo "${checker}: $what: as expected"
}

# What examples/device-settings.sp holds, and what each host reads back from
# the line the library rebuilds after the host's changes.
read_before='pm_name KAVRO-FM-0417
year 2026
timezone 1
ubloxbaudrate 9600
fftscale 250
mqtt_host broker.example.net'
read_after='pm_name KAVRO-FM-0418
year 2027
timezone 65535
ubloxbaudrate 115200
fftscale 500
mqtt_host broker.example.net'
shown_keys=(pm_name year timezone ubloxbaudrate fftscale mqtt_host)
edits=(pm_name=KAVRO-FM-0418 year=2027 timezone=-1 ubloxbaudrate=115200 fftscale=500)
# The Python and C# hosts print this transcript: their own checks, and the
# settings before and after the round trip through the rebuilt line.
transcript="SetData HELLO
parseSP OK
${read_before}
record matches line
store matches line
Year (no answer)
parseSP NOK, record kept
rebuilt line is SP#, 544 digits, CR LF
parseSP OK (rebuilt line)
${read_after}"

# Runs the C host examples/c-host/settings_host three times: reading the
# device line and rebuilding it unchanged, changing settings and keeping the
# rebuilt line, and reading that line back. WHAT names the run in messages,
# SCRATCH is a folder for the rebuilt line, and the rest is the command that
# starts the host (a runner such as Wine may come first).
run_c_host() {
  local what=$1 scratch=$2 output
  shift 2
  output=$("$@" "$line" "${shown_keys[@]}" store)
  expect "$what" "parseSP OK
${read_before}" "$(grep -v '^SP#' <<<"$output")"
  grep '^SP#' <<<"$output" | cmp - "$line" || fail "$what: the unchanged settings line differs from the device's"
  "$@" "$line" "${edits[@]}" store | grep '^SP#' >"$scratch/rebuilt.sp"
  output=$("$@" "$scratch/rebuilt.sp" "${shown_keys[@]}")
  expect "$what, rebuilt line" "parseSP OK
${read_after}" "$output"
}
