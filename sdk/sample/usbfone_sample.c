/*
 * A small host of usbfone.dll: starts the library, lists the notifications
 * it receives in its window (handset ready, lost, keys pressed and released)
 * and, while the handset is there, shows a clock on its LCD, redrawn every
 * second. The window also shows what the LCD shows.
 *
 *   usbfone_sample.exe [/log file]
 *
 * /log appends every notification line, and "lcd HH:MM:SS" for every clock
 * drawn on the LCD, to the file (UTF-8), one line each.
 *
 * Build with MinGW-w64:
 *   i686-w64-mingw32-gcc -O2 -mwindows usbfone_sample.c -I.. ../usbfone.dll.a -lgdi32 -lshell32
 * or with Microsoft's compiler:
 *   cl /O2 usbfone_sample.c /I.. ..\usbfone.lib user32.lib gdi32.lib shell32.lib /link /subsystem:windows
 * and put usbfone.dll beside the program.
 */
#include <windows.h>
#include <shellapi.h>

#include "usbfone.h"

#define CLOCK_TIMER 1
#define LIST_ID 100
/* The clock takes the top five pages of the LCD, the date the bottom three:
 * each band is redrawn and sent on its own. */
#define TIME_BAND_HEIGHT 40
#define PREVIEW_SCALE 2

static HWND g_window;
static HWND g_list;
static HANDLE g_log = INVALID_HANDLE_VALUE;
static HFONT g_time_font;
static HFONT g_date_font;
static int g_ready;
static WORD g_date_shown;

/* The library's device thread: hand the notification over to the window's
 * thread and return at once. */
static void WINAPI OnUsbfone(UINT message, UINT param1, UINT param2) {
  PostMessageW(g_window, message, (WPARAM)param1, (LPARAM)param2);
}

static void WriteLog(const wchar_t *text) {
  char line[512];
  int size;
  DWORD written;
  if (g_log == INVALID_HANDLE_VALUE) return;
  size = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, (int)sizeof line - 2, NULL, NULL);
  if (size <= 0) return;
  line[size - 1] = '\r';
  line[size] = '\n';
  WriteFile(g_log, line, (DWORD)size + 1, &written, NULL);
}

/* A line in the window's list, and in the log. */
static void Note(const wchar_t *text) {
  wchar_t line[300];
  SYSTEMTIME now;
  LRESULT index;
  GetLocalTime(&now);
  wsprintfW(line, L"%02u:%02u:%02u  %s", now.wHour, now.wMinute, now.wSecond, text);
  index = SendMessageW(g_list, LB_ADDSTRING, 0, (LPARAM)line);
  if (index >= 0) SendMessageW(g_list, LB_SETTOPINDEX, (WPARAM)index, 0);
  WriteLog(text);
}

static void DrawBand(HDC dc, int top, int height, HFONT font, const wchar_t *text) {
  RECT band;
  HGDIOBJ previous;
  SetRect(&band, 0, top, USBFONE_LCD_DEFAULT_WIDTH, top + height);
  PatBlt(dc, band.left, band.top, band.right - band.left, band.bottom - band.top, WHITENESS);
  previous = SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, previous);
}

/* Draws the time (and the date when it changed) on the library's surface and
 * queues the changed bands for the LCD. */
