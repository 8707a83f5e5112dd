#!/usr/bin/env bash
# What the library costs a host, as ratios to its yardsticks, and as
# instructions per call.
#
#   scripts/bench-report.sh [KAVRO_BENCH]
#
# Builds the `bench` preset (unless the path of a kavro-bench is given), runs
# kavro-bench once with JSON output and prints each figure against what it is
# judged by: building and parsing the line against memcpy of the line and
# against the snprintf/sscanf codec a host would write, the last key of each
# table against its first. The machines are shared and noisy, so the run
# repeats every benchmark and compares medians, and ratios rather than
# times. Then, under callgrind, the instructions one call costs: building the
# line, parsing it and the costliest getter, counts that do not depend on the
# load of the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${1:-}
if [ -z "$bench" ]; then
  mkdir -p build && cmake --preset bench >build/bench-report-configure.log
  cmake --build --preset bench
  bench=build/bench/bench/kavro-bench
fi
[ -x "$bench" ] || { echo "bench-report: no kavro-bench at $bench" >&2; exit 1; }

# The run's JSON stays beside the program, for a closer look.
json=$bench.json
log=$bench.log
echo "bench-report: running $bench once, about 20 seconds; JSON in $json"
if ! "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 \
  --benchmark_out="$json" --benchmark_out_format=json >"$log" 2>&1; then
  cat "$log" >&2
  echo "bench-report: kavro-bench failed" >&2
  exit 1
fi

python3 - "$json" <<'EOF'
import json
import sys

with open(sys.argv[1]) as file:
    run = json.load(file)
median = {b["run_name"]: b for b in run["benchmarks"] if b.get("aggregate_name") == "median"}

def ns(name):
    return median[name]["cpu_time"]

print(f"\n{run['context']['date']}, {run['context']['num_cpus']} CPUs, "
      f"load {' '.join(f'{x:.2f}' for x in run['context']['load_avg'])}; medians of 5 runs\n")

print(f"{'figure':<44}{'ratio':>10}   target")
def ratio(what, numerator, denominator, target=None, at_least=False):
    value = ns(numerator) / ns(denominator)
    if target is None:
        verdict = ""
    elif at_least:
        verdict = f">= {target:g}  {'met' if value >= target else 'MISSED'}"
    else:
        verdict = f"<= {target:g}  {'met' if value <= target else 'MISSED'}"
    print(f"{what:<44}{value:>10.2f}   {verdict}")

ratio("build line / memcpy of the line", "build_line/library", "copy_line/memcpy", 6)
ratio("naive build / build line", "build_line/naive", "build_line/library", 50, at_least=True)
ratio("parse line / memcpy of the line", "parse_line/library", "copy_line/memcpy", 10)
ratio("naive parse / parse line", "parse_line/naive", "parse_line/library", 20, at_least=True)
for getter in ("GetInt16Value", "GetInt32Value", "GetStringValue"):
    first = median[f"key/{getter}/first"].get("label", "first")
    last = median[f"key/{getter}/last"].get("label", "last")
    ratio(f"{getter} {last} / {first}", f"key/{getter}/last", f"key/{getter}/first", 3)
ratio("read every setting / memcpy of the line", "read_every_setting", "copy_line/memcpy")
ratio("write every setting / memcpy of the line", "write_every_setting", "copy_line/memcpy")

print("\nmedian times, for the record (ns per iteration):")
for name, b in median.items():
    print(f"  {name:<42}{b['cpu_time']:>12.1f}")
EOF

if [ -z "$(command -v valgrind)" ]; then
  echo "bench-report: valgrind is not installed; no instruction counts" >&2
  exit 0
fi

# Instructions one call costs: a run making 1000 calls less a run making none,
# divided by 1000, so the program's start and its checks drop out. Each
# function sets a variable rather than printing, so that a failure ends the
# script instead of a subshell.
readonly calls=1000
# callgrind writes its counts into a file; they are read from its summary.
counts_folder=$(mktemp -d)
trap 'rm -rf "$counts_folder"' EXIT
collect() {
  local output
  if ! output=$(valgrind --tool=callgrind --callgrind-out-file="$counts_folder/callgrind.out" "$bench" --count "$1" "$2" 2>&1); then
    echo "$output" >&2
    echo "bench-report: counting $1 failed" >&2
    exit 1
  fi
  collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' <<<"$output")
  [ -n "$collected" ] || { echo "bench-report: callgrind counted nothing for $1" >&2; exit 1; }
}
count_per_call() {
  collect "$1" "$calls"
  per_call=$(((collected - baseline + calls / 2) / calls))
}

echo
echo "instructions per call (callgrind, $calls calls less none):"
collect build_line 0
baseline=$collected
count_per_call build_line
printf '  %-44s%8d\n' 'build line (GetData "store")' "$per_call"
count_per_call parse_line
printf '  %-44s%8d\n' 'parse line (parseSP)' "$per_call"
slowest_count=0
slowest=
while read -r operation; do
  case $operation in Get*) ;; *) continue ;; esac
  count_per_call "$operation"
  if [ "$per_call" -gt "$slowest_count" ]; then
    slowest_count=$per_call
    slowest=$operation
  fi
done < <("$bench" --list-operations)
printf '  %-44s%8d\n' "slowest getter, $slowest" "$slowest_count"
