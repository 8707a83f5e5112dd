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
step hosts bash scripts/run-hosts.sh
# The 32-bit Windows DLL and the whole suite under 32-bit Wine.
step win32 cmake --workflow --preset win32
step win64 cmake --workflow --preset win64
# The Windows archive from the win32 and win64 trees, checked by hosts built
# against it under Wine; runs after the win32 and win64 steps to reuse their
# trees.
step package bash scripts/windows-package.sh
# Builds kavro-bench and runs it for a moment as a smoke test; the figures
# come from scripts/bench-report.sh, never from a test.
step bench cmake --workflow --preset bench
# Hostile input: the suite under AddressSanitizer and UBSan, the suite under
# valgrind, the fuzzers (corpus replay, then about a minute each), clang-tidy.
step asan cmake --workflow --preset asan
step memcheck bash scripts/memcheck.sh
step fuzz bash scripts/run-fuzz.sh 60
step lint bash scripts/lint.sh
# The browser configurator: the library's suites in WebAssembly under node,
# then the page end to end in chromium against kavro-sp's lines.
step web bash scripts/web-tests.sh

echo
echo "=== summary"
[ ${#failed_steps[@]} -eq 0 ] || echo "failed steps: ${failed_steps[*]}"
echo "steps: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
