// The virtual handset with the real usbfone.dll of the run's bitness,
// USBFONE_HANDSET=virtual and no substitute DLL anywhere: the SDK's sample
// host (of the same bitness) against handset.exe
// (ready, the clock on handset.exe's LCD pixel for pixel, keys clicked on its
// buttons, unplug and re-plug, several hosts in turn, closing either side
// first), the SDK's Pascal sample host (imported and loaded by itself) the
// same way, and the library against pipes that misbehave.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/usbfone_exports.h"
#include "tests/win/usbfone_sim/sim_config.h"
#include "tests/win/usbfone_sim/sim_handset.h"
#include "tests/win/win_helpers.h"

namespace {

using usbfone_sim::ParseFrames;
using usbfone_sim::WireFrame;

constexpr int kScale = 3;
constexpr int kLcdWidth = 132, kLcdHeight = 64, kCells = 22, kPages = 8;
constexpr size_t kChunk = 7;  // the handset's feature reports are 9 bytes long
// Control ids of handset.exe's window.
constexpr int kIdPower = 10, kIdLog = 16, kIdFirstKey = 100;

std::string UniquePipe(const char* what) {
  return "\\\\.\\pipe\\usbfone-test-" + std::string(what) + "-" +
         std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
}

void UseVirtualHandset(const std::string& pipe) {
  ASSERT_TRUE(SetEnvironmentVariableA("USBFONE_HANDSET", "virtual"));
  ASSERT_TRUE(SetEnvironmentVariableA("USBFONE_HANDSET_PIPE", pipe.c_str()));
}

// Lines of the sample's log apart from its "lcd ..." lines.
std::vector<std::string> Notes(const std::string& path) {
  std::vector<std::string> notes;
  for (const std::string& line : wintest::ReadLines(path)) {
    if (line.rfind("lcd ", 0) != 0) notes.push_back(line);
  }
  return notes;
}

size_t Clocks(const std::string& path) {
  size_t clocks = 0;
  for (const std::string& line : wintest::ReadLines(path)) clocks += line.rfind("lcd ", 0) == 0;
  return clocks;
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

using wintest::WaitFor;

// The LCD as the test's own model keeps it: a column byte per column and page.
using Lcd = std::vector<uint8_t>;

bool Lit(const Lcd& lcd, int x, int y) {
  return (lcd[static_cast<size_t>((y / 8) * kLcdWidth + x)] >> (y % 8)) & 1;
}

// One line of handset.exe's reports file: a feature report in hex.
SimFeatureReport ReportOfLine(const std::string& line) {
  SimFeatureReport report{};
  std::istringstream bytes(line);
  unsigned value = 0;
  while (report.length < sizeof report.bytes && bytes >> std::hex >> value) {
    report.bytes[report.length++] = static_cast<uint8_t>(value);
  }
  return report;
}

// Every picture the LCD showed, one after each display frame, from the
// feature reports handset.exe received since it was last plugged in.
std::vector<Lcd> Pictures(const std::string& reports_file) {
  std::vector<SimFeatureReport> reports;
  for (const std::string& line : wintest::ReadLines(reports_file)) {
    if (line.rfind("# ligado", 0) == 0) reports.clear();  // powered on: blank
    if (line.empty() || line[0] == '#') continue;
    reports.push_back(ReportOfLine(line));
  }
  // The file is read while reports arrive: a frame still incomplete at the
  // end is left for the next reading.
  size_t whole = 0;
  handset::FrameAssembler assembler(kChunk + 2);
  for (size_t i = 0; i < reports.size(); ++i) {
    assembler.Add({reports[i].bytes, reports[i].length});
    if (!assembler.partial()) whole = i + 1;
  }
  reports.resize(whole);
  std::vector<Lcd> pictures;
  Lcd lcd(kLcdWidth * kPages, 0);
  pictures.push_back(lcd);
  for (const WireFrame& f : ParseFrames(reports, kChunk)) {
    if (f.command != 0x10 || f.payload.size() < 2) continue;
    const int page = f.payload[0] / kCells;
    const int column = (f.payload[0] % kCells) * 6;
    const int count = static_cast<int>(f.payload.size()) - 1;
    EXPECT_TRUE(page < kPages && column + count <= kLcdWidth) << "address " << +f.payload[0];
    if (page >= kPages || column + count > kLcdWidth) continue;
    std::copy(f.payload.begin() + 1, f.payload.end(), lcd.begin() + page * kLcdWidth + column);
    pictures.push_back(lcd);
  }
  return pictures;
}

// What handset.exe's LCD shows on the screen, read back into column bytes;
// each LCD pixel must be one colour over its 3 x 3 block. Empty when the
// window does not show a whole LCD.
Lcd ShownLcd(HWND handset) {
  HWND lcd_window = FindWindowExA(handset, nullptr, "HandsetLcd", nullptr);
  if (lcd_window == nullptr) return {};
  const std::vector<COLORREF> pixels = wintest::ScreenPixels(lcd_window);
  const int width = kLcdWidth * kScale;
  if (pixels.size() != static_cast<size_t>(width * kLcdHeight * kScale)) return {};
  Lcd lcd(kLcdWidth * kPages, 0);
  for (int y = 0; y < kLcdHeight; ++y) {
    for (int x = 0; x < kLcdWidth; ++x) {
      const COLORREF first = pixels[static_cast<size_t>(y * kScale * width + x * kScale)];
      for (int dy = 0; dy < kScale; ++dy) {
        for (int dx = 0; dx < kScale; ++dx) {
          if (pixels[static_cast<size_t>((y * kScale + dy) * width + x * kScale + dx)] != first) {
            return {};
          }
        }
      }
      const bool dark = GetRValue(first) + GetGValue(first) + GetBValue(first) < 3 * 0x50;
      if (dark) {
        lcd[static_cast<size_t>((y / 8) * kLcdWidth + x)] |= static_cast<uint8_t>(1 << (y % 8));
      }
    }
  }
  return lcd;
}

int LitPixels(const Lcd& lcd, int first_row, int rows) {
  int lit = 0;
  for (int y = first_row; y < first_row + rows; ++y) {
    for (int x = 0; x < kLcdWidth; ++x) lit += Lit(lcd, x, y);
  }
  return lit;
}

// Saves what the screen shows of the window as a 24-bit BMP (for the SDK's documentation).
void SaveShot(HWND window, const char* path) {
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const std::vector<COLORREF> pixels = wintest::ScreenPixels(window);
  if (pixels.size() != static_cast<size_t>(width * height)) return;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> data(static_cast<size_t>(stride * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF c = pixels[static_cast<size_t>(y * width + x)];
      uint8_t* at = &data[static_cast<size_t>((height - 1 - y) * stride + x * 3)];
      at[0] = GetBValue(c), at[1] = GetGValue(c), at[2] = GetRValue(c);
    }
  }
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(data.size());
  if (FILE* out = std::fopen(path, "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
  }
}

// The SDK's programs of this run's own bitness, beside its library.
#ifdef _WIN64
constexpr char kSdkFolder[] = "..\\sdk\\x64\\";
#else
constexpr char kSdkFolder[] = "..\\sdk\\";
#endif

std::string HandsetProgram() { return wintest::DistFolder() + kSdkFolder + "handset\\handset.exe"; }

// handset.exe's window once it shows, moved to the top left of the screen
// above the others; null when it never showed.
HWND HandsetWindow(const wintest::Process& handset) {
  HWND window = nullptr;
  WaitFor(10000, [&] {
    return (window = wintest::FindProcessWindow(handset.id(), "UsbfoneHandset", true)) != nullptr;
  });
  if (window != nullptr) SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
  return window;
}

// The lines of a list box of another program's window, asked with a bound
// (its window may be the one stuck); nothing when it does not answer.
std::optional<std::vector<std::string>> ListLines(HWND list) {
  auto ask = [&](UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result) {
    return SendMessageTimeoutW(list, message, wparam, lparam, SMTO_NORMAL,
                               wintest::Allowed(2000), result) != 0;
  };
  DWORD_PTR count = 0;
  if (list == nullptr || !ask(LB_GETCOUNT, 0, 0, &count)) return std::nullopt;
  std::vector<std::string> lines;
  for (DWORD_PTR i = 0; i < count; ++i) {
    wchar_t line[512] = {};
    DWORD_PTR length = 0;
    if (!ask(LB_GETTEXTLEN, i, 0, &length) || length >= 512) continue;
    if (!ask(LB_GETTEXT, i, reinterpret_cast<LPARAM>(line), &length)) continue;
    char narrow[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, line, -1, narrow, sizeof narrow, nullptr, nullptr);
    lines.push_back(narrow);
  }
  return lines;
}

// What handset.exe's window and the sample's notes said, for a failure's
// message: where a key stopped on its way to the host.
std::string Said(HWND handset, const std::vector<std::string>& notes) {
  std::string text = "handset.exe said:";
  const auto lines = ListLines(GetDlgItem(handset, kIdLog));
  if (!lines) text += " nothing: its window does not answer";
  for (const std::string& line : lines.value_or(std::vector<std::string>{})) {
    text += "\n  " + line;
  }
  text += "\nthe sample noted:";
  for (const std::string& note : notes) text += "\n  " + note;
  return text;
}

// A press and release with the mouse on one of handset.exe's buttons.
void ClickKey(HWND handset, int code) {
  HWND button = GetDlgItem(handset, kIdFirstKey + code);
  ASSERT_NE(button, nullptr) << "no button for key " << code;
  PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  Sleep(150);
  PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  Sleep(150);
}

// The sample's clock on handset.exe's LCD: the time and the date, and what
// the window shows is what the frames the library sent (handset.exe's
// reports file) make of the LCD.
void ExpectTheClockFromTheFrames(HWND window, const std::string& reports) {
  // The sample redraws the date at ready: the whole LCD shows again.
  EXPECT_TRUE(WaitFor(10000, [&] {
    const Lcd lcd = ShownLcd(window);
    return !lcd.empty() && LitPixels(lcd, 0, 40) > 100 && LitPixels(lcd, 40, 24) > 100;
  })) << "the time and the date did not come back";
  // What the window shows is what the frames the library sent make of the
  // LCD: the picture after one of them (the clock moves on meanwhile).
  bool matched = false;
  Lcd shown;
  for (int attempt = 0; attempt < 10 && !matched; ++attempt) {
    shown = ShownLcd(window);
    const std::vector<Lcd> pictures = Pictures(reports);
    matched = !shown.empty() &&
              std::find(pictures.begin(), pictures.end(), shown) != pictures.end();
    if (!matched) Sleep(200);
  }
  ASSERT_TRUE(matched) << "handset.exe shows a picture no sequence of the frames made";
  EXPECT_GT(LitPixels(shown, 0, 40), 100) << "no clock";
  EXPECT_GT(LitPixels(shown, 40, 24), 100) << "no date";
}

struct Host {
  wintest::Process process;
  std::string log;
};

TEST(VirtualHandset, TheSampleHostDrivesHandsetExeThroughTheRealLibrary) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  wintest::ScratchFolder folder;
  wintest::CopyInto(wintest::DistFolder() + kSdkFolder + "sample\\usbfone_sample.exe",
                    folder / "usbfone_sample.exe");
  wintest::CopyInto(wintest::DistFolder() + "usbfone.dll", folder / "usbfone.dll");
  for (const char* substitute : {"hid.dll", "setupapi.dll"}) {
    ASSERT_FALSE(wintest::FileExists(folder / substitute));
    ASSERT_FALSE(wintest::FileExists(wintest::TestFolder() + substitute));
  }
  const std::string pipe = UniquePipe("sample");
  UseVirtualHandset(pipe);
  const std::string reports = folder / "reports.txt";
  wintest::Process handset(HandsetProgram(), folder.path(), "/reports \"" + reports + "\"");
  const HWND window = HandsetWindow(handset);
  ASSERT_NE(window, nullptr);

  const std::string log = folder / "notes.txt";
  auto sample = std::make_unique<wintest::Process>(folder / "usbfone_sample.exe", folder.path(),
                                                   "/log \"" + log + "\"");
  ASSERT_TRUE(WaitFor(*sample, 20000, [&] { return Count(Notes(log), "aparelho pronto") == 1; }))
      << "the sample never heard the virtual handset (sample " << wintest::ProcessState(*sample)
      << ")";
  HWND sample_window = wintest::FindProcessWindow(sample->id(), "UsbfoneSample");
  ASSERT_NE(sample_window, nullptr);
  // Out of the way of the handset's LCD on the screen.
  SetWindowPos(sample_window, HWND_BOTTOM, 860, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);

  // Two keys clicked: "5" (matrix code 7) and "#" (code 18).
  ClickKey(window, 7);
  ClickKey(window, 18);
  const std::vector<std::string> keys = {"tecla 7 pressionada", "tecla 7 solta",
                                         "tecla 18 pressionada", "tecla 18 solta"};
  ASSERT_TRUE(WaitFor(*sample, 10000, [&] { return Notes(log).size() >= 6; }))
      << "sample " << wintest::ProcessState(*sample) << "\n" << Said(window, Notes(log));
  std::vector<std::string> expected = {"biblioteca iniciada, procurando o aparelho",
                                       "aparelho pronto"};
  expected.insert(expected.end(), keys.begin(), keys.end());
  EXPECT_EQ(Notes(log), expected);

  // Unplugged: lost; plugged in again: ready, and the clock comes back.
  HWND power = GetDlgItem(window, kIdPower);
  ASSERT_NE(power, nullptr);
  PostMessageA(power, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor(*sample, 10000, [&] { return Count(Notes(log), "aparelho perdido") == 1; }))
      << "sample " << wintest::ProcessState(*sample);
  EXPECT_TRUE(WaitFor(5000, [&] { return ShownLcd(window) == Lcd(kLcdWidth * kPages, 0); }))
      << "the LCD still shows something while unplugged";
  PostMessageA(power, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor(*sample, 20000, [&] { return Count(Notes(log), "aparelho pronto") == 2; }))
      << "sample " << wintest::ProcessState(*sample);
  const size_t clocks = Clocks(log);
  ASSERT_TRUE(WaitFor(*sample, 10000, [&] { return Clocks(log) >= clocks + 2; }))
      << "sample " << wintest::ProcessState(*sample);

  ASSERT_NO_FATAL_FAILURE(ExpectTheClockFromTheFrames(window, reports));
  if (const char* shot = std::getenv("TALVANE_HANDSET_SHOT")) SaveShot(window, shot);

  // The host closes with the handset still there: at once.
  PostMessageA(sample_window, WM_CLOSE, 0, 0);
  DWORD exit_code = 1;
  ASSERT_TRUE(sample->WaitExit(4000, &exit_code)) << "CloseDevice kept the host waiting";
  EXPECT_EQ(exit_code, 0u);

  // The next host finds the same handset; then the handset goes first.
  const std::string log2 = folder / "notes2.txt";
  sample = std::make_unique<wintest::Process>(folder / "usbfone_sample.exe", folder.path(),
                                              "/log \"" + log2 + "\"");
  ASSERT_TRUE(WaitFor(*sample, 20000, [&] { return Count(Notes(log2), "aparelho pronto") == 1; }))
      << "the handset did not serve a second host (sample " << wintest::ProcessState(*sample)
      << ")";
  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(handset.WaitExit(10000, &exit_code));
  EXPECT_TRUE(WaitFor(*sample, 10000, [&] { return Count(Notes(log2), "aparelho perdido") == 1; }))
      << "sample " << wintest::ProcessState(*sample);
  sample_window = wintest::FindProcessWindow(sample->id(), "UsbfoneSample");
  ASSERT_NE(sample_window, nullptr);
  PostMessageA(sample_window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(sample->WaitExit(4000, &exit_code)) << "CloseDevice kept the host waiting";
  EXPECT_EQ(exit_code, 0u);
}

// ---- handset.exe against a host that sends garbage ---------------------------

// Connects to handset.exe's pipe as a host would; a closed handle when the
// pipe never took the connection.
HANDLE ConnectAsHost(const std::string& pipe) {
  for (int i = 0; i < 100; ++i) {
    HANDLE handle = CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    Sleep(100);
  }
  return INVALID_HANDLE_VALUE;
}

// One display frame's stream (length, command 10 00 h1 F1, address, columns,
// checksum) cut into the feature reports of handset.exe's 9 bytes, each
// wrapped as a feature message.
std::vector<uint8_t> DisplayFrame(uint8_t address, const std::vector<uint8_t>& columns,
                                  bool bad_sum = false) {
  std::vector<uint8_t> stream = {static_cast<uint8_t>(columns.size() + 5), 0x10, 0x00,
                                 static_cast<uint8_t>(columns.size() + 2), 0xF1, address};
  stream.insert(stream.end(), columns.begin(), columns.end());
  unsigned sum = 0;
  for (size_t i = 1; i < stream.size(); ++i) sum += stream[i];
  stream.push_back(static_cast<uint8_t>((256 - sum % 256) % 256 + (bad_sum ? 1 : 0)));
  std::vector<uint8_t> out;
  for (size_t at = 0; at < stream.size(); at += kChunk) {
    std::vector<uint8_t> message = {'F', 9, 0, 0x01};
    for (size_t i = 0; i < kChunk; ++i) {
      message.push_back(at + i < stream.size() ? stream[at + i] : 0);
    }
    message.push_back(0);
    out.insert(out.end(), message.begin(), message.end());
  }
  return out;
}

// handset.exe serving a pipe of its own, with further options if given, its
// reports written to a file in its folder, and its window once it shows
// (null when it never showed).
struct HandsetOnPipe {
  explicit HandsetOnPipe(const char* what, const std::string& options = "")
      : pipe(UniquePipe(what)),
        reports(folder / "reports.txt"),
        handset(HandsetProgram(), folder.path(),
                "/pipe " + pipe + " /reports \"" + reports + "\"" + options),
        window(HandsetWindow(handset)) {}
  // Asks the window to close; whether the program then ended.
  bool Close() {
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD exit_code = 0;
    return handset.WaitExit(10000, &exit_code);
  }

  const std::string pipe;
  wintest::ScratchFolder folder;
  const std::string reports;
  wintest::Process handset;
  const HWND window;
};

bool WriteAll(HANDLE handle, const std::vector<uint8_t>& bytes) {
  DWORD written = 0;
  return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

TEST(VirtualHandset, GarbageFromAHostIsRefusedAndNeverDrawn) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  HandsetOnPipe served("garbage");
  const HWND window = served.window;
  ASSERT_NE(window, nullptr);

  HANDLE host = ConnectAsHost(served.pipe);
  ASSERT_NE(host, INVALID_HANDLE_VALUE);
  uint8_t hello[7] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(host, hello, sizeof hello, &got, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(hello, hello + got),
            (std::vector<uint8_t>{'H', 4, 0, 9, 0, 9, 0}));
  const std::vector<uint8_t> lit(6, 0xFF);
  // A bad checksum, a page beyond the LCD, columns past a row's end: none of
  // them shows; then one good frame does.
  EXPECT_TRUE(WriteAll(host, DisplayFrame(1, lit, true)));
  EXPECT_TRUE(WriteAll(host, DisplayFrame(200, lit)));
  EXPECT_TRUE(WriteAll(host, DisplayFrame(21, std::vector<uint8_t>(12, 0xFF))));
  EXPECT_TRUE(WriteAll(host, DisplayFrame(0, lit)));
  Lcd expected(kLcdWidth * kPages, 0);
  std::fill_n(expected.begin(), 6, 0xFF);
  EXPECT_TRUE(WaitFor(5000, [&] { return ShownLcd(window) == expected; }));
  // A stream that is not feature reports at all: that host is let go.
  EXPECT_TRUE(WriteAll(host, {'X', 0xFF, 0xFF, 1, 2, 3}));
  EXPECT_TRUE(WaitFor(5000, [&] {
    DWORD waiting = 0;
    return !PeekNamedPipe(host, nullptr, 0, nullptr, &waiting, nullptr);
  })) << "the handset kept a garbage host";
  CloseHandle(host);

  // The next host is served, and the LCD kept its picture.
  host = ConnectAsHost(served.pipe);
  ASSERT_NE(host, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ReadFile(host, hello, sizeof hello, &got, nullptr));
  EXPECT_EQ(got, sizeof hello);
  EXPECT_EQ(ShownLcd(window), expected);
  CloseHandle(host);
  DWORD exit_code = 0;
  EXPECT_FALSE(served.handset.WaitExit(0, &exit_code)) << "handset.exe is gone";
  EXPECT_TRUE(served.Close());
}

// Reads `size` bytes the handset wrote to a host, waiting up to timeout_ms;
// fewer when they did not come.
// Reads `size` bytes from handset.exe, giving up once it has sent nothing
// for `quiet_ms` (or the pipe broke): a busy machine makes it slow, not wrong.
std::vector<uint8_t> ReadFromHandset(HANDLE host, size_t size, DWORD quiet_ms) {
  std::vector<uint8_t> bytes;
  bool broken = false;
  for (;;) {
    const size_t before = bytes.size();
    WaitFor(quiet_ms, [&] {
      DWORD waiting = 0;
      if (!PeekNamedPipe(host, nullptr, 0, nullptr, &waiting, nullptr)) return broken = true;
      if (waiting == 0) return false;
      std::vector<uint8_t> part(std::min<size_t>(waiting, size - bytes.size()));
      DWORD got = 0;
      if (ReadFile(host, part.data(), static_cast<DWORD>(part.size()), &got, nullptr)) {
        bytes.insert(bytes.end(), part.begin(), part.begin() + got);
      }
      return bytes.size() >= size || bytes.size() > before;
    });
    if (broken || bytes.size() >= size || bytes.size() == before) return bytes;
  }
}

TEST(VirtualHandset, KeyboardKeysAndTheCodeKeySendTheirReports) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  HandsetOnPipe served("keys");
  const HWND window = served.window;
  ASSERT_NE(window, nullptr);
  HANDLE host = ConnectAsHost(served.pipe);
  ASSERT_NE(host, INVALID_HANDLE_VALUE);
  ASSERT_EQ(ReadFromHandset(host, 7, 5000).size(), 7u);  // the hello
  auto input = [](std::vector<uint8_t> report) {
    report.resize(9, 0);
    std::vector<uint8_t> message(3 + report.size());
    message[0] = 'I';
    message[1] = 9;
    std::copy(report.begin(), report.end(), message.begin() + 3);
    return message;
  };
  struct Case {
    const char* name;
    WPARAM key;
    bool shift;
    uint8_t col, row;  // of the key's matrix report
  };
  const Case cases[] = {
      {"digit 5 (code 7)", '5', false, 0x02, 0x02},
      {"keypad 0 (code 17)", VK_NUMPAD0, false, 0x02, 0x08},
      {"# as shift+3 (code 18)", '3', true, 0x04, 0x08},
      {"Enter (code 4)", VK_RETURN, false, 0x08, 0x01},
      {"Esc (code 5)", VK_ESCAPE, false, 0x10, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Through the system's keyboard input, to the active handset window.
    SetForegroundWindow(window);
    Sleep(100);
    auto press = [](WORD vk, bool up) {
      INPUT key{};
      key.type = INPUT_KEYBOARD;
      key.ki.wVk = vk;
      key.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
      key.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      SendInput(1, &key, sizeof key);
    };
    if (c.shift) press(VK_SHIFT, false);
    press(static_cast<WORD>(c.key), false);
    press(static_cast<WORD>(c.key), true);
    if (c.shift) press(VK_SHIFT, true);
    const std::vector<uint8_t> down = input({0, 0, 0xA3, c.col, c.row});
    const std::vector<uint8_t> up = input({0, 0, 0xA3, 0, 0});
    std::vector<uint8_t> both = down;
    both.insert(both.end(), up.begin(), up.end());
    EXPECT_EQ(ReadFromHandset(host, both.size(), 5000), both);
  }
  // The key-code key sends the code typed beside it, and 0 on release.
  HWND code_key = GetDlgItem(window, 13);
  ASSERT_NE(code_key, nullptr);
  PostMessageA(code_key, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  PostMessageA(code_key, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  std::vector<uint8_t> codes = input({0, 0, 0xA1, 0, 0, 0, 18});
  const std::vector<uint8_t> released = input({0, 0, 0xA1, 0, 0, 0, 0});
  codes.insert(codes.end(), released.begin(), released.end());
  EXPECT_EQ(ReadFromHandset(host, codes.size(), 5000), codes);
  CloseHandle(host);
  EXPECT_TRUE(served.Close());
}

// A host that stops reading while keys are pressed: handset.exe's key
// writes wait for it (far more reports than the pipe holds, and longer than
// any time-out it had), the host is not dropped, and every report arrives
// in order once it reads again.
TEST(VirtualHandset, KeysWaitForAHostThatStopsReading) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  HandsetOnPipe served("slowhost");
  const HWND window = served.window;
  ASSERT_NE(window, nullptr);
  HANDLE host = ConnectAsHost(served.pipe);
  ASSERT_NE(host, INVALID_HANDLE_VALUE);
  ASSERT_EQ(ReadFromHandset(host, 7, 5000).size(), 7u);  // the hello
  HWND code_key = GetDlgItem(window, 13);
  ASSERT_NE(code_key, nullptr);
  constexpr int kPresses = 600;  // 1200 reports of 12 bytes on the pipe
  for (int i = 0; i < kPresses; ++i) {
    PostMessageA(code_key, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageA(code_key, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  }
  // The host reads nothing until the pipe is full and handset.exe's write
  // has waited on it for 3 s: what waits in the pipe stops growing, short
  // of everything.
  DWORD waiting = 0;
  int steady = 0;
  ASSERT_TRUE(WaitFor(served.handset, 120000, [&] {
    DWORD now = 0;
    if (!PeekNamedPipe(host, nullptr, 0, nullptr, &now, nullptr)) return true;
    steady = now == waiting ? steady + 1 : 0;
    waiting = now;
    return steady >= 60;  // 3 s of 50 ms looks
  })) << "handset.exe " << wintest::ProcessState(served.handset);
  ASSERT_LT(waiting, 1200u * 12u) << "the pipe held every report: nothing had to wait";
  const std::vector<uint8_t> press = {'I', 9, 0, 0, 0, 0xA1, 0, 0, 0, 18, 0, 0};
  const std::vector<uint8_t> release = {'I', 9, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> expected;
  for (int i = 0; i < kPresses; ++i) {
    expected.insert(expected.end(), press.begin(), press.end());
    expected.insert(expected.end(), release.begin(), release.end());
  }
  EXPECT_EQ(ReadFromHandset(host, expected.size(), 10000), expected);
  EXPECT_TRUE(PeekNamedPipe(host, nullptr, 0, nullptr, &waiting, nullptr))
      << "handset.exe dropped the slow host";
  CloseHandle(host);
  EXPECT_TRUE(served.Close());
}

// ---- the library against a pipe served by this test ------------------------

constexpr UINT kReady = 1, kLost = 2, kDown = 3, kUp = 4;

std::mutex g_mutex;
std::vector<std::string> g_notes;

void WINAPI Notify(UINT message, UINT param1, UINT) {
  std::lock_guard lock(g_mutex);
  switch (message) {
    case kReady: g_notes.push_back("ready"); break;
    case kLost: g_notes.push_back("lost"); break;
    case kDown: g_notes.push_back("down " + std::to_string(param1)); break;
    case kUp: g_notes.push_back("up " + std::to_string(param1)); break;
    default: g_notes.push_back("?"); break;
  }
}

std::vector<std::string> TakenNotes() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_notes, {});
}

size_t NoteCount(const std::string& note) {
  std::lock_guard lock(g_mutex);
  return Count(g_notes, note);
}

// One pipe instance this test serves as a handset would, or badly.
class PipeEnd {
 public:
  explicit PipeEnd(const std::string& name)
      : pipe_(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr)),
        event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  ~PipeEnd() {
    CancelIo(pipe_);
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    CloseHandle(event_);
  }
  bool WaitConnected(DWORD timeout_ms) {
    OVERLAPPED connect{};
    connect.hEvent = event_;
    ResetEvent(event_);
    if (ConnectNamedPipe(pipe_, &connect)) return true;
    if (GetLastError() == ERROR_PIPE_CONNECTED) return true;
    if (GetLastError() != ERROR_IO_PENDING) return false;
    if (!Finish(&connect, timeout_ms)) return false;
    DWORD ignored = 0;
    return GetOverlappedResult(pipe_, &connect, &ignored, FALSE) != 0;
  }
  bool Write(const std::vector<uint8_t>& bytes) {
    OVERLAPPED write{};
    write.hEvent = event_;
    ResetEvent(event_);
    if (!WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write) &&
        GetLastError() == ERROR_IO_PENDING &&
        !Finish(&write, 5000)) {
      return false;
    }
    DWORD written = 0;
    return GetOverlappedResult(pipe_, &write, &written, FALSE) && written == bytes.size();
  }
  // Whether the library let go of its end within timeout_ms.
  bool WaitClientGone(DWORD timeout_ms) {
    uint8_t buffer[256];
    const DWORD start = GetTickCount();
    for (;;) {
      OVERLAPPED read{};
      read.hEvent = event_;
      ResetEvent(event_);
      const DWORD left = timeout_ms - std::min(timeout_ms, GetTickCount() - start);
      if (!ReadFile(pipe_, buffer, sizeof buffer, nullptr, &read) &&
          GetLastError() == ERROR_IO_PENDING && !Finish(&read, left)) {
        return false;
      }
      DWORD got = 0;
      // Failed or at its end: the other side has closed.
      if (!GetOverlappedResult(pipe_, &read, &got, FALSE) || got == 0) return true;
      if (GetTickCount() - start > timeout_ms) return false;
    }
  }
  bool valid() const { return pipe_ != INVALID_HANDLE_VALUE; }

 private:
  // Waits up to timeout_ms for the pending operation; one not done by then
  // is cancelled. Whether it completed (successfully or not) in time.
  bool Finish(OVERLAPPED* operation, DWORD timeout_ms) {
    if (WaitForSingleObject(event_, timeout_ms) == WAIT_OBJECT_0) return true;
    CancelIo(pipe_);
    EXPECT_EQ(WaitForSingleObject(event_, 2000), WAIT_OBJECT_0) << "the pipe would not cancel";
    DWORD ignored = 0;
    GetOverlappedResult(pipe_, operation, &ignored, FALSE);
    return false;
  }

  HANDLE pipe_;
  HANDLE event_;
};

std::vector<uint8_t> Message(char kind, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out(3 + body.size());
  out[0] = static_cast<uint8_t>(kind);
  out[1] = static_cast<uint8_t>(body.size() & 0xFF);
  out[2] = static_cast<uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), out.begin() + 3);
  return out;
}

std::vector<uint8_t> Hello(uint16_t input, uint16_t feature) {
  return Message('H', {static_cast<uint8_t>(input & 0xFF), static_cast<uint8_t>(input >> 8),
                       static_cast<uint8_t>(feature & 0xFF), static_cast<uint8_t>(feature >> 8)});
}

std::vector<uint8_t> Key(uint8_t col, uint8_t row) {
  return Message('I', {0, 0, 0xA3, col, row, 0, 0, 0, 0});
}

// The real library, loaded for the virtual handset on the pipe of that name.
struct PipeLibrary : wintest::UsbfoneExports {
  explicit PipeLibrary(const std::string& pipe) {
    UseVirtualHandset(pipe);
    module = LoadLibraryA((wintest::DistFolder() + "usbfone.dll").c_str());
    if (module != nullptr) Bind(module);
  }
  bool loaded() const { return start && close && change; }
  HMODULE module = nullptr;
};

// Starts the library with the test's notifier (its notes emptied first);
// whether the handset was heard ready within 20 s.
bool StartedAndReady(const PipeLibrary& lib, const wintest::Process& handset) {
  TakenNotes();
  return lib.start(Notify, kReady, kLost, kDown, kUp, 0, 0, 0, 0, 0, 0, 0) == 1 &&
         WaitFor(handset, 20000, [] { return NoteCount("ready") == 1; });
}

TEST(HandsetPipe, BadInputCountsAsLostAndScanningGoesOn) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  const std::string name = UniquePipe("bad");
  const PipeLibrary lib(name);
  ASSERT_NE(lib.module, nullptr);
  HMODULE library = lib.module;
  auto start = lib.start;
  auto close = lib.close;
  auto changed = lib.change;
  ASSERT_TRUE(start && close && changed);
  TakenNotes();
  ASSERT_EQ(start(Notify, kReady, kLost, kDown, kUp, 0, 0, 0, 0, 0, 0, 0), 1);

