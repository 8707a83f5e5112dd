#!/usr/bin/env bash
# Installs from Debian what building and testing every part of the project
# needs, and nothing when all of it is already there. Run as root.
set -euo pipefail

packages=(
  # native build and tests; Ninja builds every preset (make builds the
  # example hosts' own makefile)
  cmake ninja-build g++ make pkg-config libgtest-dev googletest libbenchmark-dev
  # sanitizers, fuzzers, memory checking, static analysis, the layout check
  clang libclang-rt-14-dev llvm valgrind clang-tidy clang-format
  # the Windows DLLs and their test runs under Wine
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 wine wine32:i386 wine64
  # kavro-sp
  libcli11-dev rapidjson-dev
  # the settings file's schema checked by an independent validator
  python3-jsonschema
  # the host examples; lld links a host against the Windows import libraries
  # as Microsoft's linker does
  python3 mono-mcs mono-runtime lld
  # the Python package: its wheel built offline, installed into fresh virtual
  # environments, tested with pytest and mypy, and the device through pyserial
  python3-venv python3-build python3-wheel python3-setuptools python3-pytest python3-mypy python3-serial
  # kavro-sp's manual page and man to render it in its test; the shell whose
  # completion the tests run beside bash
  help2man man-db zsh
  # the browser configurator: emscripten (its optimiser needs acorn), and the
  # browser its end-to-end tests drive
  emscripten node-acorn chromium
  # scripts read values from CMakePresets.json
  jq
  # bench-report.sh times kavro-sp show beside grep and rg
  time ripgrep
)

missing=()
for package in "${packages[@]}"; do
  # For a package dpkg has never heard of, its complaint lands in the status
  # and the match fails just the same.
  status=$(dpkg-query -W -f='${Status}' "$package" 2>&1) || true
  [[ $status == *"install ok installed"* ]] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
