#!/usr/bin/env bash
# The main job, on a demo program folder: installs what is needed, builds,
# puts atrasador.exe beside a stand-in recorder in build/demo/Talvane, stores
# a start-up delay of 3 seconds and runs the launcher under wine64 on a
# virtual display. The stand-in notes in captador.log when it was started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
folder="$root/build/demo/Talvane"
delay=3

if [ "${1:-}" != "--on-display" ]; then
  "$root/tools/install-deps.sh"
  "$root/tools/build.sh"
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$root/dist/win64/atrasador.exe" "$root/build/win64/tests/captador.exe" "$folder/"
  exec xvfb-run -a "$0" --on-display
fi

"$root/tools/wine-session.sh" start
trap '"$root/tools/wine-session.sh" stop >/dev/null' EXIT
wine reg add 'HKLM\Software\Sonvara\config' /v Atraso /t REG_DWORD /d "$delay" /f >/dev/null
echo "Atraso = $delay s; starting $folder/atrasador.exe"
start=$(date +%s.%N)
wine "$folder/atrasador.exe"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "atrasador ended after %.2f s\n", e - s }'
for _ in $(seq 50); do [ -s "$folder/captador.log" ] && break; sleep 0.1; done
if [ -s "$folder/captador.log" ]; then
  echo "captador.exe was started $(wc -l <"$folder/captador.log") time(s): see $folder/captador.log"
else
  echo "captador.exe was not started" >&2
  exit 1
fi