  // Garbage at connect: the library lets go and never says ready.
  struct AtConnect {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const AtConnect at_connect[] = {
      {"input length 0", Hello(0, 9)},
      {"feature length 65535", Hello(9, 0xFFFF)},
      {"a report instead of the hello", Key(1, 1)},
      {"random bytes", {0x13, 0x37, 0x00, 0xFF, 0x42}},
  };
  for (const AtConnect& c : at_connect) {
    SCOPED_TRACE(c.name);
    PipeEnd end(name);
    ASSERT_TRUE(end.valid());
    changed(0, 0);
    ASSERT_TRUE(end.WaitConnected(10000)) << "the library stopped looking";
    if (!c.bytes.empty()) {
      ASSERT_TRUE(end.Write(c.bytes));
    }
    EXPECT_TRUE(end.WaitClientGone(5000)) << "the library kept a handset that said no hello";
  }
  // Silence: the connection is kept, waiting for a hello, across several of
  // the library's hello waits, and never taken as a handset; once the pipe
  // breaks the library lets go and looks again.
  {
    PipeEnd end(name);
    ASSERT_TRUE(end.valid());
    changed(0, 0);
    ASSERT_TRUE(end.WaitConnected(10000)) << "the library stopped looking";
    EXPECT_FALSE(end.WaitClientGone(3500)) << "the library dropped a handset still silent";
  }
  EXPECT_EQ(TakenNotes(), std::vector<std::string>{});

