#!/usr/bin/env bash
# The README's picture of the programs' icon: the settings window of the
# demo folder (made by tools/demo.sh) in a Wine virtual desktop, whose task
# bar shows the window's button with the class icon, saved as
# docs/screenshots/taskbar.png. Runs on a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
folder="$root/build/demo/Talvane"
tools="$root/build/win64/tests"
out="$root/docs/screenshots/taskbar.png"
[ -x "$folder/configurador.exe" ] || { echo "no demo folder: run tools/demo.sh first" >&2; exit 1; }
if [ "${1:-}" != "--on-display" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display
fi

"$root/tools/wine-session.sh" start
trap '"$root/tools/wine-session.sh" stop >/dev/null' EXIT
rm -rf "$WINEPREFIX/drive_c/Talvane"
ln -s "$folder" "$WINEPREFIX/drive_c/Talvane"
wine reg delete 'HKLM\Software\Sonvara\config' /f >/dev/null 2>&1 || true
wine regedit /S "$(winepath -w "$root/tools/demo-settings.reg")"
desktop="explorer /desktop=talvane,640x780"
wine $desktop "$folder/configurador.exe" &
app=$!
bmp="$root/build/taskbar.bmp"
wine $desktop "$tools/screenshot.exe" desktop "$(winepath -w "$bmp")"
bmptopnm "$bmp" 2>/dev/null | pnmtopng >"$out"
rm "$bmp"
wine $desktop "$tools/screenshot.exe" close
wait "$app" || true
echo "saved $out"
