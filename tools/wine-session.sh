#!/usr/bin/env bash
# A test run's Wine: a pool of slots, each a private prefix (made once, kept
# between runs), a persistent wineserver of its own (so that each program
# starts in tens of milliseconds instead of a second) and a display of its
# own, so that suites on different slots run side by side without seeing
# each other's windows, registry, files or keyboard focus.
#
#   wine-session.sh start        make the missing prefixes, start every slot
#   wine-session.sh run CMD...   run CMD in the slot ctest gave the test
#                                (CTEST_RESOURCE_GROUP_0_WINE64 or _WINE32,
#                                "id:N,slots:1"); slot 0 when it gave none
#   wine-session.sh stop         stop every slot's server and display
#
# TALVANE_WINE_PREFIX names slot 0's prefix (slot N's is the same name with
# -N); TALVANE_WINE_SLOTS the number of slots (1 when unset). The 64-bit side
# runs it on the machine with build/wineprefix (the prefix tools/demo.sh and
# the benchmarks use too), the 32-bit side in its root or virtual machine
# (tools/win32/session.sh); cmake/wine-tests.cmake says how many slots.
# TALVANE_WINE_NICE (0 when unset) is the niceness of the slots' servers
# (wineserver, Xvfb, Wine's services) and of what runs in them.
# TALVANE_WINE_WARMUP names a program each slot runs once at its start: the
# first window of a session costs seconds more than the next ones (the
# display driver, fonts, Wine's desktop process), paid there and not by the
# first test.
set -euo pipefail
first=${TALVANE_WINE_PREFIX:?TALVANE_WINE_PREFIX must name the first prefix}
slots=${TALVANE_WINE_SLOTS:-1}
nice=(nice -n "${TALVANE_WINE_NICE:-0}")
export WINEDEBUG="${WINEDEBUG:--all}"
state=$first.slots

prefix_of() {
  if [ "$1" -eq 0 ]; then echo "$first"; else echo "$first-$1"; fi
}

# The tests' shell folders are folders of the prefix, whatever the machine's
# home folder holds (and whichever Wine made the prefix, or which prefix it
# was copied from): a link leading out of it becomes an empty folder.
keep_shell_folders_inside() {
  local prefix=$1 link
  for link in "$prefix"/drive_c/users/*/* "$prefix"/drive_c/users/*/AppData/*; do
    [ -L "$link" ] || continue
    case "$(readlink -f "$link")/" in
      "$(readlink -f "$prefix")"/*) ;;
      *) rm -f "$link" && mkdir -p "$link" ;;
    esac
  done
}

start_slot() {
  local slot=$1 prefix display
  prefix=$(prefix_of "$slot")
  mkdir -p "$state/$slot"
  # A display of the slot's own; Xvfb picks a free number and writes it.
  rm -f "$state/$slot/display"
  setsid "${nice[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$state/$slot/display" </dev/null >"$state/$slot/xvfb.log" 2>&1 &
  echo $! >"$state/$slot/xvfb.pid"
  for _ in $(seq 600); do
    [ -s "$state/$slot/display" ] && break
    sleep 0.1  # Xvfb writes its number once it listens; nothing to wait on
  done
  if [ ! -s "$state/$slot/display" ]; then
    echo "slot $slot: Xvfb did not start" >&2
    cat "$state/$slot/xvfb.log" >&2
    return 1
  fi
  display=:$(tr -d '\n' <"$state/$slot/display")
  keep_shell_folders_inside "$prefix"
  # Detached from our output, or whoever reads it would wait for the server.
  WINEPREFIX=$prefix "${nice[@]}" wineserver -p </dev/null >/dev/null 2>&1
  # The first program of a session brings up Wine's own services, which
  # live as long as the server; start them here, away from any test's
  # output, or the test runner would wait for them to close it.
  WINEPREFIX=$prefix DISPLAY=$display "${nice[@]}" wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  if [ -n "${TALVANE_WINE_WARMUP:-}" ] && [ -f "$TALVANE_WINE_WARMUP" ]; then
    local started=$SECONDS
    WINEPREFIX=$prefix DISPLAY=$display "${nice[@]}" wine "$TALVANE_WINE_WARMUP" </dev/null ||
      { echo "slot $slot: the warm-up window failed" >&2; return 1; }
    echo "slot $slot: first window in $((SECONDS - started)) s"
  fi
}

stop_slot() {
  local slot=$1
  WINEPREFIX=$(prefix_of "$slot") wineserver -k 2>/dev/null || true
  if [ -f "$state/$slot/xvfb.pid" ]; then
    kill "$(cat "$state/$slot/xvfb.pid")" 2>/dev/null || true
    rm -f "$state/$slot/xvfb.pid"
  fi
}

case "${1:-}" in
  start)
    # Whatever an interrupted run left.
    for ((slot = 0; slot < slots; slot++)); do stop_slot "$slot"; done
    if [ ! -f "$first/system.reg" ]; then
      # Wine links the user's shell folders (Desktop, Documents, ...) to the
      # home folder it is given: here one inside the prefix.
      mkdir -p "$first/home"
      WINEPREFIX=$first HOME=$first/home XDG_CONFIG_HOME=$first/home/.config \
        wineboot -i </dev/null >/dev/null 2>&1
      # Its registry saved before it is copied.
      WINEPREFIX=$first wineserver -w
    fi
    for ((slot = 1; slot < slots; slot++)); do
      prefix=$(prefix_of "$slot")
      # A copy of the first is a prefix in a second, where wineboot takes
      # tens; the copy's links into the first are mended on the slot's start.
      [ -f "$prefix/system.reg" ] || { rm -rf "$prefix" && cp -a "$first" "$prefix"; }
    done
    for ((slot = 0; slot < slots; slot++)); do start_slot "$slot"; done
    echo "wine prefixes ready: $slots slots, $first and beside it"
    ;;
  run)
    shift
    slot=0
    group=${CTEST_RESOURCE_GROUP_0_WINE64:-${CTEST_RESOURCE_GROUP_0_WINE32:-}}
    if [[ $group =~ id:([0-9]+) ]]; then slot=${BASH_REMATCH[1]}; fi
    [ -s "$state/$slot/display" ] || { echo "wine slot $slot is not started (wine_session_start)" >&2; exit 1; }
    export WINEPREFIX DISPLAY
    WINEPREFIX=$(prefix_of "$slot")
    DISPLAY=:$(tr -d '\n' <"$state/$slot/display")
    echo "wine slot $slot: $WINEPREFIX on display $DISPLAY" >&2
    exec "${nice[@]}" "$@"
    ;;
  stop)
    for ((slot = 0; slot < slots; slot++)); do stop_slot "$slot"; done
    ;;
  *)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
