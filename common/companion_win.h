// Starting and stopping the companion programs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/companion.h"
#include "win/unique_handle.h"

namespace companion {

// Full path of the running program's file.
std::string ModulePath();

// The program folder: the running program's folder, ending with a backslash.
std::string ProgramFolder();

// Starts a program as the shell would on a double click: no owner window,
// the default verb, no arguments, no working folder, shown normally. The
// result is not examined: a missing file simply starts nothing.
void StartProgram(const std::string& path);

// The first top-level window with this title and, when window_class is not
// null, this class (compared without regard to letter case). The texts are
// in code page 1252, as the companion names are written here.
HWND FindCompanionWindow(const char* window_class, std::string_view title);

// The same lookup with wide texts, so that a title outside the ASCII range
// matches in any ANSI code page.
HWND FindCompanionWindowW(const wchar_t* window_class, std::wstring_view title);

// Asks a companion program to end. A null window makes this a no-op.
void PostClose(HWND window);

// Starts a program as StartProgram does and hands back its process, or a
// null handle when it did not start.
win::UniqueHandle StartProgramProcess(const std::string& path);

// The running recorder: the first top-level window titled as its window,
// whatever its class (the one the close request goes to), and the process
// that owns that window. The process handle is null when there is no such
// window, or when the process cannot be opened for waiting.
struct RunningRecorder {
  HWND window = nullptr;
  win::UniqueHandle process;
  uint64_t started = 0;  // creation time of the process (UTC, 100 ns units), 0 unknown
};
RunningRecorder FindRunningRecorder();

// Whether the recorder's application window (class and title) exists.
bool RecorderWindowExists();

// The close check's bounds: the defaults, or shorter ones set in the
// environment in milliseconds (TALVANE_RECORDER_HIDE_MS,
// TALVANE_RECORDER_GIVE_UP_MS) for the tests' stand-in recorders;
// installations set neither.
RecorderWaitBounds RecorderWaitBoundsOfSession();

// The wall clock in the units of RunningRecorder::started.
uint64_t SystemTimeNow();

// A wait on a window's thread: the window keeps painting and answering sent
// messages, but takes no input, so nothing can change or close meanwhile.
// Past the bounds' hide_after_ms (counted from the wait's construction)
// `hide` runs once.
class PaintingWait {
 public:
  PaintingWait(RecorderWaitBounds bounds, std::function<void()> hide);
  PaintingWait(const PaintingWait&) = delete;
  PaintingWait& operator=(const PaintingWait&) = delete;

  const RecorderWaitBounds& bounds() const { return bounds_; }
  uint32_t elapsed() const;
  bool hidden() const { return hidden_; }

  // Until the recorder's application window is gone and its process has
  // ended (the process alone, when it could not be opened: the window).
  // False when it is still there after the give-up bound.
  bool ForRecorderToEnd(const RunningRecorder& recorder);
  // Until `object` is signalled (a mutex is then owned, also an abandoned
  // one), at most bound_ms from now. False when the bound passed first.
  bool ForObject(HANDLE object, uint32_t bound_ms);
  // Until `released` holds, looking again every poll, at most bound_ms
  // from now. False when the bound passed first.
  bool Until(const std::function<bool()>& released, uint32_t bound_ms);

 private:
  // One wait of at most poll_ms for `object` (may be null) or for paint or
  // sent messages, which are handled. True when `object` was signalled.
  bool Pump(HANDLE object, uint32_t poll_ms);
  void HideOnce();

  RecorderWaitBounds bounds_;
  std::function<void()> hide_;
  DWORD started_;
  bool hidden_ = false;
};

}  // namespace companion
