#!/usr/bin/env bash
# Runs the test suite under valgrind's memcheck: an unsanitised build, so
# that valgrind sees the library exactly as a host loads it. Any memory error
# (an invalid read or write, a use of uninitialised memory, a bad free) and
# any leak fails the test it happens in, and so the run.
#
#   scripts/memcheck.sh
#
# Only the tests that run a program of the build are checked: a test that
# runs a script (cmake -P and the like) would have valgrind check the
# script's interpreter instead. Those are listed as skipped; the ordinary
# test run covers them.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/memcheck

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WARNINGS_AS_ERRORS=ON \
  -DKAVRO_BUILD_EXAMPLES=OFF \
  -DMEMORYCHECK_COMMAND="$(command -v valgrind)" \
  "-DMEMORYCHECK_COMMAND_OPTIONS=--error-exitcode=97 --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --num-callers=30"
cmake --build "$build" -j2

# The tests whose command is a program built in this tree.
checked=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, sys
build = os.path.realpath(sys.argv[1])
for test in json.load(sys.stdin)["tests"]:
    program = os.path.realpath(test["command"][0]) if test.get("command") else ""
    print(("check " if program.startswith(build + os.sep) else "skip ") + test["name"])
' "$build")
names=$(sed -n 's/^check //p' <<<"$checked")
skipped=$(sed -n 's/^skip //p' <<<"$checked")
if [ -z "$names" ]; then
  echo "memcheck: no test runs a program of the build" >&2
  exit 1
fi
[ -z "$skipped" ] || echo "memcheck: not under valgrind (they run scripts): $(tr '\n' ' ' <<<"$skipped")"

regex="^($(paste -sd '|' <<<"$names"))\$"
ctest --test-dir "$build" -T memcheck -R "$regex" -j2 --output-on-failure
