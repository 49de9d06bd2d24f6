// Screenshot tool for the README and the demo: saves what the screen shows
// of the settings window as a 24-bit BMP. Arguments: the output file and,
// optionally, the index of the page to show first (chosen as a click on its
// tab would choose it). "screenshot close" asks the window to close instead;
// "screenshot desktop out.bmp [menu]" saves the whole screen (in a Wine
// virtual desktop: with its task bar) once the window is there; with "menu",
// after opening the Start menu at Programs, "Talvane Mono" by keyboard.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPanel1 = 108;
constexpr int kPageControl1 = 109;

bool SaveBmp(const char* path, HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up, as BMP files keep it
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
  if (!GetDIBits(dc, bitmap, 0, height, pixels.data(),
                 reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS)) {
    return false;
  }
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = std::fopen(path, "wb");
  if (!out) return false;
  std::fwrite(&file, sizeof file, 1, out);
  std::fwrite(&header, sizeof header, 1, out);
  std::fwrite(pixels.data(), 1, pixels.size(), out);
  return std::fclose(out) == 0;
}

// A key for the open menu, which reads its thread's queue.
void Key(WORD key) {
  HWND menu = FindWindowW(L"#32768", nullptr);
  PostMessageW(menu, WM_KEYDOWN, key, 1);
  PostMessageW(menu, WM_KEYUP, key, 0xC0000001);
  Sleep(600);  // a menu's highlight and submenu reach the screen with no event another process sees
}

// The task bar's Start button pressed, then Programs and the folder whose
// name starts with T opened by keyboard, as a user would.
void OpenStartMenuFolder() {
  HWND bar = FindWindowW(L"Shell_TrayWnd", nullptr);
  HWND start = bar ? FindWindowExW(bar, nullptr, L"Button", nullptr) : nullptr;
  if (!start) return;
  PostMessageW(start, BM_CLICK, 0, 0);
  Sleep(1000);  // the menu opens and paints with no event another process sees
  for (const WORD key : {WORD{VK_DOWN}, WORD{VK_RIGHT}, WORD{VK_DOWN}, WORD{VK_RIGHT}}) Key(key);
}

// EnumChildWindows callback (stdcall in 32-bit code, which a lambda is not):
// the child whose control id is param->first, into param->second.
BOOL CALLBACK FindButton(HWND child, LPARAM param) {
  auto* wanted = reinterpret_cast<std::pair<int, HWND>*>(param);
  if (GetDlgCtrlID(child) != wanted->first) return TRUE;
  wanted->second = child;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screenshot out.bmp [page [button-id]] | close | desktop out.bmp\n");
    return 2;
  }
  HWND form = nullptr;
  for (int i = 0; i < 200 && !(form = FindWindowW(L"Tconfigform", nullptr)); ++i) Sleep(50);
  if (!form) {
    std::fprintf(stderr, "no settings window\n");
    return 1;
  }
  if (std::string(argv[1]) == "close") {
    PostMessageW(form, WM_CLOSE, 0, 0);
    return 0;
  }
  const bool desktop = std::string(argv[1]) == "desktop" && argc > 2;
  const char* path = desktop ? argv[2] : argv[1];
  if (!desktop && argc > 2) {
    HWND tabs = GetDlgItem(GetDlgItem(form, kPanel1), kPageControl1);
    SendMessageW(tabs, TCM_SETCURFOCUS, static_cast<WPARAM>(std::atoi(argv[2])), 0);
  }
  if (!desktop && argc > 3) {
    // A button of the page pressed first (the disk page's "Calcular").
    std::pair<int, HWND> button{std::atoi(argv[3]), nullptr};
    EnumChildWindows(form, FindButton, reinterpret_cast<LPARAM>(&button));
    if (button.second) SendMessageW(button.second, BM_CLICK, 0, 0);
  }
  SetForegroundWindow(form);
  RedrawWindow(form, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(400);  // the repaint reaches the screen with no event another process sees
  RECT rect;
  if (desktop) {
    // Once the window shows, with a moment for the task bar to catch up.
    for (int i = 0; i < 200 && !IsWindowVisible(form); ++i) Sleep(50);
    Sleep(1500);  // the task bar catches up with no event another process sees
    if (argc > 3 && std::string(argv[3]) == "menu") OpenStartMenuFolder();
    rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  } else {
    GetWindowRect(form, &rect);
  }
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Outside the window's region the picture is white, as the artwork is.
  RECT all{0, 0, width, height};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  if (!desktop && GetWindowRgn(form, region) != ERROR) SelectClipRgn(memory, region);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectClipRgn(memory, nullptr);
  DeleteObject(region);
  SelectObject(memory, old);
  const bool saved = SaveBmp(path, memory, bitmap, width, height);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved ? 0 : 1;
}
