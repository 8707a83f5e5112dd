#!/usr/bin/env bash
# Static analysis of the library's sources with clang-tidy and the checked-in
# .clang-tidy; any warning fails the run. The compile commands come from a
# configure of their own (nothing is built), once for the block line codec
# and once for the portable one, so that both halves of the codec are read.
#
#   scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

clang_tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
status=0
checked=0
for codec in sse2 portable; do
  build=build/lint-$codec
  defines=()
  [ "$codec" = portable ] && defines=(-DCMAKE_CXX_FLAGS=-DKAVRO_PORTABLE_LINE_CODEC)
  cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DBUILD_TESTING=OFF -DKAVRO_BUILD_EXAMPLES=OFF -DKAVRO_BUILD_TOOLS=OFF "${defines[@]}" >/dev/null

  # Every source of the library the build compiles on this platform.
  mapfile -t sources < <(python3 -c '
import json, os, sys
root = os.path.realpath("src") + os.sep
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root):
        print(path)
' "$build/compile_commands.json" | sort -u)
  if [ ${#sources[@]} -eq 0 ]; then
    echo "lint: no library sources in $build/compile_commands.json" >&2
    exit 1
  fi

  echo "=== clang-tidy, ${codec} line codec: ${#sources[@]} sources"
  for source in "${sources[@]}"; do
    checked=$((checked + 1))
    # clang-tidy counts what it suppressed on stderr; the findings go to stdout.
    "$clang_tidy" --quiet -p "$build" "$source" 2> >(grep -Ev "^[0-9]+ warnings? generated\.$" >&2) || status=1
  done
done

if [ "$status" -ne 0 ]; then
  echo "lint: clang-tidy found problems" >&2
  exit 1
fi
echo "lint: ${checked} checks of library sources, no warnings"
