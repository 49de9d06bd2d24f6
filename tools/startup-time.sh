#!/usr/bin/env bash
# Start-up time of the settings window against a bare Win32 window program,
# under the same Wine, in one run: process start to visible window, over 20
# alternating starts of each (the settings window is visible only once its
# start-up load has read all 40 values of the seeded settings key). Expects
# tools/build.sh to have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
folder="$root/build/bench/Talvane"
tools="$root/build/win64/tests"

if [ "${1:-}" != "--on-display" ]; then
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$root/dist/win64/configurador.exe" "$tools/bare.exe" "$folder/"
  cp "$tools/captador.exe" "$folder/captador.exe"
  cp "$tools/captador.exe" "$folder/vigia.exe"
  # The telephones database the settings name, so that the window opens
  # without the connection message.
  mkdir -p "$folder/dados"
  blank="$(sed -n 's/^JET_FIXTURE_DIR:PATH=//p' "$root/build/CMakeCache.txt")/empty.mdb"
  "$root/build/make_talvane_mdb" "$blank" "$folder/dados/talvane.mdb" "Recepção" "201"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display
fi

"$root/tools/wine-session.sh" start >/dev/null
trap '"$root/tools/wine-session.sh" stop >/dev/null' EXIT
rm -rf "$WINEPREFIX/drive_c/Talvane"
ln -s "$folder" "$WINEPREFIX/drive_c/Talvane"
wine reg delete 'HKLM\Software\Sonvara\config' /f >/dev/null 2>&1 || true
wine regedit /S "$(winepath -w "$root/tools/demo-settings.reg")"
wine "$tools/startbench.exe" 20 "$(winepath -w "$folder/configurador.exe")" \
  "$(winepath -w "$folder/bare.exe")"
