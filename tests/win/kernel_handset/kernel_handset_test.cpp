// The real usbfone.dll against a handset that is a kernel HID device
// (kernel_handset on /dev/uhid, in the Linux under this Wine), found and
// driven through Wine's own setupapi, hid.dll, hidclass and winebus, with no
// substitute DLL anywhere: ready, keys of both report kinds, every command's
// feature reports byte for byte as the device received them, full-screen and
// partial LCD updates equal pixel for pixel on the handset's model, unplug
// and re-plug with the system's device notifications, CloseDevice with the
// handset present and absent.
//
// The handset is driven through its control folder, named by
// TALVANE_KERNEL_HANDSET (tests/kernel_handset/run-with-handset.sh starts it
// and sets it).
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
// The HID headers need NTSTATUS, which windows.h leaves out.
#include <winternl.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/usbfone_exports.h"
#include "tests/win/win_helpers.h"

namespace {

using wintest::WaitFor;

// Upper bounds, with the run's allowance (the test VM is slower); what was
// measured goes to the output.
DWORD ReadyMs() { return wintest::Allowed(20000); }  // ready comes ~5 s after the start
DWORD NoteMs() { return wintest::Allowed(8000); }
DWORD CloseBoundMs() { return wintest::Allowed(12000); }  // the library's own bound

// ---- the kernel handset's control folder ----------------------------------

class KernelHandset {
 public:
  KernelHandset() {
    char folder[MAX_PATH] = {};
    if (GetEnvironmentVariableA("TALVANE_KERNEL_HANDSET", folder, MAX_PATH) > 0) {
      folder_ = std::string(folder) + "\\";
    }
  }
  bool available() const { return !folder_.empty() && wintest::FileExists(folder_ + "ready"); }

  // The answer's lines after "ok"; a failure when the handset refused the
  // command or did not answer.
  std::vector<std::string> Command(const std::string& line) {
    static int serial = 0;
    char name[32];
    std::snprintf(name, sizeof name, "%08lu-%06d", GetCurrentProcessId(), ++serial);
    const std::string part = folder_ + "in\\" + name + ".part";
    std::ofstream(part) << line << "\n";
    // Wine's MoveFileA renames, then looks at the file again: when the
    // handset has already taken the command, it reports a failure of a move
    // that happened. The answer tells.
    MoveFileA(part.c_str(), (folder_ + "in\\" + name + ".cmd").c_str());
    const std::string answer = folder_ + "out\\" + name;
    if (!WaitFor(5000, [&] { return wintest::FileExists(answer); })) {
      ADD_FAILURE() << "the kernel handset did not answer " << line;
      return {};
    }
    std::vector<std::string> lines = wintest::ReadLines(answer);
    DeleteFileA(answer.c_str());
    if (lines.empty() || lines[0] != "ok") {
      ADD_FAILURE() << line << ": " << (lines.empty() ? "no answer" : lines[0]);
      return {};
    }
    lines.erase(lines.begin());
    return lines;
  }

  // A value of the state ("handsfree" gives "1").
  std::string State(const std::string& name) {
    for (const std::string& line : Command("state")) {
      if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
    }
    return "?";
  }
  int Frames(const char* which) { return std::atoi(State(which).c_str()); }