  // Bad input once ready: lost, and the next handset is found again.
  struct AfterReady {
    const char* name;
    std::vector<uint8_t> bytes;
    bool close;  // the pipe closes after the bytes
  };
  std::vector<uint8_t> cut = Key(1, 1);
  cut.resize(6);
  const AfterReady after_ready[] = {
      {"a short report", Message('I', {0, 0, 0xA3, 1}), false},
      {"an over-long report", Message('I', std::vector<uint8_t>(10, 1)), false},
      {"a huge length", {'I', 0xFF, 0xFF, 1, 2, 3}, false},
      {"a second hello", Hello(9, 9), false},
      {"closed mid-report", cut, true},
  };
  for (const AfterReady& c : after_ready) {
    SCOPED_TRACE(c.name);
    {
      PipeEnd end(name);
      changed(0, 0);
      ASSERT_TRUE(end.WaitConnected(10000)) << "the library stopped looking";
      ASSERT_TRUE(end.Write(Hello(9, 9)));
      ASSERT_TRUE(WaitFor(10000, [] { return NoteCount("ready") == 1; }));
      ASSERT_TRUE(end.Write(Key(0x01, 0x02)));  // key 6
      ASSERT_TRUE(WaitFor(5000, [] { return NoteCount("down 6") == 1; }));
      ASSERT_TRUE(end.Write(c.bytes));
      if (!c.close) {
        EXPECT_TRUE(end.WaitClientGone(5000));
      }
    }
    ASSERT_TRUE(WaitFor(5000, [] { return NoteCount("lost") == 1; }));
    EXPECT_EQ(TakenNotes(), (std::vector<std::string>{"ready", "down 6", "lost"}));
  }

