/*
 * Finds the running program's path and folder, starts programs through the shell, looks up the
 * companions' top-level windows by title and class, and opens the recorder's process. PaintingWait
 * ties these together for the close check. ForRecorderToEnd looks at the window and process every
 * 50 ms through NextRecorderWaitStep, while Pump keeps the caller's window painting and answering
 * sent messages, and hide runs once past hide_after_ms.
 */
#include "common/companion_win.h"

#include <shellapi.h>

#include <utility>
#include <vector>

#include "common/companion.h"
#include "common/text_win.h"

namespace companion {

std::string ModulePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(
        nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A cut path comes back as the full buffer size, so only a shorter length is whole; each retry
    // doubles the buffer: 260, 520, 1040.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

std::string ProgramFolder() { return FolderOf(ModulePath()); }

void StartProgram(const std::string& path) {
  ShellExecuteA(nullptr, nullptr, path.c_str(), "", nullptr, SW_SHOWNORMAL);
}

namespace {

struct WideQuery {
  const wchar_t* window_class;
  std::wstring_view title;
  HWND found = nullptr;
};

// Returning TRUE lets EnumWindows go on; FALSE stops it, so found holds the first match in
// enumeration order.
BOOL CALLBACK MatchWindowW(HWND window, LPARAM param) {
  auto* query = reinterpret_cast<WideQuery*>(param);
  wchar_t text[256];
  // A window with no title gives length 0 and is compared as an empty text.
  const int length = GetWindowTextW(window, text, 256);
  if (std::wstring_view(text, length > 0 ? length : 0) != query->title) return TRUE;
  if (query->window_class) {
    wchar_t name[256];
    const int name_length = GetClassNameW(window, name, 256);
    // A window whose class cannot be read is skipped; otherwise the class is compared ignoring
    // case.
    if (name_length <= 0 || lstrcmpiW(name, query->window_class) != 0) {
      return TRUE;
    }
  }
  query->found = window;
  return FALSE;
}

}  // namespace

HWND FindCompanionWindowW(const wchar_t* window_class, std::wstring_view title) {
  WideQuery query{window_class, title};
  // EnumWindows calls back before it returns, so the address of this local query stays valid
  // throughout.
  EnumWindows(MatchWindowW, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

HWND FindCompanionWindow(const char* window_class, std::string_view title) {
  // The names are fixed in code page 1252, whatever the system's ANSI page.
  const std::wstring wide_class = window_class ? ui::From1252(window_class) : std::wstring();
  return FindCompanionWindowW(window_class ? wide_class.c_str() : nullptr, ui::From1252(title));
}

void PostClose(HWND window) {
  if (window) PostMessageA(window, WM_CLOSE, 0, 0);
}


namespace {

constexpr DWORD kPollMs = 50;

}  // namespace

win::UniqueHandle StartProgramProcess(const std::string& path) {
  // The same request as StartProgram's, asking for the process as well.
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS hands back hProcess for the UniqueHandle to own; FLAG_NO_UI keeps the shell
  // from showing its own error box.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpFile = path.c_str();
  info.lpParameters = "";
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return win::UniqueHandle();
  return win::UniqueHandle(info.hProcess);
}

RunningRecorder FindRunningRecorder() {
  RunningRecorder recorder;
  // Any class is accepted here, unlike RecorderWindowExists, which also needs the application
  // class.
  recorder.window = FindCompanionWindow(nullptr, kRecorderTitle);
  if (!recorder.window) return recorder;
  DWORD id = 0;
  GetWindowThreadProcessId(recorder.window, &id);
  // SYNCHRONIZE alone is enough to wait; the creation time needs the query
  // right, which a recorder of another user may refuse.
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
  // If this open is refused too, process stays null and the wait goes by the window alone.
  if (!process) process = OpenProcess(SYNCHRONIZE, FALSE, id);
  recorder.process.reset(process);
  FILETIME created{}, exited{}, kernel{}, user{};
  if (process && GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    // The two FILETIME halves joined into one 64-bit count, the same form SystemTimeNow gives, so
    // the two compare directly.
    recorder.started = (static_cast<uint64_t>(created.dwHighDateTime) << 32) |
                       created.dwLowDateTime;
  }
  return recorder;
}

bool RecorderWindowExists() {
  return FindCompanionWindow(kApplicationClass, kRecorderTitle) != nullptr;
}

RecorderWaitBounds RecorderWaitBoundsOfSession() {
  const auto variable = [](const char* name) {
    char value[32] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    // A length of 32 or more is the size the value would need, so a value that does not fit counts
    // as unset, like an absent one.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
  };
  return RecorderWaitBoundsFrom(variable("TALVANE_RECORDER_HIDE_MS"),
                                variable("TALVANE_RECORDER_GIVE_UP_MS"));
}

uint64_t SystemTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

PaintingWait::PaintingWait(RecorderWaitBounds bounds, std::function<void()> hide)
    : bounds_(bounds), hide_(std::move(hide)), started_(GetTickCount()) {}

// Unsigned subtraction stays right across GetTickCount's wrap.
uint32_t PaintingWait::elapsed() const { return GetTickCount() - started_; }

void PaintingWait::HideOnce() {
  if (hidden_) return;
  hidden_ = true;
  if (hide_) hide_();
}

bool PaintingWait::Pump(HANDLE object, uint32_t poll_ms) {
  // Without an object the count is 0, and this becomes a plain timed wait for paint or sent
  // messages.
  const DWORD result = MsgWaitForMultipleObjects(object ? 1 : 0, object ? &object : nullptr,
                                                 FALSE, poll_ms, QS_PAINT | QS_SENDMESSAGE);
  // Only painting is taken from the queue; sent messages are answered by
  // the look itself.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) {
    DispatchMessageW(&message);
  }
  // An abandoned mutex counts as signalled because the wait then owns it.
  return object && (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0);
}

bool PaintingWait::ForRecorderToEnd(const RunningRecorder& recorder) {
  // A process that could not be opened counts as ended from the start, leaving the window as the
  // only sign that the recorder runs.
  bool ended = !recorder.process.valid();
  for (;;) {
    // A zero-timeout check; once the process has ended it is not asked again.
    if (!ended) ended = WaitForSingleObject(recorder.process.get(), 0) == WAIT_OBJECT_0;
    switch (NextRecorderWaitStep(bounds_, RecorderWindowExists(), !ended, elapsed(), hidden_)) {
      case RecorderWaitStep::kStart: return true;
      case RecorderWaitStep::kGiveUp: return false;
      case RecorderWaitStep::kHide: HideOnce(); break;
      case RecorderWaitStep::kWait: break;
    }
    // The process's end wakes the wait at once; the window is looked up
    // again every poll.
    if (Pump(ended ? nullptr : recorder.process.get(), kPollMs)) ended = true;
  }
}

bool PaintingWait::ForObject(HANDLE object, uint32_t bound_ms) {
  const DWORD begin = GetTickCount();
  for (;;) {
    if (Pump(object, kPollMs)) return true;
    // The bound counts from this call, while hiding counts from the wait's construction.
    if (GetTickCount() - begin >= bound_ms) return false;
    if (elapsed() >= bounds_.hide_after_ms) HideOnce();
  }
}

bool PaintingWait::Until(const std::function<bool()>& released, uint32_t bound_ms) {
  const DWORD begin = GetTickCount();
  for (;;) {
    if (released()) return true;
    if (GetTickCount() - begin >= bound_ms) return false;
    if (elapsed() >= bounds_.hide_after_ms) HideOnce();
    Pump(nullptr, kPollMs);
  }
}

}  // namespace companion
