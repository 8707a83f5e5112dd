# What the library costs a host, as ratios to its yardsticks, and as
# instructions per call; and how fast kavro-sp finds the settings line in a
# log, beside grep.
#
#   scripts/bench-report.sh [KAVRO_BENCH]
#   scripts/bench-report.sh --log-scan [KAVRO_BENCH]    (only the log, about a minute)
#
# Builds the `bench` preset (unless the path of a kavro-bench is given), runs
# kavro-bench once with JSON output and prints each figure against what it is
# judged by: building and parsing the line against memcpy of the line and
# against the snprintf/sscanf codec a host would write, the last key of each
# table against its first. The machines are shared and noisy, so the run
# repeats every benchmark and compares medians, and ratios rather than
# times.
#
# Then the log: a 1 GiB device log with the settings line at its end, made
# once in the build tree (bench/work), read once so that it is in the page
# cache, and searched in turn by `kavro-sp show LOG`, `grep -a -m1 '^SP#' LOG`
# and, when it is installed, `rg --no-mmap -m1 '^SP#' LOG`: medians of 9 runs
# of each, their user and system times and largest resident memory (from
# /usr/bin/time), and show's time as a multiple of grep's, which should be
# at most 1.5. grep only looks for the prefix; show counts every line, finds
# broken and different lines, and checks the line. Two logs: lines of plain
# text, and lines that each hold a '#'.
#
# Last, under callgrind, the instructions one call costs: building the line,
# parsing it and the costliest getter, counts that do not depend on the load
# of the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

log_scan_only=false
if [ "${1:-}" = --log-scan ]; then
  log_scan_only=true
  shift
fi
bench=${1:-}
if [ -z "$bench" ]; then
  mkdir -p build && cmake --preset bench >build/bench-report-configure.log
  cmake --build --preset bench
  bench=build/bench/bench/kavro-bench
fi
[ -x "$bench" ] || { echo "bench-report: no kavro-bench at $bench" >&2; exit 1; }
kavro_sp=$(dirname "$(dirname "$bench")")/bin/kavro-sp
[ -x "$kavro_sp" ] || { echo "bench-report: no kavro-sp at $kavro_sp" >&2; exit 1; }

# kavro-sp show of a 1 GiB log in the page cache, beside grep (and rg).
log_scan_report() {
  if [ ! -x /usr/bin/time ]; then
    echo "bench-report: /usr/bin/time is not installed (package time); no log figures" >&2
    return 0
  fi
  local work
  work=$(dirname "$bench")/work
  mkdir -p "$work"
  python3 - "$kavro_sp" "$work" examples/device-settings.sp <<'EOF'
import os
import shutil
import statistics
import subprocess
import sys
import time

kavro_sp, work, line_file = sys.argv[1:4]
size = 1 << 30
lines = {
    "plain": b"2026-12-24 01:00:00.125 vib axis=2 rms=0.0123 peak=0.0456 temp=21.5 ok\r\n",
    "hashes": b"2026-12-24 01:00:00.125 vib axis=2 rms=0.0123 peak=0.0456 temp=21.5 #ok\r\n",
}
with open(line_file, "rb") as file:
    settings_line = file.read()


def make_log(path, line):
    """Lines of `line` up to the settings line, which ends the log at 1 GiB."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    left = size - len(settings_line)
    block = line * 4096
    with open(path + ".part", "wb") as log:
        while left >= len(block):
            log.write(block)
            left -= len(block)
        log.write(line * (left // len(line)))
        left %= len(line)
        log.write(b"x" * (left - 2) + b"\r\n" if left >= 2 else b"\n" * left)
        log.write(settings_line)
    os.replace(path + ".part", path)


def warm(path):
    with open(path, "rb", buffering=0) as log:
        while log.read(1 << 20):
            pass


def timed(words, path):
    """Wall, user and system seconds and the largest resident KiB of one run.
    The wall time is taken here, finer than /usr/bin/time's hundredths."""
    times = os.path.join(work, "time.txt")
    with open(os.path.join(work, "output.txt"), "wb") as output:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", times] + words + [path],
                       stdout=output, check=True)
        wall = time.perf_counter() - start
    with open(times) as file:
        user, system, rss = file.read().split()[-3:]
    return wall, float(user), float(system), int(rss)


show, grep = "kavro-sp show", "grep -a -m1 '^SP#'"
commands = {show: [kavro_sp, "show"], grep: ["grep", "-a", "-m1", "^SP#"]}
if shutil.which("rg"):
    commands["rg --no-mmap -m1 '^SP#'"] = ["rg", "--no-mmap", "-m1", "^SP#"]
runs = 9
for name, line in lines.items():
    path = os.path.join(work, f"device-{name}-1g.log")
    make_log(path, line)
    warm(path)
    results = {command: [] for command in commands}
    for _ in range(runs):
        for command, words in commands.items():
            results[command].append(timed(words, path))
    print(f"\n1 GiB log, {name} lines, in the page cache; medians of {runs} runs, load "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}:")
    print(f"  {'':<26}{'wall s':>8}{'user s':>8}{'sys s':>8}{'max RSS':>14}")
    medians = {}
    for command, figures in results.items():
        medians[command] = statistics.median(f[0] for f in figures)
        print(f"  {command:<26}{medians[command]:>8.3f}{statistics.median(f[1] for f in figures):>8.3f}"
              f"{statistics.median(f[2] for f in figures):>8.3f}{max(f[3] for f in figures):>10} KiB")
    ratio = medians[show] / medians[grep]
    print(f"  show / grep: {ratio:.2f}   target <= 1.5  {'met' if ratio <= 1.5 else 'MISSED'}")
EOF
}

if $log_scan_only; then
  log_scan_report
  exit 0
fi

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

echo
echo "the settings line at the end of a device log, kavro-sp beside grep:"
log_scan_report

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