  // A good handset after all that: ready and keys; CloseDevice returns at
  // once with it connected, saying lost on the way.
  PipeEnd end(name);
  changed(0, 0);
  ASSERT_TRUE(end.WaitConnected(10000));
  ASSERT_TRUE(end.Write(Hello(9, 9)));
  ASSERT_TRUE(WaitFor(10000, [] { return NoteCount("ready") == 1; }));
  ASSERT_TRUE(end.Write(Key(0x04, 0x02)));
  ASSERT_TRUE(end.Write(Key(0x00, 0x00)));
  ASSERT_TRUE(WaitFor(5000, [] { return NoteCount("up 8") == 1; }));
  const DWORD before = GetTickCount();
  EXPECT_EQ(close(), 1);
  EXPECT_LT(GetTickCount() - before, wintest::Allowed(2000));
  EXPECT_EQ(TakenNotes(), (std::vector<std::string>{"ready", "down 8", "up 8", "lost"}));
  EXPECT_TRUE(end.WaitClientGone(2000));
  FreeLibrary(library);
}

// A handset silent for longer than the 3 s read time-out: the read waiting
// for it carries on across the time-outs, so a report split by the silence
// is put together whole, and the one after it follows once, in order.
TEST(HandsetPipe, ReportsAcrossReadTimeOutsArriveWholeAndOnce) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  const std::string name = UniquePipe("silent");
  const PipeLibrary lib(name);
  ASSERT_TRUE(lib.loaded());
  TakenNotes();
  PipeEnd end(name);
  ASSERT_TRUE(end.valid());
  ASSERT_EQ(lib.start(Notify, kReady, kLost, kDown, kUp, 0, 0, 0, 0, 0, 0, 0), 1);
  ASSERT_TRUE(end.WaitConnected(10000));
  ASSERT_TRUE(end.Write(Hello(9, 9)));
  ASSERT_TRUE(WaitFor(10000, [] { return NoteCount("ready") == 1; }));
  const std::vector<uint8_t> key = Key(0x04, 0x02);  // key 8
  ASSERT_TRUE(end.Write({key.begin(), key.begin() + 5}));
  Sleep(3500);  // a read time-out passes with half the report in (it shows in no event)
  ASSERT_TRUE(end.Write({key.begin() + 5, key.end()}));
  ASSERT_TRUE(end.Write(Key(0x00, 0x00)));
  ASSERT_TRUE(WaitFor(5000, [] { return NoteCount("up 8") == 1; }));
  EXPECT_EQ(lib.close(), 1);
  EXPECT_EQ(TakenNotes(), (std::vector<std::string>{"ready", "down 8", "up 8", "lost"}));
  EXPECT_TRUE(end.WaitClientGone(2000));
  FreeLibrary(lib.module);
}

