# The 32-bit tests' session: the way (chroot or VM), its own display,
# wineserver and prefix, and commands run in it. Its state lives in
# BUILD/win32-session: the way, the display, the VM's process and job queue.
# Sourced by tools/win32-root.sh.

# The way (chroot or vm), as the build decided it (cmake/wine-tests.cmake:
# whether this kernel runs 32-bit code, or TALVANE_WIN32_VM=1).
way() {
  local decided=$build/win32-way.txt
  [ -s "$decided" ] || die "no 32-bit way decided in $build (configure the build first)"
  cat "$decided"
}

# The command in the session's environment.
session_run() {
  local way prefix
  way=$(cat "$state/way" 2>/dev/null) || die "no 32-bit session in $build (start it first)"
  if [ "$way" = vm ]; then prefix=$vm_prefix_dir; else prefix=$build/wineprefix32; fi
  local vars=(env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root
              "WINEPREFIX=$prefix" "DISPLAY=$(cat "$state/display" 2>/dev/null)")
  local name
  for name in $(compgen -e); do
    case "$name" in
      WINEPREFIX | DISPLAY) ;;
      WINE* | TALVANE_* | LANG) vars+=("$name=${!name}") ;;
    esac
  done
  if [ "$way" = vm ]; then
    vm_run "${vars[@]}" "$@"
  else
    in_root "$root" /bin/sh -c 'cd "$0" 2>/dev/null || cd /; exec "$@"' "$PWD" "${vars[@]}" "$@"
  fi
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
  # A virtual display of the session's own, so that the 64-bit tests' windows
  # and input never meet the 32-bit ones.
  session_run /bin/sh -c '
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$0/display.part" \
      </dev/null >"$0/xvfb.log" 2>&1 &
    echo $! >"$0/xvfb.pid"
    for _ in $(seq 600); do [ -s "$0/display.part" ] && break; sleep 0.1; done
    [ -s "$0/display.part" ] || { cat "$0/xvfb.log"; exit 1; }
    echo ":$(cat "$0/display.part")" >"$0/display"' "$state"
  echo "== display $(cat "$state/display")"
  session_run "$clone/tools/wine-session.sh" start
  # The first window of a session costs seconds more than the next ones
  # (the display driver, fonts, Wine's desktop process): paid here, not by
  # the first test.
  local warmup=$build/win32/tests/warmup.exe
  if [ -f "$warmup" ]; then
    local warm=$SECONDS
    session_run wine "$warmup" || die "the warm-up window failed"
    echo "== first window in $((SECONDS - warm)) s"
  fi
  echo "== 32-bit session ready ($way) in $((SECONDS - started)) s"
}

session_stop() {
  [ -f "$state/way" ] || return 0
  if [ "$(cat "$state/way")" = vm ] && ! vm_alive; then
    rm -f "$state/way" "$state/display"
    return 0
  fi
  session_run "$clone/tools/wine-session.sh" stop >/dev/null 2>&1 || true
  session_run /bin/sh -c '[ -f "$0/xvfb.pid" ] && kill "$(cat "$0/xvfb.pid")" 2>/dev/null; rm -f "$0/xvfb.pid"' \
    "$state" || true
  [ "$(cat "$state/way")" = vm ] && vm_stop
  rm -f "$state/way" "$state/display"
}
