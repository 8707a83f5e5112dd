#!/usr/bin/env bash
# Runs every test suite of the project and goes on past a failing step, so
# one run shows everything that is wrong. Exits non-zero when any step
# failed.
#
#   bash scripts/test-all.sh [STEP...]      every step, or the ones named
#
# The steps build and test in trees of their own (build/<preset>), so they
# run side by side: KAVRO_TEST_STEPS of them at once, by default two and one
# more for every four cores, a step starting only after the steps whose
# trees it reads. Each writes into build/test-all/<step>.log. The end is
# the last lines of each failed step's log, a table of every step's result,
# time and processor time, and then what failed in each failed step: the
# assertions, tests and errors found in its log.
#
# Builds and fuzzers run at a lower priority than tests, so that a test
# waiting on a process, a signal, a terminal, a serial deadline or Wine
# keeps its share of the cores while other steps compile; and a step's
# tests, which leave cores idle while they wait, leave them to the next
# step's build. Each step ends by a deadline, KAVRO_STEP_TIMEOUT seconds
# (45 minutes unless set).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

positive_number() {
  case $2 in
    '' | *[!0-9]* | 0)
      echo "test-all: $1 must be a whole number from 1, not '$2'" >&2
      exit 2
      ;;
  esac
}

cores=$(nproc)
max_steps=${KAVRO_TEST_STEPS:-$((2 + cores / 4))}
positive_number KAVRO_TEST_STEPS "$max_steps"
step_timeout=${KAVRO_STEP_TIMEOUT:-2700}
positive_number KAVRO_STEP_TIMEOUT "$step_timeout"
# Each step's tests share the cores with the steps beside it. So do its
# builds: Ninja alone would run a job per core and two more in every step,
# five times the cores when five steps compile at once, and compilers that
# many fill the memory. A build gets half as much again as its share
# (KAVRO_BUILD_JOBS), since the steps beside it spend part of their time in
# tests that wait, and gives way to tests.
test_jobs=$(((cores + max_steps - 1) / max_steps))
[ "$test_jobs" -ge 2 ] || test_jobs=2
build_jobs=${KAVRO_BUILD_JOBS:-$(((3 * cores + 2 * max_steps - 1) / (2 * max_steps)))}
positive_number KAVRO_BUILD_JOBS "$build_jobs"
[ "$build_jobs" -ge 2 ] || build_jobs=2
export test_jobs
# Every build of every step reads it: the presets', the scripts', the Wine
# suites' native stand-in.
export CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs

logs=build/test-all
mkdir -p "$logs"

# A configure preset's tree configured and built, then a test preset run
# on it; the rest of the arguments go to ctest. --test-dir makes ctest's
# dashboard modes (-T memcheck) read the preset's tree rather than the
# source folder.
preset() {
  local tree=$1 tests=$2
  shift 2
  cmake --preset "$tree" && nice -n 10 cmake --build --preset "$tree" &&
    ctest --preset "$tests" --test-dir "build/$tree" -j "$test_jobs" "$@"
}
export -f preset

# Every step: its name, the steps whose trees it reads (it starts after
# them, whatever their result), and its command. Steps start in this order
# as the cores allow, the longest and the ones others wait for first.
names=()
declare -A after command
define() {
  names+=("$1")
  after[$1]=$2
  command[$1]=$3
}
# The native suite first: the hosts and the browser tests read its tree.
define native "" "preset native native"
# Hostile input: the suite under AddressSanitizer and UBSan, the suite under
# valgrind.
define asan "" "preset asan asan"
define memcheck "" "preset memcheck memcheck -T memcheck"
# The 32-bit and the 64-bit Windows DLL, each with the whole suite under
# Wine.
define win32 "" "preset win32 win32"
define win64 "" "preset win64 win64"
# clang-tidy over the library and the host side as they compile, and the
# clang-format check.
define lint "" "preset lint lint"
# The fuzzers: the corpus replay, then a minute for each target, side by
# side on the cores the other steps leave.
define fuzz "" "nice -n 10 bash scripts/run-fuzz.sh 60"
# The native tree installed, and the example hosts (C through the CMake
# package and through pkg-config, Python, C#) built against it and run.
define hosts "native" "preset native hosts"
# The browser configurator: the library's suites in WebAssembly under node,
# then the page end to end in chromium against the native tree's kavro-sp.
# After the hosts step too, which configures and builds the native tree
# again, should the native step have left it unbuilt.
define web "native hosts" "bash scripts/web-tests.sh"
# The Windows archive from the win32 and win64 trees, checked by hosts built
# against it under Wine.
define package "win32 win64" "bash scripts/windows-package.sh"
# Builds kavro-bench and runs it for a moment as a smoke test; the figures
# come from scripts/bench-report.sh, never from a test.
define bench "" "preset bench bench"