// ---- handset.exe slow or busy on purpose ---------------------------------

// The lines of handset.exe's reports file that start with `prefix`.
size_t LinesStarting(const std::string& path, const std::string& prefix) {
  size_t count = 0;
  for (const std::string& line : wintest::ReadLines(path)) count += line.rfind(prefix, 0) == 0;
  return count;
}

// handset.exe answering every hello 1.5 s late: the library keeps the
// connection and takes the handset on it, with no second connection.
TEST(VirtualHandset, AHandsetAnsweringLateIsTakenOnItsFirstConnection) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  HandsetOnPipe served("late", " /hello-delay 1500");
  ASSERT_NE(served.window, nullptr);
  const PipeLibrary lib(served.pipe);
  ASSERT_TRUE(lib.loaded());
  EXPECT_TRUE(StartedAndReady(lib, served.handset))
      << "the late handset was never taken (handset.exe "
      << wintest::ProcessState(served.handset) << ")";
  EXPECT_EQ(LinesStarting(served.reports, "# conectado"), 1u) << "the library connected again";
  EXPECT_EQ(lib.close(), 1);
  EXPECT_EQ(TakenNotes(), (std::vector<std::string>{"ready", "lost"}));
  FreeLibrary(lib.module);
}

// handset.exe that stops reading for 3 s after a few reports, while the
// host keeps sending: the host's writes wait, nothing is called lost, and
// every frame arrives, in order, once the handset reads again.
TEST(VirtualHandset, AHandsetThatStopsReadingIsNotLostAndEveryFrameArrives) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  HandsetOnPipe served("stall", " /stall 3000 /stall-after 20");
  ASSERT_NE(served.window, nullptr);
  const std::string& reports = served.reports;
  wintest::Process& handset = served.handset;
  const PipeLibrary lib(served.pipe);
  ASSERT_TRUE(lib.loaded());
  auto slcd_data = lib.slcd_data;
  ASSERT_NE(slcd_data, nullptr);
  ASSERT_TRUE(StartedAndReady(lib, handset)) << "handset.exe " << wintest::ProcessState(handset);
  // Far more than the pipe holds while nobody reads it: 200 frames of 42
  // stream bytes, 6 reports each (12 bytes each on the pipe).
  constexpr int kFrames = 200;
  for (int i = 0; i < kFrames; ++i) {
    std::vector<uint8_t> data(32, static_cast<uint8_t>(i));
    ASSERT_EQ(slcd_data(static_cast<UINT>(i), 64, data.data()), 1) << "frame " << i;
  }
  // Every frame reached handset.exe, whole and in order.
  std::vector<WireFrame> frames;
  const bool all = WaitFor(handset, 20000, [&] {
    std::vector<SimFeatureReport> raw;
    for (const std::string& line : wintest::ReadLines(reports)) {
      if (line.empty() || line[0] == '#') continue;
      raw.push_back(ReportOfLine(line));
    }
    if (raw.size() < kFrames * 6u) return false;
    frames = ParseFrames(raw, kChunk);
    return true;
  });
  ASSERT_TRUE(all) << "frames missing (handset.exe " << wintest::ProcessState(handset) << ")";
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_GE(frames[static_cast<size_t>(i)].payload.size(), 5u);
    EXPECT_EQ(frames[static_cast<size_t>(i)].payload[2], i) << "frame " << i << " out of order";
    EXPECT_EQ(frames[static_cast<size_t>(i)].payload[4], i) << "frame " << i;
  }
  EXPECT_EQ(NoteCount("lost"), 0u) << "a busy handset was called lost";
  EXPECT_EQ(LinesStarting(reports, "# conectado"), 1u);
  EXPECT_EQ(lib.close(), 1);
  EXPECT_EQ(TakenNotes(), (std::vector<std::string>{"ready", "lost"}));
  FreeLibrary(lib.module);
}

