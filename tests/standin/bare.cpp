// A bare Win32 window program: the yardstick for the settings window's
// start-up time. It shows one empty window and ends when it is closed.
// Built twice: bare.exe imports only what it uses; bare_imports.exe also
// imports every system DLL the settings window imports and carries its
// manifest (common controls 6), so the two differ by their own work alone.
#include <windows.h>

#ifdef BARE_SAME_IMPORTS
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <winsock2.h>
#endif

namespace {

#ifdef BARE_SAME_IMPORTS
// One function of each DLL, so the linker keeps its import; none is called.
void* const volatile kImports[] = {
    reinterpret_cast<void*>(&RegOpenKeyExA),    // ADVAPI32
    reinterpret_cast<void*>(&InitCommonControlsEx),  // COMCTL32
    reinterpret_cast<void*>(&CreateFontW),      // GDI32
    reinterpret_cast<void*>(&CoTaskMemFree),    // ole32
    reinterpret_cast<void*>(&ShellExecuteA),    // SHELL32
    reinterpret_cast<void*>(&PathFileExistsA),  // SHLWAPI
    reinterpret_cast<void*>(&WSAStartup),       // WS2_32
};
#endif

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
#ifdef BARE_SAME_IMPORTS
  if (kImports[0] == nullptr) return 1;
#endif
  WNDCLASSW wc{};
  wc.lpfnWndProc = Procedure;
  wc.hInstance = instance;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"BareWindow";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, L"BareWindow", L"Bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 450, 700, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
