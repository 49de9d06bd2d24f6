// A small window layer for the settings program: a window base that keeps
// `this` with its HWND and stops every C++ exception at the Win32 boundary,
// text conversions at the edge, fonts, child-control creation and a modal
// loop for the dialogs. The drawing handles' owners are in win/gdi.h.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "win/gdi.h"

namespace ui {

// Wide text for the window API from UTF-8 sources.
std::wstring Wide(std::string_view utf8);
// And back, for texts that travel as UTF-8 (paths, error texts).
std::string Utf8(std::wstring_view text);
// The system's ANSI code page, as the registry stores texts, and back.
std::string ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view ansi);

// The application title: caption of every message box and error box.
const wchar_t* ApplicationTitle();

// A plain message box: application title, the text, no icon, one OK.
void ShowMessage(HWND owner, std::wstring_view text);
// The error box, for the text of an error that no handler caught.
void ShowError(HWND owner, std::string_view ansi_text);

// "MS Sans Serif" at a pixel height (8 pt is 13 pixels at 96 dpi).
win::GdiObject MakeFont(int pixel_height, bool bold = false);

// A window that dispatches its messages to a C++ object.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND hwnd() const { return hwnd_; }

 protected:
  // Registers a class once per process, with this layer's procedure.
  static void RegisterClassOnce(const wchar_t* name, HBRUSH background, UINT style = 0);
  HWND Create(const wchar_t* class_name, const wchar_t* title, DWORD style,
              DWORD ex_style, int x, int y, int width, int height, HWND owner);

  virtual LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  // Shows the text of an error a handler did not catch. Runs inside the
  // boundary, so it must not throw.
  virtual void ReportError(const std::string& text) noexcept;

 private:
  static LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
};

// Registers a window class once per process (a second call does nothing).
void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         UINT style = 0, HICON icon = nullptr);

// Creates a child control with the given font.
HWND Child(HWND parent, const wchar_t* class_name, std::wstring_view text, DWORD style,
           int x, int y, int width, int height, int id, HFONT font, DWORD ex_style = 0);

// The text of a control, wide.
std::wstring TextOf(HWND control);

// Runs a modal loop for `dialog` until `*done` turns true or the dialog is
// destroyed; `owner` is disabled meanwhile. WM_QUIT is put back.
void RunModal(HWND dialog, HWND owner, const bool* done);

// Forwards the notifications of child controls (commands, notifications,
// colours, owner drawing, cursor) to the top-level window. Pages, panels
// and the like are of this class.
extern const wchar_t kContainerClass[];
void RegisterContainerClass();

}  // namespace ui
