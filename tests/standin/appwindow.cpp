// Stand-in application window of a companion program: a top-level window of
// class "TApplication" titled as the recorder ("recorder") or as the line
// monitor ("vigia"). It ends when it receives WM_CLOSE, after a short while
// as a real program would; with "ignore" it stays.
#include <windows.h>

#include <cstring>

namespace {

bool g_ignore_close = false;
constexpr UINT_PTR kEndTimer = 1;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      if (!g_ignore_close) SetTimer(window, kEndTimer, 300, nullptr);
      return 0;
    case WM_TIMER:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int) {
  const bool monitor = std::strstr(command_line, "vigia") != nullptr;
  g_ignore_close = std::strstr(command_line, "ignore") != nullptr;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.hInstance = instance;
  wc.lpszClassName = L"TApplication";
  RegisterClassW(&wc);
  CreateWindowExW(0, L"TApplication",
                  monitor ? L"vigia" : L"TALVANE Monitor de Liga\u00e7\u00f5es",
                  WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
