// The SDK's sample host (of this test's bitness) against the real library and a
// simulated handset: the sample runs in a folder of its own beside
// usbfone.dll and the substitute hid.dll and setupapi.dll, which find the
// handset the test serves (a named pipe) and append every feature report to
// a file. The sample must hear ready and the keys, list them in its window,
// and its clock must reach the handset as display frames, once as built with
// MinGW against usbfone.dll.a and once as linked by lld-link against
// usbfone.lib.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win/usbfone_sim/sim_config.h"
#include "tests/win/usbfone_sim/sim_handset.h"
#include "tests/win/win_helpers.h"

namespace {

using usbfone_sim::ParseFrames;
using usbfone_sim::SimHandset;
using usbfone_sim::WireFrame;

constexpr int kLcdWidth = 132, kCells = 22, kPages = 8;
constexpr int kTimePages = 5;  // the sample's clock band: rows 0-39
#ifdef _WIN64
constexpr char kSampleFolder[] = "..\\sdk\\x64\\sample\\";
#else
constexpr char kSampleFolder[] = "..\\sdk\\sample\\";
#endif

std::vector<uint8_t> Matrix(uint8_t col, uint8_t row) { return {0x00, 0x00, 0xA3, col, row}; }

// The lines of the sample's log: notifications, and "lcd ..." lines apart.
struct Log {
  std::vector<std::string> notes;
  std::vector<std::string> clocks;
};

Log ReadLog(const std::string& path) {
  Log log;
  for (const std::string& line : wintest::ReadLines(path)) {
    (line.rfind("lcd ", 0) == 0 ? log.clocks : log.notes).push_back(line);
  }
  return log;
}

// Waits (bounded) until the log satisfies done.
template <typename Done>
Log WaitForLog(const std::string& path, DWORD timeout_ms, Done done) {
  const DWORD start = GetTickCount();
  Log log = ReadLog(path);
  while (!done(log) && GetTickCount() - start < wintest::Allowed(timeout_ms)) {
    Sleep(50);
    log = ReadLog(path);
  }
  return log;
}

// The items of the sample window's list, as UTF-8.
std::vector<std::string> ListedLines(HWND window) {
  std::vector<std::string> lines;
  HWND list = FindWindowExA(window, nullptr, "ListBox", nullptr);
  if (list == nullptr) return lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    if (SendMessageW(list, LB_GETTEXTLEN, i, 0) >= 511) continue;
    SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    lines.emplace_back(utf8);
  }
  return lines;
}

// The feature reports the substitute hid.dll appended to the file.
std::vector<SimFeatureReport> ReadReports(const std::string& path) {
  std::vector<SimFeatureReport> reports;
  for (const std::string& line : wintest::ReadLines(path)) {
    SimFeatureReport report{};
    std::istringstream bytes(line);
    unsigned value = 0;
    while (report.length < sizeof report.bytes && bytes >> std::hex >> value) {
      report.bytes[report.length++] = static_cast<uint8_t>(value);
    }
    report.handle_was_open = 1;
    reports.push_back(report);
  }
  return reports;
}

// The LCD as the handset keeps it: one column byte per column and page.
using Lcd = std::vector<uint8_t>;

// The time band each time its last frame arrived, and how many frames went
// to the date band, after checking every display frame's header and address.
struct Transfers {
  std::vector<Lcd> time_bands;
  int date_frames = 0;
  Lcd lcd = Lcd(kLcdWidth * kPages, 0);
};

// Whether a display frame's payload (address, then columns) is the time
// band's last: page 4's from column 108 to the LCD's edge.
bool EndsTimeBand(const std::vector<uint8_t>& payload) {
  const int address = payload[0];
  return address / kCells == kTimePages - 1 &&
         (address % kCells) * 6 + static_cast<int>(payload.size()) - 1 == kLcdWidth;
}

Transfers ReplayDisplayFrames(const std::vector<WireFrame>& frames) {
  Transfers transfers;
  for (const WireFrame& f : frames) {
    if (f.command != 0x10) continue;  // the backlight command
    EXPECT_EQ(f.h0, 0x00);
    EXPECT_EQ(f.h2, 0xF1);
    EXPECT_EQ(f.h1, f.payload.size() + 1);
    if (f.payload.size() < 2) continue;
    const int address = f.payload[0];
    const int page = address / kCells;
    const int column0 = (address % kCells) * 6;
    EXPECT_LT(page, kPages) << "address " << address;
    EXPECT_LE(column0 + static_cast<int>(f.payload.size()) - 1, kLcdWidth) << address;
    if (page >= kPages || column0 + static_cast<int>(f.payload.size()) - 1 > kLcdWidth) continue;
    std::copy(f.payload.begin() + 1, f.payload.end(),
              transfers.lcd.begin() + page * kLcdWidth + column0);
    if (page >= kTimePages) ++transfers.date_frames;
    if (EndsTimeBand(f.payload)) {
      transfers.time_bands.emplace_back(transfers.lcd.begin(),
                                        transfers.lcd.begin() + kTimePages * kLcdWidth);
    }
  }
  return transfers;
}

// How many time bands have reached the handset so far, while the sample
// still runs: the file's last line may be half written and is left out, and
// nothing is checked here (the replay after the close checks every frame).
int TimeBandsSoFar(const std::string& path) {
  std::vector<SimFeatureReport> reports = ReadReports(path);
  if (!reports.empty()) reports.pop_back();
  handset::FrameAssembler assembler(8 + 2);
  int bands = 0;
  for (const SimFeatureReport& report : reports) {
    const handset::Assembled assembled = assembler.Add({report.bytes, report.length});
    if (!assembled.frame || assembled.frame->command != 0x10) continue;
    if (assembled.frame->payload.size() >= 2 && EndsTimeBand(assembled.frame->payload)) ++bands;
  }
  return bands;
}