// Unplugged and plugged in again while a host thread keeps sending frames of
// several reports: the frame a report was on its way in when the handset
// went is not finished on the handset that comes back, so each connection
// gets whole frames from its first report on.
TEST(VirtualHandset, AFrameBegunBeforeAnUnplugIsNeverFinishedAfterIt) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  HandsetOnPipe served("replug");
  ASSERT_NE(served.window, nullptr);
  const std::string& reports = served.reports;
  wintest::Process& handset = served.handset;
  const HWND power = GetDlgItem(served.window, kIdPower);
  ASSERT_NE(power, nullptr);
  const PipeLibrary lib(served.pipe);
  ASSERT_TRUE(lib.loaded());
  auto slcd_data = lib.slcd_data;
  ASSERT_NE(slcd_data, nullptr);
  ASSERT_TRUE(StartedAndReady(lib, handset)) << "handset.exe " << wintest::ProcessState(handset);

  // Frames of 42 stream bytes, 6 reports each, one after the other.
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread host([&] {
    std::vector<uint8_t> data(32);
    for (int i = 0; !stop; ++i) {
      std::fill(data.begin(), data.end(), static_cast<uint8_t>(i));
      slcd_data(static_cast<UINT>(i & 0xFF), 64, data.data());
      ++sent;
    }
  });
  const auto report_lines = [&] {
    return LinesStarting(reports, "01 ");
  };
  constexpr size_t kPlugs = 3;
  for (size_t plug = 1; plug <= kPlugs; ++plug) {
    SCOPED_TRACE(testing::Message() << "unplug " << plug);
    PostMessageA(power, BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor(handset, 10000, [&] { return NoteCount("lost") == plug; }));
    // The host goes on while nothing takes its reports.
    const int before = sent;
    ASSERT_TRUE(WaitFor(20000, [&] { return sent > before; }));
    PostMessageA(power, BM_CLICK, 0, 0);
    lib.change(0, 0);
    ASSERT_TRUE(WaitFor(handset, 20000, [&] { return NoteCount("ready") == plug + 1; }))
        << "handset.exe " << wintest::ProcessState(handset);
    const size_t lines = report_lines();
    ASSERT_TRUE(WaitFor(handset, 10000, [&] { return report_lines() >= lines + 12; }))
        << "no frames after the plug";
  }
  stop = true;
  host.join();
  EXPECT_EQ(lib.close(), 1);
  FreeLibrary(lib.module);

  // What each connection received: frames whole from its first report on. A
  // frame may end cut where the handset was unplugged.
  size_t connections = 0;
  size_t frames = 0;
  std::vector<std::string> errors;
  std::optional<handset::FrameAssembler> assembler;
  for (const std::string& line : wintest::ReadLines(reports)) {
    if (line.rfind("# conectado", 0) == 0) {
      ++connections;
      assembler.emplace(kChunk + 2);
    }
    if (line.empty() || line[0] == '#' || !assembler) continue;
    const SimFeatureReport report = ReportOfLine(line);
    const handset::Assembled assembled = assembler->Add({report.bytes, report.length});
    if (!assembled.error.empty()) {
      errors.push_back("connection " + std::to_string(connections) + ": " + assembled.error);
    }
    frames += assembled.frame.has_value();
  }
  EXPECT_EQ(connections, kPlugs + 1);
  EXPECT_GE(frames, 2 * (kPlugs + 1));
  EXPECT_EQ(errors, std::vector<std::string>{});
}

