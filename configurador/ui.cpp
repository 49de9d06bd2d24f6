/*
 * Converts text between UTF-8, the ANSI code page and wide strings, and builds the window layer on
 * top of that. A Window passes itself to CreateWindowExW; Procedure stores the pointer in
 * GWLP_USERDATA at WM_NCCREATE, routes later messages to the virtual Handle, and clears the
 * pointer at WM_NCDESTROY or in the destructor, whichever comes first. Child and RunModal serve
 * the dialogs, and the container class sends child-control notifications up to the top-level
 * window.
 */
#include "configurador/ui.h"

#include <commctrl.h>

#include <exception>
#include <vector>

#include "settings/errorbox_win.h"

namespace ui {

// The first call only measures and the second fills the buffer it sized; for example "é" is two
// UTF-8 bytes and gives a length of 1. Empty input returns early because the measuring call would
// fail and yield 0.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      result.data(), length);
  return result;
}

namespace {

// Works the same two-step way as Wide, measuring first and then writing into a buffer of exactly
// that size, for whichever code page the caller picks.
std::string Narrow(UINT code_page, std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(code_page, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      length, nullptr, nullptr);
  return result;
}

}  // namespace

std::string Utf8(std::wstring_view text) { return Narrow(CP_UTF8, text); }

std::string ToAnsi(std::wstring_view text) { return Narrow(CP_ACP, text); }

std::wstring FromAnsi(std::string_view ansi) {
  if (ansi.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                         nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), result.data(),
                      length);
  return result;
}

const wchar_t* ApplicationTitle() {
  // Converted once on the first call; the static keeps the returned pointer valid for the rest of
  // the process.
  static const std::wstring title = Wide("Talvane Mono - Configurações");
  return title.c_str();
}

void ShowMessage(HWND owner, std::wstring_view text) {
  const std::wstring shown(text);
  MessageBoxW(owner, shown.c_str(), ApplicationTitle(), MB_OK);
}

// Error texts arrive in the ANSI code page, as error.what() does from Procedure, and are widened
// before the box is shown.
void ShowError(HWND owner, std::string_view ansi_text) {
  settings::ShowErrorBox(FromAnsi(ansi_text), ApplicationTitle(), owner);
}

win::GdiObject MakeFont(int pixel_height, bool bold) {
  // A negative height asks GDI for the character height rather than the cell height, so a
  // pixel_height of 13 gives 13-pixel glyphs.
  return win::GdiObject(CreateFontW(-pixel_height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif"));
}

// The object pointer is removed before DestroyWindow, so messages sent during destruction reach
// DefWindowProcW instead of an object whose derived part is already gone.
Window::~Window() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         UINT style, HICON icon) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // If the class already exists, nothing changes: a later call with another procedure or brush
  // keeps the first registration.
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

void Window::RegisterClassOnce(const wchar_t* name, HBRUSH background, UINT style) {
  RegisterWindowClass(name, Procedure, background, style,
                      LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
}

HWND Window::Create(const wchar_t* class_name, const wchar_t* title, DWORD style,
                    DWORD ex_style, int x, int y, int width, int height, HWND owner) {
  // `this` travels as the creation parameter and is picked up by Procedure at WM_NCCREATE.
  return CreateWindowExW(ex_style, class_name, title, style, x, y, width, height, owner,
                         nullptr, GetModuleHandleW(nullptr), this);
}

LRESULT Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Window::ReportError(const std::string& text) noexcept {
  ShowError(hwnd_, text);
}

LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE, or after the pointer was cleared, have no object and
  // get the default handling.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  // WM_NCDESTROY is the last message a window gets; clearing hwnd_ here keeps the destructor from
  // destroying the window a second time.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // No C++ exception may cross back into the system: what a handler did not
  // catch ends the handler and is shown in the error box.
  try {
    return self->Handle(message, wparam, lparam);
  } catch (const std::exception& error) {
    self->ReportError(error.what());
  } catch (...) {
    self->ReportError("Unexpected error");
  }
  // After a reported error the message is answered with 0, whatever that message was.
  return 0;
}

HWND Child(HWND parent, const wchar_t* class_name, std::wstring_view text, DWORD style,
           int x, int y, int width, int height, int id, HFONT font, DWORD ex_style) {
  const std::wstring caption(text);
  HWND control = CreateWindowExW(ex_style, class_name, caption.c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, x, y, width,
                                 height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return control;
}

std::wstring TextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // The reported length can be larger than what is copied, so the text is cut to the count
  // GetWindowTextW returns, and it is left empty if that call fails.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

void RunModal(HWND dialog, HWND owner, const bool* done) {
  if (owner) EnableWindow(owner, FALSE);
  MSG message;
  bool quit = false;
  int exit_code = 0;
  while (!*done && IsWindow(dialog)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 on failure; both end this loop, and the quit is
    // posted again below so the outer loop ends as well.
    if (got <= 0) {
      quit = true;
      exit_code = static_cast<int>(message.wParam);
      break;
    }
    // Keyboard navigation such as Tab between the dialog's controls is handled here and needs no
    // dispatch.
    if (IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Enable the owner before the dialog goes, so that activation returns to it.
  if (owner) EnableWindow(owner, TRUE);
  if (quit) PostQuitMessage(exit_code);
}

const wchar_t kContainerClass[] = L"TPanel";

namespace {

LRESULT CALLBACK ContainerProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_DRAWITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Controls send these to their direct parent; passing them to the root lets the top-level
      // window handle them as if the controls were its own.
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wparam, lparam);
    case WM_SETCURSOR:
      // wparam is the window under the cursor. A nonzero answer from the root means it set the
      // cursor; otherwise the default handling applies.
      if (reinterpret_cast<HWND>(wparam) != hwnd &&
          SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wparam, lparam)) {
        return TRUE;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void RegisterContainerClass() {
  RegisterWindowClass(kContainerClass, ContainerProcedure, GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace ui
