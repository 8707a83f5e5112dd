#!/bin/sh
# Runs Windows programs of a cross build under Wine, in a Wine prefix that
# belongs to the build tree, so that a test run neither depends on nor
# disturbs the user's own ~/.wine.
#
#   wine-run.sh --prefix=DIR --arch=win32 --path=DIR [--loader=wine] run PROGRAM [ARGS...]
#   wine-run.sh --prefix=DIR --arch=win32 start    create the prefix, start a lasting wineserver
#   wine-run.sh --prefix=DIR --arch=win32 stop     stop that wineserver
#
# ctest runs `start` before the tests and `stop` after them. A program run
# without `start` still works: the prefix is created on first use and Wine
# starts a server of its own, only more slowly.
set -eu

loader=wine
dll_path=
prefix=
arch=
while [ $# -gt 0 ]; do
  case $1 in
    --prefix=*) prefix=${1#--prefix=} ;;
    --arch=*) arch=${1#--arch=} ;;
    --path=*) dll_path=${1#--path=} ;;
    --loader=*) loader=${1#--loader=} ;;
    *) break ;;
  esac
  shift
done
if [ -z "$prefix" ] || [ -z "$arch" ] || [ $# -eq 0 ]; then
  echo "usage: $0 --prefix=DIR --arch=ARCH [--path=DIR] [--loader=WINE] run|start|stop ..." >&2
  exit 2
fi
action=$1
shift

export WINEPREFIX="$prefix"
export WINEARCH="$arch"
# "-all" alone would hide why a program cannot start: a DLL that is not
# found then only shows as exit code 53. err+module names the missing DLL.
export WINEDEBUG="${KAVRO_WINEDEBUG:--all,err+module}"
# The tests are console programs; no window may open on a developer's screen.
unset DISPLAY WAYLAND_DISPLAY

# Creating a prefix takes a while and must happen once, even when ctest
# starts several programs at the same moment.
ready="$WINEPREFIX/.initialised"
ensure_prefix() {
  [ -f "$ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      # Without these overrides wineboot offers to install Wine Mono and
      # Gecko, which no test needs. The services it starts outlive it and
      # would inherit the lock, held then for as long as they run, and
      # every program waiting for the prefix would wait for ever: they get
      # no descriptor 9.
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >>"$WINEPREFIX.log" 2>&1 9>&-
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

case $action in
  run)
    ensure_prefix
    # Wine looks here, after the program's own folder, for the DLLs the
    # program imports. Z: is the whole Unix file system in every prefix.
    if [ -n "$dll_path" ]; then export WINEPATH="Z:$dll_path"; fi
    # Wine's own background processes (services.exe and the rest) are started
    # by whichever program comes first in a fresh session, inherit its
    # standard handles and live as long as the server. Handed ctest's pipe,
    # they would keep it open and ctest would wait for the test forever. So
    # the program writes into files, which are copied out when it ends.
    out=$(mktemp "${TMPDIR:-/tmp}/wine-run.out.XXXXXX")
    err=$(mktemp "${TMPDIR:-/tmp}/wine-run.err.XXXXXX")
    trap 'rm -f "$out" "$err"' EXIT
    trap 'exit 143' INT TERM
    status=0
    "$loader" "$@" >"$out" 2>"$err" || status=$?
    cat "$out"
    cat "$err" >&2
    exit "$status"
    ;;
  start)
    mkdir -p "$WINEPREFIX"
    # The server keeps running in the background; it must not hold on to
    # ctest's output pipe, or ctest would wait for it forever. It fails
    # when a server already runs for this prefix, which is as good.
    wineserver --persistent >>"$WINEPREFIX.log" 2>&1 </dev/null || true
    ensure_prefix
    # The prefix's services (winedevice.exe and others) outlive the program
    # that starts them and keep its output open. Started by the first test,
    # they would hold ctest's pipe and ctest would wait forever; started
    # here, they hold nothing.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot >>"$WINEPREFIX.log" 2>&1 </dev/null || true
    ;;
  stop)
    [ -d "$WINEPREFIX" ] || exit 0
    wineserver --kill >>"$WINEPREFIX.log" 2>&1 || true
    ;;
  *)
    echo "$0: unknown action $action" >&2
    exit 2
    ;;
esac
