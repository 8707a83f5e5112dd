#!/usr/bin/env bash
# The browser configurator's tests: the web preset's workflow (the library's
# suites in WebAssembly under node, the site's size), then the page end to
# end in Debian's chromium, driven by playwright-core from npm. kavro-sp from
# the native tree judges every line and diff the page gives, so it is built
# first when the native step has not built it already.
set -euo pipefail
cd "$(dirname "$0")/.."

# emcc's optimiser is a node program that needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs
cmake --workflow --preset web

kavro_sp=build/native/bin/kavro-sp
if [ ! -x "$kavro_sp" ]; then
  cmake --preset native
  cmake --build --preset native --target kavro-sp
fi

# playwright-core goes into the build tree, pinned by the lock file; it
# downloads no browser, the tests launch /usr/bin/chromium.
npm_dir=build/web/browser-tests
mkdir -p "$npm_dir"
cp tests/web/package.json tests/web/package-lock.json "$npm_dir/"
(cd "$npm_dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

# Downloads, files, the screenshot and chromium's own profile all stay in
# this run's folder.
output="$npm_dir/output"
rm -rf "$output"
mkdir -p "$output/tmp"
TMPDIR="$PWD/$output/tmp" NODE_PATH="$PWD/$npm_dir/node_modules" KAVRO_SITE="$PWD/build/web/site" KAVRO_SP="$PWD/$kavro_sp" \
  KAVRO_TEST_OUTPUT="$PWD/$output" node --test tests/web/
echo "web-tests: the screenshots of the page, the compare view and the print sheet are in $output" \
  "(configurator.png, compare.png, print-sheet.png; docs/ holds copies)"
