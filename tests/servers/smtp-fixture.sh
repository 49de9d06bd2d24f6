#!/usr/bin/env bash
# Starts or stops the tests' SMTP servers (smtp_server.py) for one test run.
set -euo pipefail
folder=$2
case "$1" in
  start)
    rm -rf "$folder" && mkdir -p "$folder"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
      -keyout "$folder/key.pem" -out "$folder/cert.pem" 2>/dev/null
    # Detached from our output, or the test runner would wait for it.
    /usr/bin/python3 "$(dirname "$0")/smtp_server.py" "$folder" \
      </dev/null >"$folder.log" 2>&1 &
    echo $! >"$folder.pid"
    # Seconds on the host; longer in the 32-bit tests' virtual machine.
    for _ in $(seq 600); do
      [ -s "$folder/ports.txt" ] && { cat "$folder/ports.txt"; exit 0; }
      sleep 0.05
    done
    echo "the SMTP servers did not start:" >&2
    cat "$folder.log" >&2
    exit 1
    ;;
  stop)
    [ -f "$folder.pid" ] && kill "$(cat "$folder.pid")" 2>/dev/null || true
    rm -f "$folder.pid"
    ;;
esac