int LitPixels(const Lcd& lcd, int first_page, int pages) {
  int lit = 0;
  for (int i = first_page * kLcdWidth; i < (first_page + pages) * kLcdWidth; ++i) {
    for (int bit = 0; bit < 8; ++bit) lit += (lcd[static_cast<size_t>(i)] >> bit) & 1;
  }
  return lit;
}

TEST(SampleHost, HearsTheHandsetListsItAndShowsTheClockOnItsLcd) {
  ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
  struct Case {
    const char* name;
    std::string program;
  };
  const Case cases[] = {
      {"built with MinGW against usbfone.dll.a",
       wintest::DistFolder() + kSampleFolder + "usbfone_sample.exe"},
      {"linked by lld-link against usbfone.lib",
       wintest::TestFolder() + "..\\sdk-msvc\\usbfone_sample.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wintest::ScratchFolder folder;
    wintest::CopyInto(c.program, folder / "usbfone_sample.exe");
    wintest::CopyInto(wintest::DistFolder() + "usbfone.dll", folder / "usbfone.dll");
    for (const char* sim : {"hid.dll", "setupapi.dll"}) {
      wintest::CopyInto(wintest::TestFolder() + "usbfone\\" + sim, folder / sim);
    }
    SimHandset handset(0x0416, 0x8201, 9, 10);  // reports of 8 stream bytes
    handset.Plug();
    const SimDevice& device = handset.device();
    const std::string named = std::string(device.path) + ";" + std::to_string(device.vendor) +
                              ";" + std::to_string(device.product) + ";" +
                              std::to_string(device.input_length) + ";" +
                              std::to_string(device.feature_length);
    const std::string reports_file = folder / "reports.txt";
    const std::string log_file = folder / "notes.txt";
    ASSERT_TRUE(SetEnvironmentVariableA(kSimDeviceVariable, named.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA(kSimReportsVariable, reports_file.c_str()));

    wintest::Process sample(folder / "usbfone_sample.exe", folder.path(),
                            "/log \"" + log_file + "\"");
    Log log = WaitForLog(log_file, 15000, [](const Log& l) {
      return l.notes.size() >= 2 && l.notes[1] == "aparelho pronto";
    });
    ASSERT_GE(log.notes.size(), 2u) << "the sample never heard the handset";

    // Matrix keys: row bit 0, column bit 0 is key 1; row bit 1, column bit 2 key 8.
    for (const auto& report : {Matrix(0x01, 0x01), Matrix(0x00, 0x01), Matrix(0x04, 0x02),
                               Matrix(0x00, 0x00)}) {
      ASSERT_EQ(handset.Send(report), 1);
    }
    const std::vector<std::string> expected = {
        "biblioteca iniciada, procurando o aparelho", "aparelho pronto", "tecla 1 pressionada",
        "tecla 1 solta", "tecla 8 pressionada", "tecla 8 solta"};
    log = WaitForLog(log_file, 15000, [&](const Log& l) {
      return l.notes.size() >= expected.size() && l.clocks.size() >= 3;
    });
    EXPECT_EQ(log.notes, expected);
    EXPECT_GE(log.clocks.size(), 3u);
    // A slow PC sends a band slower than the sample draws them: the window
    // closes once two bands have arrived, however long that took.
    const DWORD waited = GetTickCount();
    while (TimeBandsSoFar(reports_file) < 2 && GetTickCount() - waited < wintest::Allowed(15000)) {
      Sleep(50);
    }

    // The window lists the same lines, each after the time it came.
    HWND window = wintest::FindProcessWindow(sample.id(), "UsbfoneSample");
    ASSERT_NE(window, nullptr);
    std::vector<std::string> listed;
    for (const std::string& line : ListedLines(window)) {
      EXPECT_EQ(line.size() > 10 ? line[2] : '?', ':') << line;
      listed.push_back(line.size() > 10 ? line.substr(10) : line);
    }
    EXPECT_EQ(listed, expected);

    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD exit_code = 1;
    ASSERT_TRUE(sample.WaitExit(15000, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    handset.Unplug();
    log = ReadLog(log_file);

    // The clock moved on the LCD: no band without a clock drawn, at least
    // two bands, each time its own picture. Clocks drawn while a band is on
    // its way go out together as the next band (what the LCD then shows is
    // the newest), and those still waiting at the close go with the
    // library, so the bands may be fewer than the clocks. The date once, at
    // ready.
    const Transfers transfers = ReplayDisplayFrames(ParseFrames(ReadReports(reports_file), 8));
    EXPECT_GE(transfers.time_bands.size(), 2u);
    EXPECT_LE(transfers.time_bands.size(), log.clocks.size());
    EXPECT_EQ(transfers.date_frames, 9);
    EXPECT_GT(LitPixels(transfers.lcd, kTimePages, kPages - kTimePages), 20) << "no date";
    const std::set<std::string> times(log.clocks.begin(), log.clocks.end());
    std::set<std::string> pictures;
    for (const Lcd& band : transfers.time_bands) pictures.emplace(band.begin(), band.end());
    EXPECT_GE(pictures.size(), 2u);
    // One band may repeat a picture: a timer message early by a moment
    // draws the same second twice.
    EXPECT_GE(pictures.size() + 1, transfers.time_bands.size()) << "the clock did not move";
    EXPECT_LE(pictures.size(), times.size()) << "a picture no clock drew";
    for (const Lcd& band : transfers.time_bands) {
      const int lit = LitPixels(band, 0, kTimePages);
      EXPECT_GT(lit, 100) << "a clock without digits";
      EXPECT_LT(lit, kLcdWidth * kTimePages * 8 / 2) << "a clock drawn white on black";
    }
  }
}

}  // namespace