// ---- the SDK's Pascal sample host -----------------------------------------

// The Pascal sample (dist/sdk/pascal, built by Free Pascal against the unit
// Usbfone) and its twin that loads the library itself through UsbfoneDyn
// (built beside this program), each of this run's bitness, against
// handset.exe and the real library: keys clicked reach its key log window
// in order, its clock reaches the LCD, and it closes at once.
TEST(PascalHost, ThePascalSampleDrivesHandsetExeThroughTheRealLibrary) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  struct Case {
    const char* name;
    std::string program;
  };
  const Case cases[] = {
      {"imported (Usbfone)", wintest::DistFolder() + kSdkFolder + "pascal\\UsbfoneSample.exe"},
      {"loaded by the host (UsbfoneDyn)", wintest::TestFolder() + "UsbfoneSampleDyn.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandsetOnPipe served("pascal");
    ASSERT_NE(served.window, nullptr);
    UseVirtualHandset(served.pipe);
    wintest::CopyInto(c.program, served.folder / "UsbfoneSample.exe");
    wintest::CopyInto(wintest::DistFolder() + "usbfone.dll", served.folder / "usbfone.dll");
    wintest::Process host(served.folder / "UsbfoneSample.exe", served.folder.path(), "");

    // Its key log: the list box of its window, each line after the time
    // ("HH:MM:SS  ").
    // The window shows before its creation has made the list box in it.
    HWND host_window = nullptr;
    HWND list = nullptr;
    ASSERT_TRUE(WaitFor(host, 10000, [&] {
      host_window = wintest::FindProcessWindow(host.id(), "UsbfoneSample");
      list = host_window ? FindWindowExA(host_window, nullptr, "LISTBOX", nullptr) : nullptr;
      return list != nullptr;
    })) << "no window with its key log (host " << wintest::ProcessState(host) << ", window "
        << host_window << ")";
    const auto notes = [&] {
      std::vector<std::string> lines;
      for (const std::string& line : ListLines(list).value_or(std::vector<std::string>{})) {
        lines.push_back(line.size() > 10 ? line.substr(10) : line);
      }
      return lines;
    };
    ASSERT_TRUE(WaitFor(host, 20000, [&] { return Count(notes(), "aparelho pronto") == 1; }))
        << "the Pascal host never heard the virtual handset (host "
        << wintest::ProcessState(host) << ")\n" << Said(served.window, notes());
    SetWindowPos(host_window, HWND_BOTTOM, 860, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);

    // "5" (matrix code 7), "#" (code 18) and "1" (code 1), in that order.
    ClickKey(served.window, 7);
    ClickKey(served.window, 18);
    ClickKey(served.window, 1);
    const std::vector<std::string> expected = {
        "biblioteca iniciada, procurando o aparelho", "aparelho pronto",
        "tecla 7 pressionada", "tecla 7 solta", "tecla 18 pressionada", "tecla 18 solta",
        "tecla 1 pressionada", "tecla 1 solta"};
    ASSERT_TRUE(WaitFor(host, 10000, [&] { return notes().size() >= expected.size(); }))
        << "host " << wintest::ProcessState(host) << "\n" << Said(served.window, notes());
    EXPECT_EQ(notes(), expected);

    ASSERT_NO_FATAL_FAILURE(ExpectTheClockFromTheFrames(served.window, served.reports));

    // Closed with the handset still there: CloseDevice returns at once.
    PostMessageA(host_window, WM_CLOSE, 0, 0);
    DWORD exit_code = 1;
    ASSERT_TRUE(host.WaitExit(4000, &exit_code)) << "CloseDevice kept the host waiting";
    EXPECT_EQ(exit_code, 0u);
    EXPECT_TRUE(served.Close());
  }
}

