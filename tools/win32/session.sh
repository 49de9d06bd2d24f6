# The 32-bit tests' session: the way (chroot or VM), its Wine slots (each a
# display, wineserver and prefix of its own), and commands run in it. Its
# state lives in BUILD/win32-session: the way, the VM's process and job queue.
# Sourced by tools/win32-root.sh.

# The way (chroot or vm), as the build decided it (cmake/wine-tests.cmake:
# whether this kernel runs 32-bit code, or TALVANE_WIN32_VM=1).
way() {
  local decided=$build/win32-way.txt
  [ -s "$decided" ] || die "no 32-bit way decided in $build (configure the build first)"
  cat "$decided"
}

# The command in the session's environment, as it is: the session's Wine
# (tools/wine-session.sh, its slots in build/win32-slots.txt), and the
# caller's WINE*, TALVANE_*, CTEST_RESOURCE_GROUP_* and LANG.
session_exec() {
  local way prefix
  way=$(cat "$state/way" 2>/dev/null) || die "no 32-bit session in $build (start it first)"
  if [ "$way" = vm ]; then prefix=$vm_prefix_dir; else prefix=$build/wineprefix32; fi
  local vars=(env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root
              "TALVANE_WINE_PREFIX=$prefix"
              "TALVANE_WINE_SLOTS=$(cat "$build/win32-slots.txt" 2>/dev/null || echo 1)")
  local name
  for name in $(compgen -e); do
    case "$name" in
      WINEPREFIX | DISPLAY | TALVANE_WINE_PREFIX | TALVANE_WINE_SLOTS) ;;
      WINE* | TALVANE_* | CTEST_RESOURCE_GROUP_* | LANG) vars+=("$name=${!name}") ;;
    esac
  done
  if [ "$way" = vm ]; then
    vm_run "${vars[@]}" "$@"
  else
    in_root "$root" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "${vars[@]}" "$@"
  fi
}

# The command in the slot of the session that ctest gave the test (slot 0
# when it gave none), with its WINEPREFIX and DISPLAY.
session_run() {
  session_exec "$clone/tools/wine-session.sh" run "$@"
}

# The root and, in the VM's way, its disk and prefix images, each made once
# (under the root's lock, so a session's start waits for a making under way).
session_images() {
  ensure
  [ "$(way)" = vm ] || return 0
  (
    flock 9
    vm_image
    vm_make_prefix_image
  ) 9>"$cache/win32-root.lock"
}

session_prepare() {
  local started=$SECONDS
  mkdir -p "$state"
  session_images
  echo "== 32-bit root and images ready ($(way)) in $((SECONDS - started)) s"
}

session_start() {
  ensure
  mkdir -p "$state"
  session_stop  # whatever an interrupted run left
  local way started=$SECONDS
  way=$(way)
  echo "$way" >"$state/way"
  if [ "$way" = vm ]; then
    session_images
    vm_boot "$vm_prefix_image" snapshot
    vm_programs "$clone/dist" "$build/win32/tests" "$build/win64/tests"
  fi
  # The slots: each a prefix, wineserver and display of its own, so that the
  # 64-bit tests' windows and input never meet the 32-bit ones, nor one
  # slot's another's; each slot's first window is paid here.
  TALVANE_WINE_WARMUP=$build/win32/tests/warmup.exe \
    session_exec "$clone/tools/wine-session.sh" start || die "the 32-bit Wine slots did not start"
  echo "== 32-bit session ready ($way) in $((SECONDS - started)) s"
}

session_stop() {
  [ -f "$state/way" ] || return 0
  if [ "$(cat "$state/way")" = vm ] && ! vm_alive; then
    rm -f "$state/way"
    return 0
  fi
  session_exec "$clone/tools/wine-session.sh" stop >/dev/null 2>&1 || true
  [ "$(cat "$state/way")" = vm ] && vm_stop
  rm -f "$state/way"
}
