#!/usr/bin/env bash
# Runs every test suite of the project, one step after another, and goes on
# past a failing step so one run shows everything that is wrong. Exits
# non-zero when any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
failed_steps=()

step() {
  local name=$1
  shift
  echo
  echo "=== ${name}: $*"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_steps+=("$name")
    echo "=== ${name}: FAILED"
  fi
}

step native cmake --workflow --preset native

echo
echo "=== summary"
[ ${#failed_steps[@]} -eq 0 ] || echo "failed steps: ${failed_steps[*]}"
echo "steps: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
