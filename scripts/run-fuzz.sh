#!/usr/bin/env bash
# Builds the fuzz targets of the fuzz preset (clang 14: libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer), replays the checked-in
# corpus through their tests, then fuzzes every target for a bounded time
# and fails on any finding. Afterwards it measures how much of the library's
# code the corpus and this run's finds reach, with an llvm-cov build of the
# same targets.
#
#   scripts/run-fuzz.sh [seconds]      (default 60)
#
# parse_line and call_sequence run for the given time each; the parser's
# build with the portable line codec, a smaller space, for half of it.
# kavro-sp's log scanner, serial line reader and settings file import run
# for the given time each, the log and serial ones and the import on inputs
# of up to 16 KiB (their longer seeds, endless lines, replay in the tests).
# A libFuzzer process keeps one core busy, so the targets run side by side,
# as many at once as KAVRO_FUZZ_JOBS says (the machine's cores when unset);
# each still gets its whole time.
#
# A finding is kept under build/fuzz/fuzz-runs/<target>/findings/. Once the
# fault is fixed, the input goes into fuzz/corpus/<target>/, named after what
# it caught, so that every later test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
targets=(parse_line call_sequence parse_line_portable log_scanner serial_line_reader json_import json_round_trip)
declare -A budget=([parse_line]=$seconds [call_sequence]=$seconds [parse_line_portable]=$(((seconds + 1) / 2))
                   [log_scanner]=$seconds [serial_line_reader]=$seconds [json_import]=$seconds
                   [json_round_trip]=$seconds)
declare -A corpus=([parse_line]=parse_line [call_sequence]=call_sequence [parse_line_portable]=parse_line
                   [log_scanner]=log_scanner [serial_line_reader]=serial_line_reader [json_import]=json_import
                   [json_round_trip]=json_round_trip)
declare -A max_len=([log_scanner]=16384 [serial_line_reader]=16384 [json_import]=16384)
runs=build/fuzz/fuzz-runs
coverage_build=build/fuzz-coverage

# Only what fuzzing needs: the targets, the dictionary check, their tests.
cmake --preset fuzz
cmake --build --preset fuzz --target "${targets[@]/%/_fuzzer}" check_keys_dict
ctest --preset fuzz -L '^fuzz$'

# The fuzzers stop at what the asan tests and the corpus replay above stop
# at: the environment of the `sanitized` test preset, read from the presets
# rather than copied, so the two cannot drift apart. The fuzz targets are
# compiled with the same sanitizers (cmake/KavroSanitizers.cmake).
sanitized_environment() {
  jq -er --arg name "$1" '.testPresets[] | select(.name == "sanitized") | .environment[$name]' CMakePresets.json
}
ASAN_OPTIONS=$(sanitized_environment ASAN_OPTIONS)
UBSAN_OPTIONS=$(sanitized_environment UBSAN_OPTIONS)
export ASAN_OPTIONS UBSAN_OPTIONS

jobs=${KAVRO_FUZZ_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0)
    echo "run-fuzz: KAVRO_FUZZ_JOBS is how many fuzzers run at once, a number from 1; it is '${jobs}'" >&2
    exit 2
    ;;
esac

# One target's run, in the background; its exit status goes into a file
# beside its log, for the report below.
fuzz_target() {
  local target=$1 work=$runs/$1
  local options=(-max_total_time="${budget[$target]}" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
                 -artifact_prefix="$work/findings/")
  [ "$target" = call_sequence ] && options+=(-dict=fuzz/keys.dict)
  [ -n "${max_len[$target]:-}" ] && options+=(-max_len="${max_len[$target]}")
  local status=0
  # New inputs go to the work corpus; the checked-in one is only read.
  # libFuzzer stops itself at its time and a hung input at -timeout; the
  # deadline is for a fuzzer that does neither.
  timeout --foreground --kill-after=30 "$((budget[$target] + 300))" \
    "build/fuzz/fuzz/${target}_fuzzer" "${options[@]}" "$work/corpus" "fuzz/corpus/${corpus[$target]}" \
    >"$work/log" 2>&1 || status=$?
  echo "$status" >"$work/status"
}

