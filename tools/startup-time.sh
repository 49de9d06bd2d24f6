#!/usr/bin/env bash
# Start-up time of the settings window against two bare Win32 window
# programs, under the same Wine, in one run: process start to visible
# window, over 20 alternating starts of each (the settings window is visible
# only once its start-up load has read all 40 values of the seeded settings
# key and opened the telephones database). The yardsticks: bare.exe imports
# only what it uses; bare_imports.exe imports every system DLL the settings
# window imports and carries its manifest. Then the settings window's own
# profile of its steps (TALVANE_STARTUP_PROFILE), medians over its starts.
# Expects tools/build.sh to have run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
folder="$root/build/bench/Talvane"
tools="$root/build/win64/tests"
runs=${STARTUP_RUNS:-20}

if [ "${1:-}" != "--on-display" ]; then
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$root/dist/win64/configurador.exe" "$tools/bare.exe" "$tools/bare_imports.exe" "$folder/"
  cp "$tools/captador.exe" "$folder/captador.exe"
  cp "$tools/captador.exe" "$folder/vigia.exe"
  # The telephones database the settings name, so that the window opens
  # without the connection message.
  mkdir -p "$folder/dados"
  blank="$(sed -n 's/^JET_FIXTURE_DIR:PATH=//p' "$root/build/CMakeCache.txt")/empty.mdb"
  if [ ! -f "$blank" ]; then
    echo "startup-time: the test fixtures' blank Access file is missing: $blank" >&2
    exit 1
  fi
  "$root/build/make_talvane_mdb" "$blank" "$folder/dados/talvane.mdb" "Recepção" "201"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --on-display
fi

"$root/tools/wine-session.sh" start >/dev/null
trap '"$root/tools/wine-session.sh" stop >/dev/null' EXIT
rm -rf "$WINEPREFIX/drive_c/Talvane"
ln -s "$folder" "$WINEPREFIX/drive_c/Talvane"
wine reg delete 'HKLM\Software\Sonvara\config' /f >/dev/null 2>&1 || true
wine regedit /S "$(winepath -w "$root/tools/demo-settings.reg")"

profile="$folder/startup-profile.txt"
times="$folder/startup-times.txt"
rm -f "$profile"
# Output to files: Wine's background programs may keep a pipe open.
TALVANE_STARTUP_PROFILE="$(winepath -w "$profile")" \
  wine "$tools/startbench.exe" "$runs" "$(winepath -w "$folder/configurador.exe")" \
  "$(winepath -w "$folder/bare.exe")" "$(winepath -w "$folder/bare_imports.exe")" \
  >"$times" 2>&1
tr -d '\r' <"$times" | grep median
tr -d '\r' <"$times" | awk '
  /median/ { median[$1] = $3 }
  END {
    printf "configurador / bare window: %.2f\n", median["configurador.exe"] / median["bare.exe"]
    printf "configurador / bare window with the same imports and manifest: %.2f\n",
           median["configurador.exe"] / median["bare_imports.exe"]
  }'

echo
echo "The settings window's steps (medians over its starts; ms):"
printf "%8s %8s  %s\n" "step" "since" "ended"
tr -d '\r' <"$profile" | awk '
  NF >= 3 {
    step = $0; sub(/^ *[0-9.]+ +[0-9.]+  /, "", step)
    if (!(step in seen)) { seen[step] = ++steps; name[steps] = step }
    k = seen[step]; n[k]++; cost[k, n[k]] = $1; total[k, n[k]] = $2
  }
  function median(array, k, count,   i, j, t, v) {
    for (i = 1; i <= count; i++) v[i] = array[k, i]
    for (i = 2; i <= count; i++)
      for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return v[int((count + 1) / 2)]
  }
  END {
    for (k = 1; k <= steps; k++)
      printf "%8.1f %8.1f  %s\n", median(cost, k, n[k]), median(total, k, n[k]), name[k]
  }'
