#!/usr/bin/env bash
# tools/check-window-guard.sh on made-up source trees: guarded window
# procedures and thread entries pass; each planted unguarded thread entry (a
# CreateThread procedure, a _beginthreadex one, a std::thread made with an
# unguarded lambda or a plain function) fails, and the failure names it.
set -euo pipefail
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/good/common" "$dir/good/usbfone"
cat >"$dir/good/common/ok_win.cpp" <<'SRC'
LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ui::Guard(w, [&] { return Handle(w, m, wp, lp); });
}
DWORD WINAPI Worker(void* param) {
  return ui::GuardThread([param] { return Work(param); });
}
void Start() {
  std::thread thread([this] { ui::GuardThread([this] { Run(); }); });
  thread_ = std::thread([this] { ui::GuardThread([this] { Run(); }); });
}
SRC
cat >"$dir/good/usbfone/entry_win.cpp" <<'SRC'
DWORD WINAPI ThreadOwner::Entry(void* parameter) {
  GuardThread(static_cast<ThreadStart*>(parameter));
}
SRC
output=$("$script" "$dir/good") || { echo "guarded tree refused: $output"; exit 1; }
echo "$output"
# Every entry of the guarded tree was looked at.
grep -qF '1 window procedures' <<<"$output" && grep -qF '4 thread entries' <<<"$output" ||
  { echo "the guarded tree's procedures and thread entries were not all found"; exit 1; }

failures=0
# plant NAME EXPECTED: writes stdin as the tree's one file, expects the check
# to fail naming EXPECTED.
plant() {
  local name=$1 expected=$2 tree="$dir/$1"
  mkdir -p "$tree/configurador"
  cp "$dir/good/common/ok_win.cpp" "$tree/configurador/ok_win.cpp"
  cat >"$tree/configurador/planted_win.cpp"
  local output status=0
  output=$("$script" "$tree") || status=$?
  if [ $status -eq 0 ]; then
    echo "$name: the check passed a planted unguarded thread entry"; failures=1
  elif ! grep -qF "$expected" <<<"$output"; then
    echo "$name: the failure does not name $expected: $output"; failures=1
  else
    echo "$name: refused as expected: $output"
  fi
}
plant create_thread 'configurador/planted_win.cpp:2: AskDrive is a thread entry outside the guard' <<'SRC'
// A worker started by CreateThread, its body run bare.
DWORD WINAPI AskDrive(void* param) {
  Ask(param);
  return 0;
}
SRC
plant guard_and_more 'configurador/planted_win.cpp:1: Pump is a thread entry outside the guard' <<'SRC'
DWORD WINAPI Pump(void* param) {
  Prepare(param);
  return ui::GuardThread([param] { return Work(param); });
}
SRC
plant beginthreadex 'configurador/planted_win.cpp:1: Reader is a thread entry outside the guard' <<'SRC'
unsigned __stdcall Reader(void* param) { return Read(param); }
SRC
plant std_thread_lambda 'configurador/planted_win.cpp:3: a std::thread runs outside the guard' <<'SRC'
void Server::Start() {
  // The thread's lambda calls its course directly.
  thread_ = std::thread([this] { Run(); });
}
SRC
plant std_thread_function 'configurador/planted_win.cpp:1: a std::thread runs outside the guard' <<'SRC'
void Start() { std::thread worker(Serve, 3); worker.detach(); }
SRC
exit $failures