// The sample that loads the library itself (UsbfoneDyn), beside a
// usbfone.dll that lacks an export, and with none at all: its message box
// says which export or which file, and it ends.
TEST(PascalHost, TheLoaderNamesWhatTheLibraryLacks) {
  struct Case {
    const char* name;
    const char* library;  // copied beside the program as usbfone.dll; none if null
    const char* says;
  };
  const Case cases[] = {
      {"an export missing", "partial\\usbfone.dll",
       "usbfone.dll: the export LCDUpdateArea (ordinal 15) is missing"},
      {"no library", nullptr, "usbfone.dll could not be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wintest::ScratchFolder folder;
    wintest::CopyInto(wintest::TestFolder() + "UsbfoneSampleDyn.exe", folder / "UsbfoneSample.exe");
    if (c.library != nullptr) {
      wintest::CopyInto(wintest::TestFolder() + c.library, folder / "usbfone.dll");
    }
    wintest::Process host(folder / "UsbfoneSample.exe", folder.path(), "");
    const wintest::MessageBoxView box = wintest::WaitForMessageBox(host.id(), 10000);
    ASSERT_NE(box.window, nullptr) << "no message box (host " << wintest::ProcessState(host)
                                   << ")";
    EXPECT_EQ(box.caption, "usbfone.dll");
    EXPECT_NE(box.text.find(c.says), std::string::npos) << box.text;
    EXPECT_TRUE(box.error_icon);
    EXPECT_EQ(wintest::FindProcessWindow(host.id(), "UsbfoneSample"), nullptr)
        << "the host went on without its library";
    wintest::PressOk(box);
    DWORD exit_code = 0;
    ASSERT_TRUE(host.WaitExit(5000, &exit_code));
    EXPECT_EQ(exit_code, 1u);
  }
}

}  // namespace
