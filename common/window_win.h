// The boundary between the system and the programs' C++ window code: a
// window base that keeps `this` with its HWND, and the one guard every
// window, subclass and hook procedure runs its handler in, so that no C++
// exception crosses back into the system. What a handler did not catch ends
// that handler and is reported by the nearest window of this base. Every
// thread the programs start runs its entry in the same way, in GuardThread.
#pragma once

#include <windows.h>

#include <exception>
#include <type_traits>

#include "common/errorbox_win.h"
#include "common/text_win.h"

namespace ui {

// Registers a window class once per process (a second call does nothing).
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         UINT style = 0, HICON icon = nullptr);

// Hands an exception that escaped a handler of `window` (null: one that is
// no std::exception) to the nearest window of this base at or above it,
// else shows it in the error box (errorbox_win.h). Never throws.
void ReportUncaught(HWND window, const std::exception* error) noexcept;

// Runs `handler` (a callable giving the procedure's result) at the
// boundary: an exception escaping it ends it there, goes to
// ReportUncaught(window, ...), and `fallback` is the result. Every window,
// subclass and hook procedure forwards to this in one statement.
template <typename Handler>
LRESULT Guard(HWND window, Handler&& handler, LRESULT fallback = 0) noexcept {
  try {
    return handler();
  } catch (const std::exception& error) {
    ReportUncaught(window, &error);
  } catch (...) {
    ReportUncaught(window, nullptr);
  }
  return fallback;
}

// Runs a thread's `body` (a callable giving the thread's exit code, or
// nothing for 0) at the boundary: an exception escaping it ends the thread
// there, is shown in the error box with no owner (a thread's own windows are
// not this base's; the box is modal to the thread's windows) and `failed` is
// the exit code. Every thread entry of the programs (a CreateThread
// procedure, a std::thread's callable) forwards to this in one statement.
template <typename Body>
DWORD GuardThread(Body&& body, DWORD failed = 1) noexcept {
  return static_cast<DWORD>(Guard(
      nullptr,
      [&]() -> LRESULT {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
          body();
          return 0;
        } else {
          return static_cast<LRESULT>(body());
        }
      },
      static_cast<LRESULT>(failed)));
}

// A subclass procedure (SetWindowSubclass) that runs `filter` inside the
// guard, for filters that need neither the subclass id nor its data.
template <LRESULT (*filter)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK GuardedSubclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                 UINT_PTR, DWORD_PTR) {
  return Guard(window, [&] { return filter(window, message, wparam, lparam); });
}

// A window that dispatches its messages to a C++ object, inside the guard.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND hwnd() const { return hwnd_; }

  // The window of this base that `window` is, or null.
  static Window* Of(HWND window);

 protected:
  // Registers a class once per process, with this layer's procedure.
  static void RegisterClassOnce(const wchar_t* name, HBRUSH background, UINT style = 0);
  // A child window (WS_CHILD in `style`) takes `child_id` as its control id.
  HWND Create(const wchar_t* class_name, const wchar_t* title, DWORD style, DWORD ex_style,
              int x, int y, int width, int height, HWND owner, int child_id = 0);

  virtual LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  // An exception that escaped a handler of this window or of a control
  // under it (null: one that is no std::exception). By default its text
  // goes to ReportError.
  virtual void Uncaught(const std::exception* error);
  // Shows the text (ANSI) of an error a handler did not catch: by default
  // the error box, owned by this window. Runs inside the boundary, so it
  // must not throw.
  virtual void ReportError(const std::string& text) noexcept;

 private:
  friend void ReportUncaught(HWND window, const std::exception* error) noexcept;
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
};

}  // namespace ui
