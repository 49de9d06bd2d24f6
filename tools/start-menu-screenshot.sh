#!/usr/bin/env bash
# The README's pictures of the programs' icon: the icon itself as the build
# draws it (48 pixels, docs/screenshots/icon.png), and the 64-bit setup program
# installed silently into the build's Wine prefix (its default folder), the
# settings window of the demo folder (made by tools/demo.sh) open in a Wine
# virtual desktop with a task bar, and its Start menu opened at "Talvane
# Mono" (saved as docs/screenshots/start-menu.png), then uninstalled again.
# Wine 8 draws neither the task bar's button nor the menu's entries with
# their program's icon. Runs on a virtual display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
folder="$root/build/demo/Talvane"
tools="$root/build/win64/tests"
out="$root/docs/screenshots/start-menu.png"
[ -x "$folder/configurador.exe" ] || { echo "no demo folder: run tools/demo.sh first" >&2; exit 1; }
if [ "${1:-}" != "--on-display" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display
fi

pam="$root/build/icon.pam"
"$root/build/win64/make_icon" "$root/build/icon.ico" "$pam"
pamtopng "$pam" >"$root/docs/screenshots/icon.png"
rm "$pam" "$root/build/icon.ico"

"$root/tools/wine-session.sh" start
# Every program of this run in one virtual desktop with a task bar and a
# Start menu (Wine gives them to the desktop named "shell"), for this run only.
explorer='HKCU\Software\Wine\Explorer'
wine reg add "$explorer\\Desktops" /v shell /d 640x760 /f >/dev/null
wine reg add "$explorer" /v Desktop /d shell /f >/dev/null
trap 'wine reg delete "$explorer" /v Desktop /f >/dev/null 2>&1;
      "$root/tools/wine-session.sh" stop >/dev/null' EXIT
rm -rf "$WINEPREFIX/drive_c/Talvane"
ln -s "$folder" "$WINEPREFIX/drive_c/Talvane"
wine reg delete 'HKLM\Software\Sonvara\config' /f >/dev/null 2>&1 || true
wine regedit /S "$(winepath -w "$root/tools/demo-settings.reg")"
wine "$root/dist/win64/talvane-setup.exe" /S
wine "$folder/configurador.exe" &
app=$!
bmp="$root/build/taskbar.bmp"
wine "$tools/screenshot.exe" desktop "$(winepath -w "$bmp")" menu
bmptopnm "$bmp" 2>/dev/null | pnmtopng >"$out"
rm "$bmp"
wine "$tools/screenshot.exe" close
wait "$app" || true
wine 'C:\Program Files\Talvane\desinstalar.exe' /S
sleep 3
echo "saved $out"
