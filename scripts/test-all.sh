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

# A preset's configure, build and test steps; the rest of the arguments go to
# ctest. --test-dir makes ctest's dashboard modes (-T memcheck) read the
# preset's tree rather than the source folder.
preset() {
  local name=$1
  shift
  cmake --preset "$name" && cmake --build --preset "$name" &&
    ctest --preset "$name" --test-dir "build/$name" "$@"
}

step native cmake --workflow --preset native
# The native tree installed, and the example hosts (C through the CMake
# package and through pkg-config, Python, C#) built against it and run.
step hosts cmake --workflow --preset hosts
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
# valgrind, the fuzzers (corpus replay, then about a minute each), clang-tidy
# and the clang-format check.
step asan cmake --workflow --preset asan
step memcheck preset memcheck -T memcheck
step fuzz bash scripts/run-fuzz.sh 60
step lint cmake --workflow --preset lint
# The browser configurator: the library's suites in WebAssembly under node,
# then the page end to end in chromium against kavro-sp's lines.
step web bash scripts/web-tests.sh

echo
echo "=== summary"
[ ${#failed_steps[@]} -eq 0 ] || echo "failed steps: ${failed_steps[*]}"
echo "steps: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
