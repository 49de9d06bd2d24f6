/*
 * Window keeps its C++ object in the HWND's user data. Create passes `this` as the creation
 * parameter, Procedure stores it at WM_NCCREATE and clears it at WM_NCDESTROY, and every other
 * message goes to Handle inside Guard. An exception that a handler lets out reaches
 * ReportUncaught, which climbs from a child window to the nearest Window and calls its Uncaught,
 * or else shows the error box.
 */
#include "common/window_win.h"

#include <algorithm>
#include <string>

namespace ui {

namespace {

std::string ErrorText(const std::exception* error) {
  return error ? error->what() : "Unexpected error";
}

}  // namespace

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         UINT style, HICON icon) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // An existing class of that name is kept as it is, so a later call with another procedure or
  // brush changes nothing.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = procedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  wc.hIcon = icon;
  RegisterClassExW(&wc);
}

void ReportUncaught(HWND window, const std::exception* error) noexcept {
  try {
    // A control reports through the window of this base it lies in.
    for (HWND at = window; at;
         at = (GetWindowLongPtrW(at, GWL_STYLE) & WS_CHILD) ? GetParent(at) : nullptr) {
      if (Window* owner = Window::Of(at)) {
        owner->Uncaught(error);
        return;
      }
    }
    // When no Window is found, the box is owned by the failing window's root, or has no owner.
    ShowErrorBox(window ? GetAncestor(window, GA_ROOT) : nullptr, FromAnsi(ErrorText(error)));
  } catch (...) {
    // Nothing more can be said: the handler is abandoned either way.
  }
}

Window::~Window() {
  if (hwnd_) {
    // The user data is cleared first so that messages DestroyWindow sends get default handling
    // instead of reaching an object already being destroyed.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Window* Window::Of(HWND window) {
  if (!window ||
      reinterpret_cast<WNDPROC>(GetClassLongPtrW(window, GCLP_WNDPROC)) != Procedure) {
    return nullptr;
  }
  return reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Window::RegisterClassOnce(const wchar_t* name, HBRUSH background, UINT style) {
  RegisterWindowClass(name, Procedure, background, style,
                      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
}

HWND Window::Create(const wchar_t* class_name, const wchar_t* title, DWORD style,
                    DWORD ex_style, int x, int y, int width, int height, HWND owner,
                    int child_id) {
  // For a top-level window this parameter would be a menu handle, so only a child passes its id.
  HMENU id = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(child_id))
                                : nullptr;
  return CreateWindowExW(ex_style, class_name, title, style, x, y, width, height, owner, id,
                         GetModuleHandleW(nullptr), this);
}

LRESULT Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Window::Uncaught(const std::exception* error) { ReportError(ErrorText(error)); }

void Window::ReportError(const std::string& text) noexcept {
  std::wstring wide;
  try {
    wide = FromAnsi(text);
  } catch (...) {
    // No memory for the wide text: as much of it as a buffer on the stack
    // holds, which needs no allocation.
    wchar_t buffer[1024];
    const int length = MultiByteToWideChar(
        CP_ACP, 0, text.data(), static_cast<int>(std::min<size_t>(text.size(), 1023)), buffer,
        1023);
    ShowErrorBox(hwnd_, std::wstring_view(buffer, length > 0 ? static_cast<size_t>(length) : 0));
    return;
  }
  ShowErrorBox(hwnd_, wide);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY have no object and get default
  // handling.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return Guard(hwnd, [&] { return self->Handle(message, wparam, lparam); });
}

}  // namespace ui