static void DrawClock(void) {
  wchar_t text[64];
  SYSTEMTIME now;
  HDC dc = LCDGetDC();
  if (dc == NULL || !g_ready) return;
  GetLocalTime(&now);
  wsprintfW(text, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
  DrawBand(dc, 0, TIME_BAND_HEIGHT, g_time_font, text);
  LCDUpdateArea(0, 0, USBFONE_LCD_DEFAULT_WIDTH, TIME_BAND_HEIGHT);
  if (now.wDay != g_date_shown) {
    wchar_t date[32];
    wsprintfW(date, L"%02u/%02u/%04u", now.wDay, now.wMonth, now.wYear);
    DrawBand(dc, TIME_BAND_HEIGHT, USBFONE_LCD_DEFAULT_HEIGHT - TIME_BAND_HEIGHT, g_date_font,
             date);
    LCDUpdateArea(0, TIME_BAND_HEIGHT, 0, 0); /* to the LCD's edges */
    g_date_shown = now.wDay;
  }
  {
    wchar_t line[64];
    wsprintfW(line, L"lcd %s", text);
    WriteLog(line);
  }
  InvalidateRect(g_window, NULL, FALSE);
}

/* What the LCD shows, twice its size, above the list. */
static void PaintPreview(HDC target) {
  HDC surface = LCDGetDC();
  const int width = USBFONE_LCD_DEFAULT_WIDTH * PREVIEW_SCALE;
  const int height = USBFONE_LCD_DEFAULT_HEIGHT * PREVIEW_SCALE;
  Rectangle(target, 9, 9, 11 + width, 11 + height);
  if (surface != NULL && g_ready) {
    SetTextColor(target, RGB(0, 0, 0));
    SetBkColor(target, RGB(200, 220, 160));
    StretchBlt(target, 10, 10, width, height, surface, 0, 0, USBFONE_LCD_DEFAULT_WIDTH,
               USBFONE_LCD_DEFAULT_HEIGHT, SRCCOPY);
  } else {
    PatBlt(target, 10, 10, width, height, WHITENESS);
  }
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  wchar_t text[64];
  switch (message) {
    case WM_CREATE:
      g_window = window;
      g_list = CreateWindowExW(WS_EX_CLIENTEDGE, L"LISTBOX", NULL,
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 0, 0,
                               0, 0, window, (HMENU)(INT_PTR)LIST_ID,
                               ((CREATESTRUCTW *)lparam)->hInstance, NULL);
      SendMessageW(g_list, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), FALSE);
      g_time_font = CreateFontW(-24, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                DEFAULT_PITCH, L"Tahoma");
      g_date_font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                                DEFAULT_PITCH, L"Tahoma");
      /* Notifications as window messages; vendor 0: the default handset. */
      StartDeviceDetectionProc(OnUsbfone, USBFONE_MSG_READY, USBFONE_MSG_LOST,
                               USBFONE_MSG_KEY_DOWN, USBFONE_MSG_KEY_UP, 0, 0, 0, 0, 0, 0, 0);
      SetTimer(window, CLOCK_TIMER, 1000, NULL);
      Note(L"biblioteca iniciada, procurando o aparelho");
      return 0;
    case WM_SIZE:
      MoveWindow(g_list, 10, 20 + USBFONE_LCD_DEFAULT_HEIGHT * PREVIEW_SCALE,
                 LOWORD(lparam) - 20,
                 HIWORD(lparam) - 30 - USBFONE_LCD_DEFAULT_HEIGHT * PREVIEW_SCALE, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintPreview(dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_TIMER:
      if (wparam == CLOCK_TIMER) DrawClock();
      return 0;
    case WM_DEVICECHANGE:
      /* The library looks for the handset at once instead of at its next scan. */
      HandleUsbDeviceChange((UINT)wparam, (UINT)lparam);
      return TRUE;
    case USBFONE_MSG_READY:
      g_ready = 1;
      g_date_shown = 0;
      Note(L"aparelho pronto");
      LCDBklightOn(1);
      DrawClock();
      return 0;
    case USBFONE_MSG_LOST:
      g_ready = 0;
      Note(L"aparelho perdido");
      InvalidateRect(window, NULL, FALSE);
      return 0;
    case USBFONE_MSG_KEY_DOWN:
      wsprintfW(text, L"tecla %u pressionada", (unsigned)wparam);
      Note(text);
      return 0;
    case USBFONE_MSG_KEY_UP:
      wsprintfW(text, L"tecla %u solta", (unsigned)wparam);
      Note(text);
      return 0;
    case WM_DESTROY:
      KillTimer(window, CLOCK_TIMER);
      /* Its last "lost" call posts to a window that is gone: harmless. */
      CloseDevice();
      DeleteObject(g_time_font);
      DeleteObject(g_date_font);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

static void OpenLog(void) {
  int count = 0;
  int i;
  wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL) return;
  for (i = 1; i + 1 < count; ++i) {
    if (lstrcmpiW(arguments[i], L"/log") == 0) {
      g_log = CreateFileW(arguments[i + 1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    }
  }
  LocalFree(arguments);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  WNDCLASSW window_class = {0};
  MSG message;
  HWND window;
  (void)previous;
  (void)command_line;
  OpenLog();
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  window_class.hIcon = LoadIconW(NULL, (LPCWSTR)IDI_APPLICATION);
  window_class.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  window_class.lpszClassName = L"UsbfoneSample";
  if (!RegisterClassW(&window_class)) return 1;
  window = CreateWindowExW(0, L"UsbfoneSample", L"usbfone.dll: exemplo de programa hospedeiro",
                           WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 380, 420, NULL,
                           NULL, instance, NULL);
  if (window == NULL) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (g_log != INVALID_HANDLE_VALUE) CloseHandle(g_log);
  return (int)message.wParam;
}
