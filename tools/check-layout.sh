#!/usr/bin/env bash
# The source tree as README.md describes it:
# - In the folders where a file's name says whether it uses Windows (the
#   programs' shared code, the handset library, the virtual handset, the
#   settings store, the Access layer, the icon and the settings program's
#   subsystems), a source or header without "_win" in its name uses no
#   Windows header, neither itself nor through the project's own headers.
# - The subsystems (configurador/mail, configurador/disk,
#   configurador/telefones) are used by the rest only through their headers
#   and never by each other (a source of theirs is never included).
# - README.md's folder table has a row for every top-level folder (but the
#   dot-folders, build* and dist), and every folder a row names exists.
# - No file of atrasador/ or handset/ includes one of configurador/: what
#   the programs share lies in common/.
# - Errors are shown through the one error box (common/errorbox_win.cpp);
#   every other message box of the product's sources is a question or a
#   notice asked on purpose, listed below with its reason, call by call.
# Argument: the source folder (default: the current one).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "${1:-.}"
subsystems=(configurador/mail configurador/disk configurador/telefones)
named=(common usbfone handset settings jet icon "${subsystems[@]}")
failed=0
sources=$(find . \( -path ./.git -o -path './build*' -o -path ./dist \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.rc' \) -print | sed 's|^\./||')

# "path:line:included" for every quoted include of the project's own files.
includes=$(grep -H -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' $sources |
  sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"$/:\1/')

for folder in "${subsystems[@]}"; do
  while IFS=: read -r file line included; do
    [ -n "$file" ] || continue
    case $file in "$folder"/*) continue;; esac
    for other in "${subsystems[@]}"; do
      if [ "$other" != "$folder" ]; then
        case $file in "$other"/*)
          echo "$file:$line: the subsystem $other uses $folder ($included)"; failed=1;;
        esac
      fi
    done
    case ${included#"$folder"/} in
      */*|*[!h]|*[!.]h) echo "$file:$line: $included is not one of $folder's headers"; failed=1;;
    esac
  done < <(grep -F ":$folder/" <<<"$includes" || true)
done

# The launcher and the virtual handset share the settings program's code
# only through common/: none of their files includes one of configurador/.
while IFS=: read -r file line included; do
  case $file in atrasador/*|handset/*)
    echo "$file:$line: $included belongs to the settings program (shared code: common/)"; failed=1;;
  esac
done < <(grep -F ':configurador/' <<<"$includes" || true)

# The sources and headers of those folders whose names say they use no
# Windows header.
portable=()
for folder in "${named[@]}"; do
  if [ ! -d "$folder" ]; then
    echo "$folder/: named as a folder of portable files, but not in the tree"
    failed=1
    continue
  fi
  for file in "$folder"/*.cpp "$folder"/*.h "$folder"/*.c; do
    [ -f "$file" ] || continue
    case ${file##*/} in *_win*) ;; *) portable+=("$file");; esac
  done
done
"$here/check-portable.sh" "${portable[@]}" || failed=1

# Through the project's own headers: every file that includes a Windows
# header, then every file that includes one of those, until no more come;
# an include resolves from the source folder, else from the including
# file's folder. A portable file including one of them is named with the
# line.
windows=$("$here/check-portable.sh" --list $sources)
through=$(awk -F: '
  FILENAME == ARGV[1] { windows[$0] = 1; next }
  FILENAME == ARGV[2] { exists[$0] = 1; next }
  FILENAME == ARGV[3] { portable[$0] = 1; next }
  {
    n++; file[n] = $1; line[n] = $2; target[n] = $3
    dir = $1; sub(/[^\/]*$/, "", dir)
    if (!($3 in exists) && ((dir $3) in exists)) target[n] = dir $3
  }
  END {
    do {
      more = 0
      for (i = 1; i <= n; i++)
        if ((target[i] in windows) && !(file[i] in windows)) { windows[file[i]] = 1; more = 1 }
    } while (more)
    for (i = 1; i <= n; i++)
      if ((file[i] in portable) && (target[i] in windows))
        print file[i] ":" line[i] ": " target[i] " uses a Windows header"
  }' <(printf '%s\n' "$windows") <(printf '%s\n' "$sources") \
     <(printf '%s\n' "${portable[@]}") <(printf '%s\n' "$includes"))
if [ -n "$through" ]; then
  echo "$through"
  echo "a file without _win in its name uses a Windows header through the project's own" >&2
  failed=1
fi

# README.md's folder table ("## Where things are"): the folders its rows
# name in their first cell, against the top-level folders of the tree.
rows=$(awk '/^## /{on = ($0 == "## Where things are"); next} on && /^\| *`/' README.md |
  cut -d'|' -f2 | grep -o '`[^`]*/`' | tr -d '`' | sed 's|/$||' || true)
if [ -z "$rows" ]; then
  echo "README.md: no folder table under \"## Where things are\""; failed=1
fi
while read -r folder; do
  [ -z "$folder" ] || [ -d "$folder" ] ||
    { echo "README.md names the folder $folder/, which is not in the tree"; failed=1; }
done <<<"$rows"
for folder in */; do
  folder=${folder%/}
  case $folder in build*|dist) continue;; esac
  grep -qxF "$folder" <<<"$rows" ||
    { echo "README.md's folder table has no row for $folder/"; failed=1; }
