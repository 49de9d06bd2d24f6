#!/usr/bin/env bash
# The main job: the settings window on a demo program folder. Installs what
# is needed, builds, and puts configurador.exe and atrasador.exe in
# build/demo/Talvane beside stand-ins for the recorder (captador.exe), the
# line monitor (vigia.exe) and the support program, each of which notes its
# starts in a .log file beside it, and a telephones database with a few rows
# in its "dados" folder (made by build/make_talvane_mdb from the blank Access
# file of the test fixtures; without the fixtures' folder it says so and
# leaves the database out, and the telephones page then shows its connection
# failure). Wine's C:\Talvane is that folder, as the
# database folder of tools/demo-settings.reg names it. Seeds the settings
# key with tools/demo-settings.reg and opens the window under wine64.
#
# With a display, the window stays until you close it (the power, save or
# cross key). Without one, it runs on a virtual display, saves a screenshot
# of each page in build/demo/screenshots/ and closes the window itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
folder="$root/build/demo/Talvane"
shots="$root/build/demo/screenshots"
tools="$root/build/win64/tests"

if [ "${1:-}" != "--on-display" ]; then
  "$root/tools/install-deps.sh"
  "$root/tools/build.sh"
  rm -rf "$folder" "$shots" && mkdir -p "$folder/suporte" "$shots"
  cp "$root/dist/win64/configurador.exe" "$root/dist/win64/atrasador.exe" "$folder/"
  cp "$tools/captador.exe" "$folder/captador.exe"
  cp "$tools/captador.exe" "$folder/vigia.exe"
  cp "$tools/captador.exe" "$folder/suporte/TeamViewerQS.exe"
  mkdir -p "$folder/dados"
  fixtures="$(sed -n 's/^JET_FIXTURE_DIR:PATH=//p' "$root/build/CMakeCache.txt")"
  if "$root/tools/need-fixtures.sh" "$fixtures" "the demo's telephone database"; then
    "$root/build/make_talvane_mdb" "$fixtures/empty.mdb" "$folder/dados/talvane.mdb" \
      "Recepção" "201" "João Silva" "11 5555-1234" "Maria Aparecida" "21 98765-4321" \
      "Suporte técnico" "0800 555 0101" "Diretoria" "202"
  else
    echo "the window opens without a telephone database: its telephones page shows the connection failure"
  fi
  if [ -n "${DISPLAY:-}" ]; then
    exec "$0" --on-display
  fi
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display --screenshots
fi

"$root/tools/wine-session.sh" start
trap '"$root/tools/wine-session.sh" stop >/dev/null' EXIT
# The settings' database folder, C:\Talvane\dados\, is the demo folder's.
rm -rf "$WINEPREFIX/drive_c/Talvane"
ln -s "$folder" "$WINEPREFIX/drive_c/Talvane"
wine reg delete 'HKLM\Software\Sonvara\config' /f >/dev/null 2>&1 || true
wine regedit /S "$(winepath -w "$root/tools/demo-settings.reg")"
echo "settings seeded from tools/demo-settings.reg; starting $folder/configurador.exe"
wine "$folder/configurador.exe" &
app=$!

if [ "${2:-}" = "--screenshots" ]; then
  pages=(configuracoes email discos sistema telefones)
  for i in "${!pages[@]}"; do
    # The disk page is shown after a press of "Calcular" (control 402).
    press=(); [ "${pages[$i]}" = discos ] && press=(402)
    wine "$tools/screenshot.exe" "$(winepath -w "$shots/${pages[$i]}.bmp")" "$i" "${press[@]}"
    bmptopnm "$shots/${pages[$i]}.bmp" 2>/dev/null | pnmtopng >"$shots/${pages[$i]}.png"
    rm "$shots/${pages[$i]}.bmp"
  done
  echo "screenshots of the five pages: $shots/"
  wine "$tools/screenshot.exe" close
fi
wait "$app" || true
for log in vigia captador; do
  if [ -s "$folder/$log.log" ]; then
    echo "$log.exe was started $(wc -l <"$folder/$log.log") time(s): see $folder/$log.log"
  else
    echo "$log.exe was not started"
  fi
done
