#!/usr/bin/env bash
# tools/deb-src-entries.sh on a made-up apt folder holding both formats:
# only the "deb" entries of the given release come out, as deb-src, with
# their options and mirror unchanged.
set -euo pipefail
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/sources.list.d"
cat >"$dir/sources.list" <<'SRC'
deb http://mirror.example/debian bookworm main contrib
# deb http://mirror.example/debian bookworm-backports main
deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://mirror.example/security bookworm-security main
deb-src http://mirror.example/debian bullseye main
deb http://mirror.example/old bullseye main
deb https://vendor.example/apt stable main
SRC
cat >"$dir/sources.list.d/extra.list" <<'SRC'
deb [trusted=yes] file:/srv/local-mirror bookworm-updates main
SRC
cat >"$dir/sources.list.d/debian.sources" <<'SRC'
Types: deb
# a note on the mirror
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example/debian
Suites: bookworm-backports
Components: main
Enabled: no

Types: deb
URIs: https://vendor.example/apt
Suites: nodistro
Components: main
SRC
cat >"$dir/sources.list.d/both.sources" <<'SRC'
Types: deb deb-src
URIs: http://mirror.example/security
Suites: bookworm-security
Components: main
SRC

expect() {
  local format=$1 want=$2 got
  got=$("$script" "$format" "$dir" bookworm)
  if [ "$got" != "$want" ]; then
    echo "FAIL: $format entries"; diff <(echo "$want") <(echo "$got") || true
    exit 1
  fi
}
expect list 'deb-src http://mirror.example/debian bookworm main contrib
deb-src [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://mirror.example/security bookworm-security main
deb-src [trusted=yes] file:/srv/local-mirror bookworm-updates main'
expect sources 'Types: deb-src
URIs: http://mirror.example/security
Suites: bookworm-security
Components: main

Types: deb-src
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
# No entry of another release.
[ -z "$("$script" list "$dir" trixie)$("$script" sources "$dir" trixie)" ] || {
  echo "FAIL: entries for a release the folder does not have"; exit 1; }
echo "deb-src entries as expected"