# The longest budgets first, so the last to start is the shortest.
ordered=()
running=0
for target in "${targets[@]}"; do
  [ "${budget[$target]}" -eq "$seconds" ] && ordered+=("$target")
done
for target in "${targets[@]}"; do
  [ "${budget[$target]}" -eq "$seconds" ] || ordered+=("$target")
done
echo
echo "=== fuzzing ${#targets[@]} targets, up to ${jobs} at once"
for target in "${ordered[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    # Every run ends by its deadline (fuzz_target).
    wait -n || true
    running=$((running - 1))
  fi
  rm -rf "${runs:?}/$target"
  mkdir -p "$runs/$target/corpus" "$runs/$target/findings"
  echo "fuzzing ${target} for ${budget[$target]} s, log in $runs/$target/log"
  fuzz_target "$target" &
  running=$((running + 1))
done
wait

declare -A executions edges
failed=()
for target in "${targets[@]}"; do
  work=$runs/$target
  status="no status written"
  [ -f "$work/status" ] && status=$(<"$work/status")
  executions[$target]=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  edges[$target]=$(grep -Eo 'cov: [0-9]+' "$work/log" | tail -n 1 | cut -d' ' -f2)
  findings=$(find "$work/findings" -type f | sort)
  if [ "$status" != 0 ] || [ -n "$findings" ]; then
    failed+=("$target")
    tail -n 60 "$work/log"
    case $status in
      124 | 137) echo "=== ${target}: still running $((budget[$target] + 300)) s after its start, stopped; inputs kept:" ;;
      *) echo "=== ${target}: FINDING (fuzzer exit ${status}); inputs kept:" ;;
    esac
    echo "${findings:-  (none written)}"
  else
    echo "${target}: ${executions[$target]:-?} executions, ${edges[$target]:-?} coverage edges, no finding"
  fi
done

echo
echo "=== coverage of the library's code by the corpus and this run's finds"
cmake --preset fuzz-coverage >"$coverage_build.log" 2>&1 || { cat "$coverage_build.log"; exit 1; }
cmake --build --preset fuzz-coverage >>"$coverage_build.log" 2>&1 || { cat "$coverage_build.log"; exit 1; }
profiles=$coverage_build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
for target in "${targets[@]}"; do
  replay_log=$profiles/$target.log
  LLVM_PROFILE_FILE="$profiles/$target-%p.profraw" "$coverage_build/fuzz/${target}_fuzzer" -runs=0 \
    "fuzz/corpus/${corpus[$target]}" "$runs/$target/corpus" >"$replay_log" 2>&1 ||
    { tail -n 40 "$replay_log"; echo "run-fuzz: replaying ${target}'s corpus for coverage failed; all of it in $replay_log" >&2; exit 1; }
done
# One report per build of the library: the two builds compile different
# halves of the line codec from the same file, and a report shows one build
# of each file. Only the library's own sources count, not the fuzzers'; the
# portable build is there for its line codec alone.
coverage_report() {
  local name=$1 sources=$2 first=$3
  shift 3
  local objects=("$coverage_build/fuzz/${first}_fuzzer") profraws=("$profiles/$first"-*.profraw)
  for target in "$@"; do
    objects+=(-object "$coverage_build/fuzz/${target}_fuzzer")
    profraws+=("$profiles/$target"-*.profraw)
  done
  llvm-profdata-14 merge -sparse "${profraws[@]}" -o "$profiles/$name.profdata"
  echo "--- ${name}, ${sources}: ${first} $*"
  llvm-cov-14 report "${objects[@]}" -instr-profile="$profiles/$name.profdata" "$sources"
}
coverage_report block-codec src/ parse_line call_sequence
coverage_report portable-codec src/line/ parse_line_portable
coverage_report host-readers host/ log_scanner serial_line_reader
coverage_report host-settings-file host/ json_import json_round_trip

echo
echo "=== fuzz summary"
for target in "${targets[@]}"; do
  echo "${target}: ${executions[$target]:-?} executions in ${budget[$target]} s, ${edges[$target]:-?} coverage edges"
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "findings in: ${failed[*]}"
  exit 1
fi
echo "no findings"
