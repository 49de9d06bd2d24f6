/*
 * Thin Win32 helpers for the settings program: the title, a message box, fonts, child controls,
 * reading control text, a modal message loop and a container window class. The container class's
 * procedure passes its children's notifications up to the root window, so controls nested in pages
 * or panels still reach the top-level window's handler. RegisterContainerClass has to run before
 * any window of kContainerClass is created.
 */
#include "configurador/form.h"

#include <commctrl.h>

#include <vector>

// Defines ui's program title as this program's application title, so the error box uses the same
// caption.
const wchar_t* ui::ProgramTitle() { return form::ApplicationTitle(); }

namespace form {

const wchar_t* ApplicationTitle() {
  // Converted to wide text once, on the first call, and kept for the program's life, so the
  // returned pointer stays valid.
  static const std::wstring title = ui::Wide("Talvane Mono - Configurações");
  return title.c_str();
}

void ShowMessage(HWND owner, std::wstring_view text) {
  const std::wstring shown(text);
  MessageBoxW(owner, shown.c_str(), ApplicationTitle(), MB_OK);
}

win::GdiObject MakeFont(int pixel_height, bool bold) {
  // A negative height asks for character height rather than cell height, so pixel_height is the
  // glyph size in pixels.
  return win::GdiObject(CreateFontW(-pixel_height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif"));
}

HWND Child(HWND parent, const wchar_t* class_name, std::wstring_view text, DWORD style,
           int x, int y, int width, int height, int id, HFONT font, DWORD ex_style) {
  const std::wstring caption(text);
  // WS_CHILD and WS_VISIBLE are always added; for a child window Win32 takes the control id in the
  // menu parameter.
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
  // One extra element leaves room for the terminator that GetWindowTextW writes; the text is then
  // cut to the characters actually copied, or left empty on failure.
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
  // The dialog being destroyed also ends the loop, so done is not the only way out.
  while (!*done && IsWindow(dialog)) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and either ends the loop. The exit code
    // is posted again after the owner is re-enabled, so the program's main loop stops too.
    if (got <= 0) {
      quit = true;
      exit_code = static_cast<int>(message.wParam);
      break;
    }
    // Gives Tab and arrow-key navigation between the dialog's controls.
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

LRESULT ForwardToTop(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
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
      // Colour messages need the root's return value, a brush, so the message is sent and its
      // result returned unchanged.
      return SendMessageW(GetAncestor(hwnd, GA_ROOT), message, wparam, lparam);
    case WM_SETCURSOR:
      // WM_SETCURSOR for the container itself gets default handling; for a child it goes to the
      // root, and a TRUE answer there stops the default handling.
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

LRESULT CALLBACK ContainerProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return ui::Guard(hwnd, [&] { return ForwardToTop(hwnd, message, wparam, lparam); });
}

}  // namespace

void RegisterContainerClass() {
  ui::RegisterWindowClass(kContainerClass, ContainerProcedure, GetSysColorBrush(COLOR_BTNFACE));
}

}  // namespace form
