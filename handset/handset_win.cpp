// handset.exe: a window that is the USB handset, for host programs of
// usbfone.dll run with USBFONE_HANDSET=virtual. It shows the LCD as the
// display frames build it (each pixel 3 x 3, lit pixels dark on green-grey),
// the indicators the control commands set, a keypad whose buttons (and the
// keyboard's digits, *, #, Enter and Esc) send the key reports, a switch that
// plugs and unplugs the handset, and a log of what it received.
//
//   handset.exe [/size WxH] [/pipe name] [/reports file] [/hello-delay ms]
//               [/late-connections n] [/stall ms] [/stall-after n]
//
// /size: the LCD's size in pixels (132x64 unless given); /pipe: the pipe to
// serve (else USBFONE_HANDSET_PIPE, else \\.\pipe\usbfone-handset);
// /reports: append every feature report received to the file, in hex.
// A slow or busy handset on purpose: /hello-delay answers each connection's
// hello that late (only the first n connections with /late-connections);
// /stall stops reading the pipe for that long once per connection, after
// /stall-after feature reports (0 unless given: right after the hello).
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/window_win.h"
#include "handset/handset_model.h"
#include "handset/pipe_server_win.h"
#include "usbfone/handset_pipe.h"

namespace handset {
namespace {

// Each LCD pixel becomes a kScale-square block, so a 132 x 64 LCD is drawn at 396 x 192.
constexpr int kScale = 3;
constexpr int kMargin = 10;
constexpr int kKeyWidth = 62, kKeyHeight = 28, kKeyGap = 4;
constexpr int kLogWidth = 380;
constexpr int kMaxLogLines = 1000;
// Matrix key buttons get kIdFirstKey + code, that is 101..140, clear of these ids.
constexpr int kIdPower = 10, kIdLogSwitch = 11, kIdCodeEdit = 12, kIdCodeKey = 13;
constexpr int kIdIndicators = 14, kIdStatus = 15, kIdLog = 16;
constexpr int kIdFirstKey = 100;
// A key-code button's user data: this plus the code it sends.
constexpr LONG_PTR kCodeKeyFlag = 0x10000;

// COLORREF values, converted to the bitmap's pixel layout in PaintLcd.
const COLORREF kLitColor = RGB(0x1E, 0x26, 0x1C);
const COLORREF kDarkColor = RGB(0x9A, 0xA6, 0x8E);   // backlight off
const COLORREF kLightColor = RGB(0xB4, 0xCC, 0x86);  // backlight on

using ui::Wide;

// Defaults that the environment and the command line then override.
struct Options {
  int width = kDefaultLcdWidth;
  int height = kDefaultLcdHeight;
  std::string pipe;
  std::wstring reports;
  Misbehaviour misbehaviour;
};

// A count or milliseconds from the command line: the number, or `otherwise`
// for anything but a whole number from 0 to 10^9.
long Count(const wchar_t* text, long otherwise) {
  // wcstol must use up the whole text: "250ms", "" and "-1" all give `otherwise`.
  wchar_t* end = nullptr;
  const long value = std::wcstol(text, &end, 10);
  if (end == text || *end != L'\0' || value < 0 || value > 1000000000L) return otherwise;
  return value;
}

Options ReadOptions() {
  Options options;
  char configured[usbfone::pipe::kMaxPipeName + 2] = {};
  // When the buffer is too small, the call returns the size it would need, which is not below
  // sizeof configured, so an empty name goes to PipeName instead of a truncated one.
  const DWORD size =
      GetEnvironmentVariableA(usbfone::pipe::kPipeNameVariable, configured, sizeof configured);
  options.pipe = usbfone::pipe::PipeName(size > 0 && size < sizeof configured ? configured : "");
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return options;
  // Names are taken in pairs with the next argument; a name given as the last argument has no
  // value and is ignored.
  for (int i = 1; i + 1 < count; ++i) {
    const std::wstring name = arguments[i];
    if (_wcsicmp(name.c_str(), L"/size") == 0) {
      int width = 0, height = 0;
      // The text must have the form WxH, such as "160x80"; out-of-range sizes are clamped later by
      // Lcd's constructor.
      if (swscanf(arguments[i + 1], L"%dx%d", &width, &height) == 2) {
        options.width = width;
        options.height = height;
      }
    } else if (_wcsicmp(name.c_str(), L"/pipe") == 0) {
      options.pipe = usbfone::pipe::PipeName(ui::ToAnsi(arguments[i + 1]));
    } else if (_wcsicmp(name.c_str(), L"/reports") == 0) {
      options.reports = arguments[i + 1];
    } else if (_wcsicmp(name.c_str(), L"/hello-delay") == 0) {
      options.misbehaviour.helloDelayMs = static_cast<DWORD>(Count(arguments[i + 1], 0));
    } else if (_wcsicmp(name.c_str(), L"/late-connections") == 0) {
      options.misbehaviour.lateConnections = static_cast<int>(Count(arguments[i + 1], -1));
    } else if (_wcsicmp(name.c_str(), L"/stall") == 0) {
      options.misbehaviour.stallMs = static_cast<DWORD>(Count(arguments[i + 1], 0));
    } else if (_wcsicmp(name.c_str(), L"/stall-after") == 0) {
      options.misbehaviour.stallAfterReports = static_cast<int>(Count(arguments[i + 1], 0));
    }
  }
  // Releases the array that CommandLineToArgvW allocated.
  LocalFree(arguments);
  return options;
}

class HandsetWindow;

// The LCD: a child window painted from the model.
class LcdView : public ui::Window {
 public:
  // The view holds no picture of its own: every paint goes to HandsetWindow::PaintLcd, which reads
  // the model.
  explicit LcdView(HandsetWindow& handset) : handset_(handset) {}
  HWND Create(HWND parent);

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  HandsetWindow& handset_;
};

class HandsetWindow : public ui::Window {
 public:
  // The LCD model is built from the raw option sizes; its clamped sizes, not the options, decide
  // every on-screen dimension.
  explicit HandsetWindow(const Options& options)
      : options_(options), model_(options.width, options.height), lcd_view_(*this) {}

