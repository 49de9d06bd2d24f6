#!/usr/bin/env bash
# Starts or stops the test run's Wine: a private prefix (made once, kept
# between runs) and one persistent wineserver, so that each program starts in
# tens of milliseconds instead of a second.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the private prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
case "${1:-}" in
  start)
    mkdir -p "$WINEPREFIX"
    # Detached from our output, or whoever reads it would wait for the server.
    wineserver -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # Wine links the user's shell folders (Desktop, Documents, ...) to the
      # home folder it is given: here one inside the prefix.
      mkdir -p "$WINEPREFIX/home"
      HOME=$WINEPREFIX/home XDG_CONFIG_HOME=$WINEPREFIX/home/.config \
        wineboot -i </dev/null >/dev/null 2>&1
    fi
    # The tests' shell folders are folders of the prefix, whatever the
    # machine's home folder holds (and whichever Wine made the prefix): a
    # link leading out of it becomes an empty folder.
    for link in "$WINEPREFIX"/drive_c/users/*/* "$WINEPREFIX"/drive_c/users/*/AppData/*; do
      [ -L "$link" ] || continue
      case "$(readlink -f "$link")/" in
        "$(readlink -f "$WINEPREFIX")"/*) ;;
        *) rm -f "$link" && mkdir -p "$link" ;;
      esac
    done
    # The first program of a session brings up Wine's own services, which
    # live as long as the server; start them here, away from any test's
    # output, or the test runner would wait for them to close it.
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1
    echo "wine prefix ready: $WINEPREFIX"
    ;;
  stop)
    wineserver -k || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