selected=("$@")
if [ ${#selected[@]} -eq 0 ]; then
  selected=("${names[@]}")
else
  for name in "${selected[@]}"; do
    [ -n "${command[$name]+set}" ] || {
      echo "test-all: no step '$name'; the steps are: ${names[*]}" >&2
      exit 2
    }
  done
fi
declare -A state started_at took pid_of
pending=()
for name in "${names[@]}"; do
  for wanted in "${selected[@]}"; do
    if [ "$wanted" = "$name" ]; then
      pending+=("$name")
      state[$name]=waiting
      break
    fi
  done
done

# A step waits for the steps it reads from that are in this run and not
# yet over.
ready() {
  local before
  for before in ${after[$1]}; do
    case ${state[$before]:-} in waiting | running) return 1 ;; esac
  done
}

clock() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

running=0
start_step() {
  local name=$1
  state[$name]=running
  started_at[$name]=$EPOCHSECONDS
  rm -f "$logs/$name.times"
  # timeout puts the step into a process group of its own and stops the
  # whole group at the deadline or when this script is interrupted.
  # The step's shell writes the processor time of everything it ran into
  # <step>.times (bash's times: its own, then its children's, user and
  # system), for the table's cpu column.
  timeout --kill-after=60 "$step_timeout" bash -c "${command[$name]}"$'\n''status=$?; times >"$0"; exit $status' \
    "$logs/$name.times" >"$logs/$name.log" 2>&1 &
  pid_of[$!]=$name
  running=$((running + 1))
  echo "test-all: ${name} started (${command[$name]}); log in $logs/$name.log"
}

stop_running() {
  local pid
  for pid in "${!pid_of[@]}"; do kill -TERM "$pid" 2>&1 || true; done
  echo "test-all: interrupted; the steps still running were stopped, their logs are in $logs/" >&2
  exit 130
}
trap stop_running INT TERM

run_started=$EPOCHSECONDS
echo "test-all: ${#pending[@]} steps, up to ${max_steps} at once on ${cores} cores, ${build_jobs} build jobs and ${test_jobs} tests at a time in each"
while [ ${#pending[@]} -gt 0 ] || [ "$running" -gt 0 ]; do
  still_pending=()
  for name in ${pending[@]+"${pending[@]}"}; do
    if [ "$running" -lt "$max_steps" ] && ready "$name"; then
      start_step "$name"
    else
      still_pending+=("$name")
    fi
  done
  pending=(${still_pending[@]+"${still_pending[@]}"})
  [ "$running" -gt 0 ] || continue
  # Every step ends by its deadline, so this wait does too.
  status=0
  finished=
  wait -n -p finished || status=$?
  [ -n "${finished:-}" ] || continue
  name=${pid_of[$finished]}
  unset "pid_of[$finished]"
  running=$((running - 1))
  took[$name]=$((EPOCHSECONDS - started_at[$name]))
  if [ "$status" -eq 0 ]; then
    state[$name]=passed
  elif [ "${took[$name]}" -ge "$step_timeout" ]; then
    state[$name]="FAILED: stopped at its deadline, ${step_timeout} s"
  else
    state[$name]="FAILED (exit ${status})"
  fi
  echo "test-all: ${name} ${state[$name]} after $(clock "${took[$name]}")"
done
wall=$((EPOCHSECONDS - run_started))

passed=0
failed=()
for name in "${names[@]}"; do
  case ${state[$name]:-} in
    '') ;;
    passed) passed=$((passed + 1)) ;;
    *) failed+=("$name") ;;
  esac
done
for name in ${failed[@]+"${failed[@]}"}; do
  echo
  echo "=== ${name}: the last 60 lines of $logs/$name.log"
  tail -n 60 "$logs/$name.log"
done

# The processor time a step used, user and system, of the processes it
# waited for, from its .times file; "-" when the step left none (it was
# stopped).
cpu_seconds() {
  [ -f "$logs/$1.times" ] || return 1
  awk 'function seconds(t) { split(t, part, /[ms]/); return part[1] * 60 + part[2] }
       NR == 2 { printf "%d", seconds($1) + seconds($2); found = 1 }
       END { if (!found) exit 1 }' "$logs/$1.times"
}
summary() {
  local name cpu all_cpu=0
  printf '%-10s %-8s %-8s %s\n' step time cpu result
  for name in "${names[@]}"; do
    [ -n "${state[$name]:-}" ] || continue
    if cpu=$(cpu_seconds "$name"); then
      all_cpu=$((all_cpu + cpu))
      cpu=$(clock "$cpu")
    else
      cpu=-
    fi
    printf '%-10s %-8s %-8s %s\n' "$name" "$(clock "${took[$name]}")" "$cpu" "${state[$name]}"
  done
  printf '%-10s %-8s %-8s %s\n' all "$(clock "$wall")" "$(clock "$all_cpu")" \
    "${passed} passed, ${#failed[@]} failed; ${cores} cores, up to ${max_steps} steps at once"
}
# What failed, in a few lines each, found in the step's log: a failed
# assertion with its message and trace, a failed test (ctest, node's
# runner, pytest), a compiler or clang-tidy error, a sanitizer's or a
# fuzzer's report. It comes last, so that the end of the output, all a
# CI page may keep, names the fault and not only the step.
what_failed() {
  awk '
    /: Failure$/ { block = 1; shown = 0 }
    /^\[  / { block = 0 }
    block { if (shown++ < 16) { print; lines++ } }
    !block && /^\[  FAILED  \] .*\([0-9]+ ms\)$|^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Not Run|Exception)\)$| error: |^[[:space:]]*not ok |^FAILED [^ ]+::|^FAILED: |ERROR: [A-Za-z]+Sanitizer|ERROR: libFuzzer|runtime error: |ERROR SUMMARY: [1-9]|^findings in: / {
      print; lines++
    }
    lines >= 40 { print "..."; exit }
  ' "$1"
}

echo
echo "=== summary (also in $logs/summary.txt)"
summary | tee "$logs/summary.txt"
for name in ${failed[@]+"${failed[@]}"}; do
  echo
  echo "=== what failed in ${name} (from $logs/$name.log)"
  what_failed "$logs/$name.log"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "test-all: see the failed steps' logs above; 'bash scripts/test-all.sh ${failed[*]}' runs them again"
  exit 1
fi