  bool Create(HINSTANCE instance, int show);
  // Keyboard keys of the keypad, for the message loop: true when taken.
  bool TranslateKey(const MSG& message);
  void PaintLcd(HWND lcd);

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  static LRESULT CALLBACK KeyProc(HWND, UINT, WPARAM, LPARAM);
  LRESULT KeyMessage(HWND button, UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  void Layout();
  void UpdateIndicators();
  void AddLog(const std::wstring& line);
  void AddLog(const std::vector<std::wstring>& lines);
  void Key(LONG_PTR key, bool pressed);
  // Screen sizes derived from the model's clamped LCD size.
  int lcdWidth() const { return model_.lcd().width() * kScale; }
  int lcdHeight() const { return model_.lcd().height() * kScale; }

  Options options_;
  Handset model_;
  // Passed to PipeServer together with the model; the window takes it whenever it reads model
  // state it draws.
  std::mutex model_mutex_;
  std::unique_ptr<PipeServer> server_;
  HINSTANCE instance_ = nullptr;
  LcdView lcd_view_;
  HWND lcd_ = nullptr, indicators_ = nullptr, status_ = nullptr;
  HWND power_ = nullptr, log_switch_ = nullptr, log_ = nullptr, code_edit_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<HWND> keys_;
  std::map<WPARAM, HWND> held_keys_;  // keyboard key -> the button it holds down
  int keypad_bottom_ = 0;
};

constexpr wchar_t kTitle[] = L"Aparelho virtual (usbfone)";

// KeyProc is a static window procedure, so it reaches the window through this pointer, set in
// Create. Every subclassed control is a BUTTON, so g_button_proc holds the one original BUTTON
// procedure that all of them forward to.
HandsetWindow* g_window = nullptr;
WNDPROC g_button_proc = nullptr;

HWND LcdView::Create(HWND parent) {
  RegisterClassOnce(L"HandsetLcd", nullptr);
  // Created at 10 x 10; Layout gives the view its real size.
  return Window::Create(L"HandsetLcd", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 10, 10, parent);
}

LRESULT LcdView::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    handset_.PaintLcd(hwnd());
    return 0;
  }
  // PaintLcd covers the whole client area, so skipping the background erase avoids a flash of
  // background before each frame.
  if (message == WM_ERASEBKGND) return 1;
  return Window::Handle(message, wparam, lparam);
}

bool HandsetWindow::Create(HINSTANCE instance, int show) {
  instance_ = instance;
  // Set before any button is subclassed, because KeyProc dereferences it.
  g_window = this;
  // The programs' icon (handset.rc) with the class.
  RegisterClassOnce(L"UsbfoneHandset", reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // 600 x 400 is provisional; Layout resizes the window to fit its controls.
  if (Window::Create(L"UsbfoneHandset", kTitle,
                     WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                     CW_USEDEFAULT, CW_USEDEFAULT, 600, 400, nullptr) == nullptr) {
    return false;
  }
  CreateControls();
  // The server is created only after the controls exist and gets this window's handle.
  // UpdateIndicators below runs after it so the status line can show the link state.
  server_ = std::make_unique<PipeServer>(options_.pipe, model_, model_mutex_, hwnd(),
                                         options_.reports, options_.misbehaviour);
  AddLog(L"aguardando hospedeiros em " + Wide(options_.pipe));
  UpdateIndicators();
  ShowWindow(hwnd(), show);
  UpdateWindow(hwnd());
  return true;
}

void HandsetWindow::CreateControls() {
  font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Every control is a child with its own id and the default GUI font.
  auto make = [&](DWORD ex, const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
    HWND control = CreateWindowExW(ex, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                                   hwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   instance_, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
  };
  lcd_ = lcd_view_.Create(hwnd());
  indicators_ = make(0, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kIdIndicators);
  status_ = make(0, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kIdStatus);
  power_ = make(0, L"BUTTON", L"Ligado", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, kIdPower);
  // Both switches start on: the handset plugged in and the log shown.
  SendMessageW(power_, BM_SETCHECK, BST_CHECKED, 0);
  log_switch_ = make(0, L"BUTTON", L"Registro de quadros", BS_AUTOCHECKBOX | WS_TABSTOP,
                     kIdLogSwitch);
  SendMessageW(log_switch_, BM_SETCHECK, BST_CHECKED, 0);
  log_ = make(WS_EX_CLIENTEDGE, L"LISTBOX", L"",
              WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, kIdLog);
  // Gives the list box a horizontal scroll range so long frame lines can be scrolled to.
  SendMessageW(log_, LB_SETHORIZONTALEXTENT, 1200, 0);
  // The matrix keys, row by row as the matrix has them.
  for (int code = 1; code <= kMatrixRows * kMatrixColumns; ++code) {
    HWND key = make(0, L"BUTTON", Wide(MatrixKeyLabel(code)).c_str(), BS_PUSHBUTTON,
                    kIdFirstKey + code);
    // The code stored here is what KeyMessage and TranslateKey pass to Key.
    SetWindowLongPtrW(key, GWLP_USERDATA, code);
    keys_.push_back(key);
  }
  code_edit_ = make(WS_EX_CLIENTEDGE, L"EDIT", L"18", ES_NUMBER | WS_TABSTOP, kIdCodeEdit);
  SendMessageW(code_edit_, EM_LIMITTEXT, 3, 0);
  HWND code_key = make(0, L"BUTTON", L"Tecla por código", BS_PUSHBUTTON, kIdCodeKey);
  // Matrix codes run 1..40, so the flag bit marks only this button for Key.
  SetWindowLongPtrW(code_key, GWLP_USERDATA, kCodeKeyFlag);
  keys_.push_back(code_key);
  // Subclassing every key button lets KeyMessage see mouse down and up separately.
  for (HWND key : keys_) {
    g_button_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(key, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyProc)));
  }
  Layout();
}

void HandsetWindow::Layout() {
  // Builds a single column of LCD, indicators, status, switches, keypad and code-key row, with the
  // log to its right, then fits the window to it. It runs again whenever the log switch toggles.
  const int left = kMargin;
  int y = kMargin;
  // The view sits 4 pixels inside the 8-pixel-larger bezel that WM_PAINT draws.
  MoveWindow(lcd_, left + 4, y + 4, lcdWidth(), lcdHeight(), FALSE);
  y += lcdHeight() + 8 + 6;
  // For the default LCD: max(396 + 8, 5 * 66) = 404 pixels.
  const int column_width = std::max(lcdWidth() + 8, kMatrixColumns * (kKeyWidth + kKeyGap));
  MoveWindow(indicators_, left, y, column_width, 42, FALSE);
  y += 46;
  MoveWindow(status_, left, y, column_width, 28, FALSE);
  y += 32;
  MoveWindow(power_, left, y, 110, 26, FALSE);
  MoveWindow(log_switch_, left + 124, y + 4, 160, 20, FALSE);
  y += 34;
  for (int code = 1; code <= kMatrixRows * kMatrixColumns; ++code) {
    const int row = (code - 1) / kMatrixColumns, column = (code - 1) % kMatrixColumns;
    MoveWindow(keys_[static_cast<size_t>(code - 1)], left + column * (kKeyWidth + kKeyGap),
               y + row * (kKeyHeight + kKeyGap), kKeyWidth, kKeyHeight, FALSE);
  }
  y += kMatrixRows * (kKeyHeight + kKeyGap) + 4;
  MoveWindow(code_edit_, left, y + 2, 50, 24, FALSE);
  MoveWindow(keys_.back(), left + 56, y, 130, kKeyHeight, FALSE);
  keypad_bottom_ = y + kKeyHeight + kMargin;
  // A hidden log also drops its width from the window size below.
  const bool show_log = SendMessageW(log_switch_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  ShowWindow(log_, show_log ? SW_SHOW : SW_HIDE);
  MoveWindow(log_, left + column_width + kMargin, kMargin, kLogWidth, keypad_bottom_ - 2 * kMargin,
             FALSE);
  RECT frame{0, 0, left + column_width + kMargin + (show_log ? kLogWidth + kMargin : 0),
             keypad_bottom_};
  // Turns the wanted client size into the outer window size for this style, with no menu.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd(), GWL_STYLE)), FALSE, 0);
  SetWindowPos(hwnd(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(hwnd(), nullptr, TRUE);
}

void HandsetWindow::PaintLcd(HWND lcd) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(lcd, &paint);
  const int width = model_.lcd().width(), height = model_.lcd().height();
  // A 32-bit top-down bitmap is filled while the lock is held, then copied to the screen after the
  // lock is released.
  std::vector<uint32_t> pixels(static_cast<size_t>(lcdWidth() * lcdHeight()));
  {
    std::lock_guard lock(model_mutex_);
    const COLORREF back = model_.indicators().backlight ? kLightColor : kDarkColor;
    auto quad = [](COLORREF c) {
      // 32-bit BI_RGB pixels are laid out as 0x00RRGGBB, while COLORREF is 0x00BBGGRR, so the
      // channels are moved around.
      return static_cast<uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
    };
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t color = quad(model_.lcd().lit(x, y) ? kLitColor : back);
        for (int dy = 0; dy < kScale; ++dy) {
          // The start of screen row y * kScale + dy at column x * kScale; each pixel fills kScale
          // such rows.
          uint32_t* row = &pixels[static_cast<size_t>((y * kScale + dy) * lcdWidth() + x * kScale)];
          for (int dx = 0; dx < kScale; ++dx) row[dx] = color;
        }
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = lcdWidth();
  info.bmiHeader.biHeight = -lcdHeight();  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(lcdWidth()), static_cast<DWORD>(lcdHeight()), 0,
                    0, 0, static_cast<UINT>(lcdHeight()), pixels.data(), &info, DIB_RGB_COLORS);
  EndPaint(lcd, &paint);
}

void HandsetWindow::UpdateIndicators() {
  std::wstring text;
  {
    // The text is built under the lock and set on the control only after the lock is released.
    std::lock_guard lock(model_mutex_);
    const Indicators& shown = model_.indicators();
    // "-" stands in until a contrast level or an LCD byte has arrived.
    char contrast[8] = "-", lcd_byte[8] = "-";
    if (shown.contrast) std::snprintf(contrast, sizeof contrast, "%02X", *shown.contrast);
    if (shown.lcdByte) std::snprintf(lcd_byte, sizeof lcd_byte, "%02X", *shown.lcdByte);
    text = L"Luz de fundo: " + std::wstring(shown.backlight ? L"acesa" : L"apagada") +
           L"    Viva-voz: " + (shown.handsfree ? L"ligado" : L"desligado") +
           L"    Contraste: " + Wide(contrast) + L"\nByte do LCD: " + Wide(lcd_byte) +
           L"    Último comando direto: " + (shown.lastRaw.empty() ? L"-" : Wide(shown.lastRaw)) +
           L"\nQuadros: " + std::to_wstring(model_.goodFrames()) + L" aceitos, " +
           std::to_wstring(model_.badFrames()) + L" recusados";
  }
  SetWindowTextW(indicators_, text.c_str());
  const wchar_t* state = L"Desligado";
  // Before the server exists, and after WM_DESTROY, it counts as unplugged.
  switch (server_ ? server_->link() : Link::Unplugged) {
    case Link::Unplugged: break;
    case Link::Waiting: state = L"Ligado, aguardando um hospedeiro"; break;
    case Link::Connected: state = L"Ligado, conectado a um hospedeiro"; break;
  }
  SetWindowTextW(status_, (std::wstring(state) + L"\n" + Wide(options_.pipe)).c_str());
}

void HandsetWindow::AddLog(const std::wstring& line) { AddLog(std::vector<std::wstring>{line}); }

// The lines in one go, drawn once: a host's frames give hundreds of lines a
// second, more than a slow PC's window can scroll through one by one.
void HandsetWindow::AddLog(const std::vector<std::wstring>& lines) {
  // With the log switch off, lines are dropped, not kept for later. One timestamp covers the whole
  // batch.
  if (lines.empty() || SendMessageW(log_switch_, BM_GETCHECK, 0, 0) != BST_CHECKED) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[32];
  std::swprintf(stamp, 32, L"%02u:%02u:%02u.%03u  ", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds);
  // Redrawing is suspended while the batch is added and turned back on at the end.
  SendMessageW(log_, WM_SETREDRAW, FALSE, 0);
  const size_t keep = static_cast<size_t>(kMaxLogLines);
  // Of a batch larger than the cap, only its last kMaxLogLines lines are added.
  const size_t first = lines.size() > keep ? lines.size() - keep : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    SendMessageW(log_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>((stamp + lines[i]).c_str()));
  }
  LRESULT count = SendMessageW(log_, LB_GETCOUNT, 0, 0);
  // Oldest lines are removed from the top until the cap holds; then the view scrolls to the
  // newest.
  for (; count > kMaxLogLines; --count) SendMessageW(log_, LB_DELETESTRING, 0, 0);
  if (count > 0) SendMessageW(log_, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
  SendMessageW(log_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(log_, nullptr, TRUE);
}

void HandsetWindow::Key(LONG_PTR key, bool pressed) {
  std::vector<uint8_t> report;
  std::wstring name;
  if (key & kCodeKeyFlag) {
    wchar_t text[8] = {};
    // ES_NUMBER and the 3-character limit keep the text to 0..999; _wtoi gives 0 for an empty
    // field and the cap turns 300 into 255.
    GetWindowTextW(code_edit_, text, 8);
    const int code = std::min(_wtoi(text), 255);
    report = CodeKeyReport(static_cast<uint8_t>(code), pressed);
    name = L"código " + std::to_wstring(code);
  } else {
    report = MatrixKeyReport(static_cast<int>(key), pressed);
    name = Wide(MatrixKeyLabel(static_cast<int>(key))) + L" (" + std::to_wstring(key) + L")";
  }
  // The link is read before sending. The report goes to the server whatever the link state, and
  // the log notes when no host was connected.
  const bool connected = server_->link() == Link::Connected;
  server_->SendReport(std::move(report));
  AddLog(L"tecla " + name + (pressed ? L" pressionada" : L" solta") +
         (connected ? L"" : L": nenhum hospedeiro"));
}

bool HandsetWindow::TranslateKey(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_KEYUP) return false;
  // Keys typed into the code field stay with the edit control, and messages for other windows are
  // left alone.
  if (message.hwnd == code_edit_ || (message.hwnd != hwnd() && !IsChild(hwnd(), message.hwnd))) {
    return false;
  }
  if (message.message == WM_KEYUP) {
    const auto held = held_keys_.find(message.wParam);
    // Only key-ups of keys this function pressed are taken; any other key-up goes on to normal
    // dispatch.
    if (held == held_keys_.end()) return false;
    SendMessageW(held->second, BM_SETSTATE, FALSE, 0);
    Key(GetWindowLongPtrW(held->second, GWLP_USERDATA), false);
    held_keys_.erase(held);
    return true;
  }
  // GetKeyState's high bit, a negative value, means Shift is down.
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  std::string label;
  const WPARAM vk = message.wParam;
  if (vk >= '0' && vk <= '9') {
    label = std::string(1, static_cast<char>(vk));
    // Shift+3 and Shift+8 give # and *, so the top row can type every keypad sign.
    if (shift && vk == '3') label = "#";
    if (shift && vk == '8') label = "*";
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    label = std::string(1, static_cast<char>('0' + (vk - VK_NUMPAD0)));
  } else if (vk == VK_MULTIPLY) {
    label = "*";
  } else if (vk == VK_RETURN) {
    label = "Enter";
  } else if (vk == VK_ESCAPE) {
    label = "Esc";
  }
  // An empty label or a label without a key gives 0, and the key is left to normal dispatch.
  const int code = MatrixKeyForLabel(label);
  if (code == 0) return false;
  if (held_keys_.count(vk) == 0) {  // a held key's repeats send nothing
    // keys_ follows code order, so this is the button whose press is shown while the key is held.
    HWND button = keys_[static_cast<size_t>(code - 1)];
    held_keys_[vk] = button;
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    Key(code, true);
  }
  return true;
}

LRESULT CALLBACK HandsetWindow::KeyProc(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
  // Runs the handler through ui::Guard instead of calling it directly.
  return ui::Guard(button, [&] { return g_window->KeyMessage(button, message, wparam, lparam); });
}

LRESULT HandsetWindow::KeyMessage(HWND button, UINT message, WPARAM wparam, LPARAM lparam) {
  // Down on press, up on release: the button's own click comes only on release.
  static HWND pressed = nullptr;
  const LONG_PTR key = GetWindowLongPtrW(button, GWLP_USERDATA);
  switch (message) {
    case WM_LBUTTONDOWN:
    // A fast second click arrives as a double-click instead of a button-down, so it has to count
    // as a press too.
    case WM_LBUTTONDBLCLK:
      if (pressed == nullptr) {
        pressed = button;
        Key(key, true);
      }
      break;
    case WM_LBUTTONUP:
    // Losing capture also releases the key, so a press never stays down; `pressed` is cleared on
    // the first of the two messages, so a release is sent only once.
    case WM_CAPTURECHANGED:
      if (pressed == button) {
        pressed = nullptr;
        Key(key, false);
      }
      break;
    default:
      break;
  }
  // Every message still reaches the original button procedure, so the button keeps drawing itself
  // and clicking.
  return CallWindowProcW(g_button_proc, button, message, wparam, lparam);
}

LRESULT HandsetWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // The server's notice that something changed: its pending log lines, the indicators and the
    // LCD are all refreshed. The LCD background is not erased, since PaintLcd covers it.
    case kMsgChanged:
      {
        std::vector<std::wstring> lines;
        for (const std::string& line : server_->TakeLines()) lines.push_back(Wide(line));
        AddLog(lines);
      }
      UpdateIndicators();
      InvalidateRect(lcd_, nullptr, FALSE);  // the picture or the backlight may have changed
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd(), &paint);
      // The LCD's bezel.
      RECT bezel{kMargin, kMargin, kMargin + lcdWidth() + 8, kMargin + lcdHeight() + 8};
      FillRect(dc, &bezel, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
      EndPaint(hwnd(), &paint);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == kIdPower && HIWORD(wparam) == BN_CLICKED) {
        // An auto-checkbox has already flipped its check state by the time BN_CLICKED arrives, so
        // the state read here is the new one.
        const bool on = SendMessageW(power_, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SetWindowTextW(power_, on ? L"Ligado" : L"Desligado");
        server_->SetPlugged(on);
        AddLog(on ? L"ligado pelo usuário" : L"desligado pelo usuário");
        return 0;
      }
      if (LOWORD(wparam) == kIdLogSwitch && HIWORD(wparam) == BN_CLICKED) {
        // Layout shows or hides the log and resizes the window to match.
        Layout();
        return 0;
      }
      break;
    case WM_DESTROY:
      // The server is destroyed while the window handle it was given is still valid.
      server_.reset();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return Window::Handle(message, wparam, lparam);
}

}  // namespace
}  // namespace handset

// The title the shared ui code asks the program for.
const wchar_t* ui::ProgramTitle() { return handset::kTitle; }

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  handset::HandsetWindow window(handset::ReadOptions());
  if (!window.Create(instance, show)) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Keys that TranslateKey takes skip both TranslateMessage and dispatch, so they produce no
    // character messages. The loop ends on WM_QUIT, or on an error return of -1, and the program
    // exits with WM_QUIT's wParam.
    if (window.TranslateKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
