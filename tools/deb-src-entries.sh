#!/usr/bin/env bash
# Prints deb-src entries made from the machine's own apt entries of one
# release: the "deb" entries whose suite belongs to that release, copied
# with deb-src as the type, so source packages come from whatever mirror
# the machine is set up with. FORMAT is "list" (one-line entries of
# sources.list and sources.list.d/*.list) or "sources" (deb822 stanzas of
# sources.list.d/*.sources). Prints nothing when there are none.
#   deb-src-entries.sh list|sources APT_DIR RELEASE
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 list|sources APT_DIR RELEASE" >&2; exit 2; }
format=$1 apt_dir=$2 release=$3
shopt -s nullglob
case "$format" in
  list)
    # "deb [options] URI suite components..."
    for list in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list; do
      [ -f "$list" ] || continue
      awk -v release="$release" '
        $1 == "deb" {
          uri = 2
          if ($2 ~ /^\[/) { while (uri < NF && $uri !~ /\]$/) uri++; uri++ }
          if (index($(uri + 1), release) == 1) { sub(/^deb/, "deb-src"); print }
        }' "$list"
    done
    ;;
  sources)
    # Stanzas of fields separated by blank lines; comments are left out.
    lists=("$apt_dir"/sources.list.d/*.sources)
    [ ${#lists[@]} -gt 0 ] || exit 0
    awk -v release="$release" '
      function flush() {
        if (is_deb && of_release && enabled) { if (printed++) print ""; printf "%s", stanza }
        stanza = ""; is_deb = 0; of_release = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      FNR == 1 { flush() }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      tolower($1) == "types:" {
        for (i = 2; i <= NF; i++) if ($i == "deb") is_deb = 1
        stanza = stanza "Types: deb-src\n"; next
      }
      tolower($1) == "suites:" {
        for (i = 2; i <= NF; i++) if (index($i, release) == 1) of_release = 1
      }
      tolower($1) == "enabled:" && tolower($2) == "no" { enabled = 0 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "${lists[@]}"
    ;;
  *) echo "$0: format is list or sources" >&2; exit 2 ;;
esac