 private:
  std::string folder_;
};

// ---- what the host hears ---------------------------------------------------

constexpr UINT kReady = WM_APP + 1, kLost = WM_APP + 2, kDown = WM_APP + 3, kUp = WM_APP + 4;

class Notes {
 public:
  void Add(UINT message, UINT param) {
    std::lock_guard lock(mutex_);
    switch (message) {
      case kReady: lines_.push_back("ready"); break;
      case kLost: lines_.push_back("lost"); break;
      case kDown: lines_.push_back("down " + std::to_string(param)); break;
      case kUp: lines_.push_back("up " + std::to_string(param)); break;
      default: lines_.push_back("message " + std::to_string(message)); break;
    }
    changed_.notify_all();
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  int Count(const std::string& line) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  bool WaitCount(const std::string& line, int count, DWORD timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::count(lines_.begin(), lines_.end(), line) >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

Notes g_notes;

void WINAPI RecordNote(UINT message, UINT param1, UINT) { g_notes.Add(message, param1); }

// ---- the host's window for the system's device notifications ---------------

// A window, on a thread of its own, registered for HID interface arrival and
// removal as a host registers; every WM_DEVICECHANGE is noted and passed to
// HandleUsbDeviceChange.
class DeviceChangeWindow {
 public:
  explicit DeviceChangeWindow(USBFONE_PFN_HandleUsbDeviceChange change) : change_(change) {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    started_.wait(lock, [&] { return window_ != nullptr || failed_; });
  }
  DeviceChangeWindow(const DeviceChangeWindow&) = delete;
  DeviceChangeWindow& operator=(const DeviceChangeWindow&) = delete;
  ~DeviceChangeWindow() {
    if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  bool registered() const { return notification_ != nullptr; }
  // "arrival", "removal", "nodes" and "other N", in the order they came.
  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<DeviceChangeWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE && self != nullptr) {
      self->change_(static_cast<UINT>(wparam), static_cast<UINT>(lparam));
      std::lock_guard lock(self->mutex_);
      switch (wparam) {
        case DBT_DEVICEARRIVAL: self->seen_.push_back("arrival"); break;
        case DBT_DEVICEREMOVECOMPLETE: self->seen_.push_back("removal"); break;
        case DBT_DEVNODES_CHANGED: self->seen_.push_back("nodes"); break;
        default: self->seen_.push_back("other " + std::to_string(wparam)); break;
      }
      return TRUE;
    }
    if (message == WM_CLOSE) {
      DestroyWindow(window);
      return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wparam, lparam);
  }

  void Run() {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = Proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "KernelHandsetTestHost";
    RegisterClassA(&window_class);
    HWND window = CreateWindowA("KernelHandsetTestHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) {
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      DEV_BROADCAST_DEVICEINTERFACE_A filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      HidD_GetHidGuid(&filter.dbcc_classguid);
      notification_ = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    {
      std::lock_guard lock(mutex_);
      window_ = window;
      failed_ = window == nullptr;
    }
    started_.notify_all();
    MSG message;
    while (window != nullptr && GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (notification_ != nullptr) UnregisterDeviceNotification(notification_);
  }

  USBFONE_PFN_HandleUsbDeviceChange change_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable started_;
  HWND window_ = nullptr;
  bool failed_ = false;
  HDEVNOTIFY notification_ = nullptr;
  std::vector<std::string> seen_;
};

// ---- the library under test -------------------------------------------------

class KernelHandsetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(handset_.available())
        << "no kernel handset: run under tests/kernel_handset/run-with-handset.sh in the test VM";
    ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
    library_ = LoadLibraryA((wintest::DistFolder() + "usbfone.dll").c_str());
    ASSERT_NE(library_, nullptr) << "usbfone.dll did not load: " << GetLastError();
    // Wine's own HID stack, not a substitute from some folder.
    for (const char* name : {"hid.dll", "setupapi.dll"}) {
      char path[MAX_PATH] = {};
      GetModuleFileNameA(GetModuleHandleA(name), path, MAX_PATH);
      std::string lower(path);
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      EXPECT_TRUE(lower.find("\\windows\\sys") != std::string::npos) << name << " from " << path;
    }
    ASSERT_TRUE(usbfone_.Bind(library_)) << "usbfone.dll lacks an export";
    if (handset_.State("plugged") != "1") handset_.Command("plug");
    g_notes.Take();
  }

  void TearDown() override {
    if (library_ != nullptr) {
      usbfone_.close();
      FreeLibrary(library_);
    }
  }

  // Starts the library and waits for ready; how long that took.
  DWORD StartAndWaitReady() {
    const DWORD started = GetTickCount();
    EXPECT_EQ(usbfone_.start(RecordNote, kReady, kLost, kDown, kUp, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_TRUE(g_notes.WaitCount("ready", 1, ReadyMs())) << "the handset was not found";
    return GetTickCount() - started;
  }

  // Waits until the handset has taken `count` good frames since the last
  // clear and no more arrive.
  void WaitFrames(int count) {
    EXPECT_TRUE(WaitFor(8000, [&] { return handset_.Frames("good") >= count; }))
        << handset_.Frames("good") << " of " << count << " frames";
    Sleep(500);  // a frame that does not come has no event: a spell for a stray one
    EXPECT_EQ(handset_.Frames("good"), count);
    EXPECT_EQ(handset_.Frames("bad"), 0);
  }

  KernelHandset handset_;
  HMODULE library_ = nullptr;
  wintest::UsbfoneExports usbfone_;
};

// Ready, the key reports of both kinds decoded, and every command's feature
// reports as the device received them (10 bytes: chunks of 8).
TEST_F(KernelHandsetTest, ReadyKeysAndCommandsThroughWinesHidStack) {
  std::printf("ready %lu ms after the start\n", StartAndWaitReady());
  const char* const inputs[] = {
      "input 00 A3 01 01", "input 00 A3 04 01", "input 00 A3 01 02", "input 00 A3 10 80",
      "input 00 A3 F3 25", "input 00 A3 00 02", "input 00 A3 00 02",  // second release: nothing
      "keycode 18 down",   "keycode 18 up",                          // nothing remembered
      "key 8 down",        "keycode 18 down",   "keycode 18 up",      // up of the matrix key
      "input 00 A2 01 01",                                            // another report type
      // A key pressed and released last: once its release is heard, every
      // report before it has been handled.
      "input 00 A3 01 01", "input 00 A3 00 01",
  };
  for (const char* input : inputs) handset_.Command(input);
  ASSERT_TRUE(g_notes.WaitCount("up 1", 1, NoteMs()));
  EXPECT_EQ(g_notes.Take(),
            (std::vector<std::string>{"ready", "down 1", "down 3", "down 6", "down 40", "down 37", "up 37",
                                      "down 18", "down 8", "down 18", "up 8", "down 1", "up 1"}));

  handset_.Command("clear");
  EXPECT_EQ(usbfone_.handsfree(1), 1);
  EXPECT_EQ(usbfone_.handsfree(0), 1);
  EXPECT_EQ(usbfone_.contrast(100), 1);
  EXPECT_EQ(usbfone_.backlight(1), 1);
  EXPECT_EQ(usbfone_.slcd_command(0x1AB), 1);
  const BYTE data[] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(usbfone_.slcd_data(3, 5, data), 1);
  EXPECT_EQ(handset_.Command("reports"),
            (std::vector<std::string>{
                "01 06 6E 00 00 00 00 01 91 00", "01 06 6E 00 00 00 00 02 90 00",
                "01 07 6E 00 00 00 00 05 81 00", "01 0C 00 00 00 00 00 00 00 00",
                "01 07 6E 00 00 00 00 05 C8 00", "01 C5 00 00 00 00 00 00 00 00",
                "01 06 6E 00 00 00 00 04 8E 00", "01 07 6E 00 00 00 00 0F AB 00",
                "01 D8 00 00 00 00 00 00 00 00", "01 0B 6E 00 00 00 00 10 03 00",
                "01 05 11 22 33 14 00 00 00 00"}));
  EXPECT_EQ(handset_.State("handsfree"), "0");
  EXPECT_EQ(handset_.State("backlight"), "1");
  EXPECT_EQ(handset_.State("contrast"), "C8");
  EXPECT_EQ(handset_.State("slcd"), "SLCD dados em 03, 5: 11 22 33");
  EXPECT_EQ(handset_.Frames("good"), 7);
  EXPECT_EQ(handset_.Frames("bad"), 0);
  EXPECT_EQ(g_notes.Take(), std::vector<std::string>{});
}

// ---- the LCD ------------------------------------------------------------------

using Picture = bool (*)(int x, int y);
bool Diagonals(int x, int y) { return (x * 7 + y * 3) % 5 == 0 || x == y; }
bool Checks(int x, int y) { return ((x / 3) + (y / 2)) % 2 == 0; }

void Draw(HDC dc, Picture picture) {
  PatBlt(dc, 0, 0, USBFONE_SURFACE_WIDTH, USBFONE_SURFACE_HEIGHT, WHITENESS);
  for (int y = 0; y < USBFONE_LCD_DEFAULT_HEIGHT; ++y) {
    for (int x = 0; x < USBFONE_LCD_DEFAULT_WIDTH; ++x) {
      if (picture(x, y)) SetPixel(dc, x, y, RGB(0, 0, 0));
    }
  }
}

// The handset's LCD against the picture expected at each pixel; the first
// few differences.
std::string CompareLcd(const std::vector<std::string>& lcd, Picture expected) {
  if (lcd.size() != 1 + USBFONE_LCD_DEFAULT_HEIGHT || lcd[0] != "132x64") {
    return "no 132x64 LCD: " + std::to_string(lcd.size()) + " lines";
  }
  std::string differences;
  int count = 0;
  for (int y = 0; y < USBFONE_LCD_DEFAULT_HEIGHT; ++y) {
    const std::string& row = lcd[static_cast<size_t>(y) + 1];
    for (int x = 0; x < USBFONE_LCD_DEFAULT_WIDTH; ++x) {
      if ((row.size() > static_cast<size_t>(x) && row[static_cast<size_t>(x)] == '#') !=
          expected(x, y)) {
        if (++count <= 5) differences.append(" ").append(std::to_string(x)).append(",").append(std::to_string(y));
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ:" + differences;
}

// The handset's first picture, with the second inside columns 6-11 and
// 18-53 of rows 0-7 and 16-39: what the two partial updates below send.
bool AfterPartialUpdates(int x, int y) {
  const bool first = x >= 6 && x < 12 && y < 8;
  const bool second = x >= 18 && x < 54 && y >= 16 && y < 40;
  return first || second ? Checks(x, y) : Diagonals(x, y);
}

TEST_F(KernelHandsetTest, FullAndPartialLcdUpdatesEqualPixelForPixel) {
  StartAndWaitReady();
  const HDC dc = usbfone_.get_dc();
  ASSERT_NE(dc, nullptr);
  handset_.Command("clear");
  Draw(dc, Diagonals);
  usbfone_.update(0, 0, 0, 0);
  WaitFrames(24);  // 8 pages of 54, 54 and 24 columns
  EXPECT_EQ(CompareLcd(handset_.Command("lcd"), Diagonals), "");

  // Another picture on the surface; only the cells and pages that cover
  // each rectangle are sent, the rest of the LCD stays.
  handset_.Command("clear");
  Draw(dc, Checks);
  usbfone_.update(7, 3, 1, 1);     // cell 1 of page 0
  usbfone_.update(20, 17, 30, 20); // cells 3-8 of pages 2-4
  WaitFrames(1 + 3);
  EXPECT_EQ(CompareLcd(handset_.Command("lcd"), AfterPartialUpdates), "");
}

// ---- unplug, re-plug, close ------------------------------------------------

TEST_F(KernelHandsetTest, UnplugReplugAndCloseDeviceWithTheHandsetPresentAndAbsent) {
  DeviceChangeWindow window(usbfone_.change);
  EXPECT_TRUE(window.registered()) << "RegisterDeviceNotification: " << GetLastError();
  StartAndWaitReady();
  window.Clear();

  DWORD now = GetTickCount();
  handset_.Command("unplug");
  ASSERT_TRUE(g_notes.WaitCount("lost", 1, NoteMs())) << "no lost after the unplug";
  std::printf("lost %lu ms after the unplug\n", GetTickCount() - now);
  // The worker looks again at once, finds nothing, and waits; the system
  // has the device gone once it says so.
  const auto removals = [&] {
    const std::vector<std::string> seen = window.Seen();
    return std::count(seen.begin(), seen.end(), "removal");
  };
  EXPECT_TRUE(WaitFor(NoteMs(), [&] { return removals() >= 1; })) << "no removal";

  now = GetTickCount();
  handset_.Command("plug");
  ASSERT_TRUE(g_notes.WaitCount("ready", 2, ReadyMs())) << "no ready after the re-plug";
  std::printf("ready %lu ms after the re-plug\n", GetTickCount() - now);
  handset_.Command("key 1 down");
  handset_.Command("key 1 up");
  ASSERT_TRUE(g_notes.WaitCount("up 1", 1, NoteMs()));
  EXPECT_EQ(g_notes.Take(), (std::vector<std::string>{"ready", "lost", "ready", "down 1", "up 1"}));

  // What the system told the host's window meanwhile (each passed on to
  // HandleUsbDeviceChange).
  const std::vector<std::string> seen = window.Seen();
  std::string text;
  for (const std::string& s : seen) text += s + " ";
  std::printf("WM_DEVICECHANGE: %s\n", text.c_str());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "removal"), seen.end()) << text;
  EXPECT_NE(std::find(seen.begin(), seen.end(), "arrival"), seen.end()) << text;

  // CloseDevice with the handset present: the last lost, within the bound.
  now = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  const DWORD present_ms = GetTickCount() - now;
  EXPECT_LE(present_ms, CloseBoundMs());
  EXPECT_EQ(g_notes.Take(), std::vector<std::string>{"lost"});

  // And absent: started without the handset, closed while it scans.
  const auto removed = removals();
  handset_.Command("unplug");
  EXPECT_TRUE(WaitFor(NoteMs(), [&] { return removals() > removed; })) << "no removal";
  EXPECT_EQ(usbfone_.start(RecordNote, kReady, kLost, kDown, kUp, 0, 0, 0, 0, 0, 0, 0), 1);
  Sleep(6000);  // scans through the system's own setupapi show no event: past the first (at 2 s)
  now = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  const DWORD absent_ms = GetTickCount() - now;
  EXPECT_LE(absent_ms, CloseBoundMs());
  EXPECT_EQ(g_notes.Take(), std::vector<std::string>{"lost"});
  std::printf("CloseDevice: %lu ms with the handset, %lu ms without\n", present_ms, absent_ms);
  handset_.Command("plug");
}

}  // namespace