done

# Every message box call of the product's sources (the tests' own programs
# aside), as "file<TAB>call" with the call's whitespace collapsed, against
# the list of the allowed ones: file, call, why it is not the error box.
allowed_boxes='common/errorbox_win.cpp	MessageBoxW(owner, shown_text, caption, MB_OK | MB_ICONERROR | (owner ? 0 : MB_TASKMODAL))	the error box itself
configurador/form.cpp	MessageBoxW(owner, shown.c_str(), ApplicationTitle(), MB_OK)	the settings program'"'"'s plain message (notices such as the fifteen-telephone limit)
configurador/config.cpp	MessageBoxW(IsWindowVisible(hwnd()) ? hwnd() : nullptr, text.c_str(), form::ApplicationTitle(), MB_OK | MB_SETFOREGROUND | MB_TOPMOST)	notice at the close: the recorder did not end and keeps the previous settings
configurador/telefones/db_controls_win.cpp	MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONQUESTION)	question: delete the row?
configurador/telefones/db_controls_win.cpp	MessageBoxW(owner, text.c_str(), form::ApplicationTitle(), MB_YESNO | MB_ICONQUESTION)	question: close the recorder that holds the database?
usbfone/hid_device_win.cpp	MessageBoxA(nullptr, "memory allocation failed", "hid", MB_OK)	the library'"'"'s own notice of a failed allocation, as its hosts know it
usbfone/device_link_win.cpp	MessageBoxA(nullptr, "DevComm: Fetal Error.", "DBG", MB_ICONINFORMATION)	the library'"'"'s own notice of a fatal device status, as its hosts know it'
product=$(find . \( -path ./.git -o -path './build*' -o -path ./dist -o -path ./tests \) -prune -o \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sed 's|^\./||' | sort)
# shellcheck disable=SC2086
boxes=$(perl -e '
  for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!";
    local $/;
    my $text = <$in>;
    $text =~ s{//[^\n]*|/\*.*?\*/}{ }gs;
    while ($text =~ /\bMessageBox(?:Ex|Indirect)?[AW]?\s*\(/g) {
      my ($i, $depth, $start) = (pos($text) - 1, 0, $-[0]);
      for (; $i < length $text; ++$i) {
        my $c = substr($text, $i, 1);
        ++$depth if $c eq "(";
        last if $c eq ")" && --$depth == 0;
      }
      (my $call = substr($text, $start, $i + 1 - $start)) =~ s/\s+/ /g;
      $call =~ s/\( /(/g;
      print "$file\t$call\n";
    }
  }' $product)
listed=$(cut -f1,2 <<<"$allowed_boxes" | sort)
while IFS= read -r box; do
  [ -n "$box" ] || continue
  echo "${box%%$'\t'*}: ${box#*$'\t'} is a message box outside the error box and not in" \
    "tools/check-layout.sh's list of questions and notices (errors go to ui::ShowErrorBox)"
  failed=1
done < <(comm -23 <(sort <<<"$boxes") <(printf '%s\n' "$listed"))
while IFS= read -r box; do
  [ -n "$box" ] || continue
  echo "tools/check-layout.sh lists ${box#*$'\t'} in ${box%%$'\t'*}, which has no such call"
  failed=1
done < <(comm -13 <(sort <<<"$boxes") <(printf '%s\n' "$listed"))

[ $failed -eq 0 ] && echo "${#subsystems[@]} subsystems used through their headers only;" \
  "${#portable[@]} files without _win use no Windows header;" \
  "README.md's folder table matches the tree;" \
  "$(wc -l <<<"$boxes") message boxes, the error box and listed questions and notices"
exit $failed
