// The handset library through its real exports (the 64-bit twin), with
// simulated handsets: substitute hid.dll and setupapi.dll in this program's
// folder answer for devices that are named pipes served by the test, so the
// library's own CreateFileA and overlapped reads meet real kernel objects.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/usbfone_exports.h"
#include "tests/win/usbfone_sim/sim_exports.h"
#include "tests/win/usbfone_sim/sim_handset.h"
#include "tests/win/win_helpers.h"

namespace {

using usbfone_sim::Hex;
using usbfone_sim::ParseFrames;
using usbfone_sim::SimHandset;
using usbfone_sim::WireFrame;

constexpr uint32_t kReady = 0x8001, kLost = 0x8002, kDown = 0x8003, kUp = 0x8004;

// ---- what the host hears -------------------------------------------------

struct Note {
  uint32_t message, param1, param2;
  DWORD thread;
  DWORD tick;
};

class Notes {
 public:
  void Add(const Note& note) {
    std::lock_guard lock(mutex_);
    notes_.push_back(note);
    changed_.notify_all();
  }
  std::vector<Note> All() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    notes_.clear();
  }
  int Count(uint32_t message) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(notes_.begin(), notes_.end(),
                                          [&](const Note& n) { return n.message == message; }));
  }
  // Waits until `count` notes of message have arrived; the last one, or none.
  bool WaitCount(uint32_t message, int count, DWORD timeout_ms, Note* last = nullptr) {
    std::unique_lock lock(mutex_);
    const auto allowed = std::chrono::milliseconds(wintest::Allowed(timeout_ms));
    const bool ok = changed_.wait_for(lock, allowed, [&] {
      return std::count_if(notes_.begin(), notes_.end(),
                           [&](const Note& n) { return n.message == message; }) >= count;
    });
    if (ok && last != nullptr) {
      for (const Note& n : notes_) {
        if (n.message == message) *last = n;
      }
    }
    return ok;
  }
  // The key notes as "down 3" / "up 3" lines.
  std::vector<std::string> Keys() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const Note& n : notes_) {
      if (n.message == kDown || n.message == kUp) {
        keys.push_back(std::string(n.message == kDown ? "down " : "up ") +
                       std::to_string(n.param1) + " " + std::to_string(n.param2));
      }
    }
    return keys;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Note> notes_;
};

Notes g_notes;

// A host that closes the library from its own callback when the handset is
// ready, and how long that CloseDevice took.
std::atomic<USBFONE_PFN_CloseDevice> g_close_in_callback{nullptr};
std::atomic<DWORD> g_close_in_callback_ms{0};

// What a misbehaving host does in its callback, after the note was taken.
std::atomic<void (*)(uint32_t message)> g_note_hook{nullptr};

void WINAPI RecordNote(uint32_t message, uint32_t param1, uint32_t param2) {
  g_notes.Add({message, param1, param2, GetCurrentThreadId(), GetTickCount()});
  if (auto hook = g_note_hook.load()) hook(message);
  if (message == kReady) {
    if (auto close = g_close_in_callback.exchange(nullptr)) {
      const DWORD started = GetTickCount();
      close();
      g_close_in_callback_ms = GetTickCount() - started;
    }
  }
}


// ---- the library under test ----------------------------------------------

class UsbfoneTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
    g_notes.Clear();
    library_ = LoadLibraryA((wintest::DistFolder() + "usbfone.dll").c_str());
    ASSERT_NE(library_, nullptr) << "usbfone.dll did not load: " << GetLastError();
    ASSERT_TRUE(usbfone_.Bind(library_)) << "usbfone.dll lacks an export";

    // With "n,b" a missing substitute would silently be Wine's own.
    hid_ = GetModuleHandleA("hid.dll");
    setupapi_ = GetModuleHandleA("setupapi.dll");
    ASSERT_NE(hid_, nullptr);
    ASSERT_NE(setupapi_, nullptr);
    const bool bound = sim_.Bind(hid_, setupapi_);
    ASSERT_TRUE(sim_.hid_marker != nullptr && sim_.hid_marker() == kSimMarker)
        << "hid.dll is not the test's substitute";
    ASSERT_TRUE(sim_.setupapi_marker != nullptr && sim_.setupapi_marker() == kSimMarker)
        << "setupapi.dll is not the test's substitute";
    ASSERT_TRUE(bound) << "a substitute lacks a control";
    sim_.set_devices(nullptr, 0);
    sim_.set_transfer_ms(5);
  }

  void TearDown() override {
    if (library_ != nullptr) {
      usbfone_.close();
      FreeLibrary(library_);
    }
  }

  void Devices(std::initializer_list<const SimHandset*> handsets) {
    std::vector<SimDevice> devices;
    for (const SimHandset* h : handsets) devices.push_back(h->device());
    sim_.set_devices(devices.data(), static_cast<int>(devices.size()));
  }

  DWORD Start(bool with_proc = true, uint32_t vendor = 0, uint32_t product = 0) {
    const DWORD started = GetTickCount();
    EXPECT_EQ(usbfone_.start(with_proc ? RecordNote : nullptr, kReady, kLost, kDown, kUp,
                             0xDEAD0005, 0xFFFFFFFF, 0, 7, 0x12345678, vendor, product),
              1);
    return started;
  }

  std::vector<std::string> Reports() {
    std::vector<std::string> reports;
    const int count = sim_.report_count();
    for (int i = 0; i < count; ++i) {
      SimFeatureReport report{};
      sim_.get_report(i, &report);
      reports.push_back(Hex(report.bytes, report.length));
    }
    return reports;
  }

  std::vector<SimFeatureReport> RawReports() {
    std::vector<SimFeatureReport> reports(static_cast<size_t>(sim_.report_count()));
    for (size_t i = 0; i < reports.size(); ++i) sim_.get_report(static_cast<int>(i), &reports[i]);
    return reports;
  }

  // Waits until no report has arrived for `quiet_ms` (twice that while none
  // has come at all); the frames so far. The end of a transfer shows in no
  // event: a quiet spell ends it.
  std::vector<WireFrame> SettledFrames(size_t chunk, DWORD quiet_ms = 300) {
    const DWORD until = GetTickCount() + wintest::Allowed(20000);
    int count = sim_.report_count();
    DWORD since = GetTickCount();
    while (GetTickCount() < until) {
      Sleep(10);
      const int now = sim_.report_count();
      if (now != count) {
        count = now;
        since = GetTickCount();
      } else if (GetTickCount() - since >= (count == 0 ? 2 * quiet_ms : quiet_ms)) {
        break;
      }
    }
    return ParseFrames(RawReports(), chunk);
  }

  std::vector<DWORD> Scans() {
    std::vector<DWORD> times(1000);
    times.resize(static_cast<size_t>(std::min(sim_.scan_times(times.data(), 1000), 1000)));
    return times;
  }

  HMODULE library_ = nullptr;
  HMODULE hid_ = nullptr;
  HMODULE setupapi_ = nullptr;
  wintest::UsbfoneExports usbfone_;
  wintest::SimExports sim_;
};

std::vector<uint8_t> Matrix(uint8_t col, uint8_t row) {
  return {0x00, 0x00, 0xA3, col, row};
}
std::vector<uint8_t> KeyCode(uint8_t code) { return {0x00, 0x00, 0xA1, 0x00, 0x00, 0x00, code}; }

// Ready on the worker's thread, every key example, commands byte-exact,
// unplug and re-plug, and the last lost at close. How long after the start
// and after the re-plug, to the millisecond, the worker tests say on their
// clock (DeviceWorkerTest: ReadyThreeSecondsAfterOpenAndReportsPassedWhole,
// DeviceChangeCutsTheWaitShort, UnplugGivesOneLostAndScansAgainAtOnce);
// here only the upper bounds.
TEST_F(UsbfoneTest, HandsetLifecycle) {
  // Input reports longer than the usual 60 bytes must arrive whole.
  SimHandset handset(0x0416, 0x8201, 64, 10);
  Devices({&handset});
  handset.Plug();
  const DWORD started = Start();
  Note ready{};
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 12000, &ready));
  EXPECT_LE(ready.tick - started, wintest::Allowed(10000)) << [&] {
    std::string scans = "scans at (ms after the start):";
    for (DWORD scan : Scans()) {
      scans += ' ';
      scans += std::to_string(static_cast<int>(scan - started));
    }
    return scans;
  }();
  EXPECT_NE(ready.thread, GetCurrentThreadId());
  EXPECT_EQ(ready.param1, 0u);
  EXPECT_EQ(ready.param2, 0u);
  EXPECT_EQ(g_notes.Count(kLost), 0);

  // Every worked example, then the sequences.
  const std::vector<std::vector<uint8_t>> reports = {
      Matrix(0x01, 0x01), Matrix(0x04, 0x01), Matrix(0x01, 0x02), Matrix(0x10, 0x80),
      Matrix(0xF3, 0x25), Matrix(0x00, 0x02), Matrix(0x00, 0x02),  // second release: nothing
      KeyCode(0x12), KeyCode(0x00),                                // nothing remembered
      Matrix(0x02, 0x01), KeyCode(0x12), KeyCode(0x00),            // release of the matrix key
      {0x00, 0x00, 0xA2, 0x01, 0x01},                               // other report type
      // A key pressed and released last: once its release is heard, every
      // report before it has been handled.
      Matrix(0x01, 0x01), Matrix(0x00, 0x01),
  };
  for (const auto& report : reports) ASSERT_EQ(handset.Send(report), 1);
  const std::vector<std::string> expected = {
      "down 1 0", "down 3 0", "down 6 0", "down 40 0", "down 37 0", "up 37 0",
      "down 18 0", "down 2 0", "down 18 0", "up 2 0", "down 1 0", "up 1 0"};
  ASSERT_TRUE(g_notes.WaitCount(kUp, 3, 3000));
  EXPECT_EQ(g_notes.Keys(), expected);
  for (const Note& n : g_notes.All()) EXPECT_EQ(n.thread, ready.thread);

  // The chunk size follows the device: feature length 10 gives chunks of 8.
  sim_.clear_reports();
  EXPECT_EQ(usbfone_.handsfree(1), 1);
  EXPECT_EQ(usbfone_.handsfree(0), 1);
  EXPECT_EQ(usbfone_.contrast(100), 1);
  EXPECT_EQ(Reports(), (std::vector<std::string>{
                           "01 06 6E 00 00 00 00 01 91 00", "01 06 6E 00 00 00 00 02 90 00",
                           "01 07 6E 00 00 00 00 05 81 00", "01 0C 00 00 00 00 00 00 00 00",
                           "01 07 6E 00 00 00 00 05 C8 00", "01 C5 00 00 00 00 00 00 00 00"}));

  // Unplug: one lost, and scanning resumes at once (both candidates: the
  // default pair twice).
  g_notes.Clear();
  const size_t scans_before = Scans().size();
  const DWORD unplugged = GetTickCount();
  handset.Unplug();
  Note lost{};
  ASSERT_TRUE(g_notes.WaitCount(kLost, 1, 2000, &lost));
  EXPECT_LE(lost.tick - unplugged, wintest::Allowed(3000));
  ASSERT_TRUE(wintest::WaitFor(4000, [&] { return Scans().size() >= scans_before + 2; }))
      << "no scan after the loss";
  const std::vector<DWORD> scans = Scans();
  const int after_loss = static_cast<int>(scans[scans_before + 1] - lost.tick);
  EXPECT_GE(after_loss, -50);
  // Far below the 5 s between scans: the loss started this one.
  EXPECT_LE(after_loss, static_cast<int>(wintest::Allowed(2000))) << "no scan right after the loss";
  EXPECT_EQ(g_notes.Count(kLost), 1);

  // Re-plug, tell the library: ready again after the settle time.
  handset.Plug();
  const DWORD plugged = GetTickCount();
  usbfone_.change(0x1234, 0x5678);
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000, &ready));
  // Below the 8 s of a scan period and the settle: the change cut the wait.
  EXPECT_LE(ready.tick - plugged, wintest::Allowed(6500));
  ASSERT_EQ(handset.Send(Matrix(0x01, 0x01)), 1);
  ASSERT_TRUE(g_notes.WaitCount(kDown, 1, 3000));

  // Close: the last lost arrives before CloseDevice returns.
  const DWORD closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_LE(GetTickCount() - closing, wintest::Allowed(12000));
  EXPECT_EQ(g_notes.Count(kLost), 2) << "the unplug's and the last one";
  EXPECT_EQ(sim_.bad_sends(), 0);
  EXPECT_EQ(usbfone_.get_dc(), nullptr);
}

TEST_F(UsbfoneTest, PreferredPairWinsOverDefaultPair) {
  SimHandset standard(0x0416, 0x8201, 9, 9);
  SimHandset preferred(0x1234, 0x0000, 9, 9);
  Devices({&standard, &preferred});  // the default pair is enumerated first
  standard.Plug();
  preferred.Plug();
  Start(true, 0xABCD1234, 0xFFFF0000);  // only the low 16 bits count
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000));
  // A silent handset: read time-outs (every 3 s) change nothing.
  Sleep(3500);  // a read timing out shows in no event (no call reaches hid.dll): one is waited out
  EXPECT_EQ(g_notes.All().size(), 1u);
  EXPECT_EQ(preferred.Send(Matrix(0x01, 0x02)), 1);
  EXPECT_EQ(standard.Send(Matrix(0x01, 0x01)), 0) << "the default pair was opened";
  ASSERT_TRUE(g_notes.WaitCount(kDown, 1, 3000));
  EXPECT_EQ(g_notes.Keys(), (std::vector<std::string>{"down 6 0"}));
}

// The 2 s start delay and the 5 s between scans, exactly, on the worker
// tests' clock (DeviceWorkerTest.NoHandsetScansEveryFiveSecondsUntilStopped,
// DeviceChangeCutsTheWaitShort); here the scans as they come, with upper
// bounds.
TEST_F(UsbfoneTest, NoHandsetScansEveryFiveSecondsAndAChangeScansAtOnce) {
  const DWORD started = Start();
  ASSERT_TRUE(wintest::WaitFor(12000, [&] { return Scans().size() >= 4; })) << "two scans";
  std::vector<DWORD> scans = Scans();
  ASSERT_EQ(scans.size(), 4u) << "two candidates per scan, two scans";
  // The exact times are the worker's native tests'; here bounds with room
  // for a busy machine, each below the next step of the schedule.
  EXPECT_LE(scans[0] - started, wintest::Allowed(4000));
  EXPECT_LE(scans[1] - scans[0], wintest::Allowed(1000));
  EXPECT_LE(scans[2] - scans[0], wintest::Allowed(8000));
  const DWORD changed = GetTickCount();
  usbfone_.change(0, 0);
  // The next scan without the change would come 5 s after the last.
  ASSERT_TRUE(wintest::WaitFor(3000, [&] { return Scans().size() >= 6; }))
      << "the change did not cut the wait short";
  scans = Scans();
  ASSERT_EQ(scans.size(), 6u);
  EXPECT_LE(scans[4] - changed, wintest::Allowed(2500)) << "the change did not cut the wait short";
  EXPECT_EQ(g_notes.All().size(), 0u);
  // The worker had set up its record: one last lost at close.
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_EQ(g_notes.Count(kLost), 1);
  EXPECT_EQ(g_notes.All().size(), 1u);
}

TEST_F(UsbfoneTest, NullNotifyProcIsSilentButTheDeviceStillBecomesReady) {
  SimHandset handset(0x0416, 0x8201, 9, 12);
  Devices({&handset});
  handset.Plug();
  Start(false);
  // Ready is silent; it shows in the chunk size (feature length 12: 10),
  // which the library takes on at ready: a command goes out again until its
  // reports come in chunks of 10. Opened first (the scan's probe is the
  // first connection, the open for reading the second), so that no try
  // waits on refused reports.
  ASSERT_TRUE(wintest::WaitFor(9000, [&] { return handset.connections() >= 2; })) << "never opened";
  const std::vector<std::string> expected = {"01 0B 6E 00 00 00 00 10 03 05 11 00",
                                             "01 22 33 14 00 00 00 00 00 00 00 00"};
  std::vector<std::string> reports;
  wintest::WaitFor(6000, [&] {
    sim_.clear_reports();
    EXPECT_EQ(usbfone_.slcd_data(3, 5, reinterpret_cast<const uint8_t*>("\x11\x22\x33\x44")), 1);
    reports = Reports();
    return reports == expected;
  });
  EXPECT_EQ(reports, expected);
  // A key and the loss are silent too; the scan after the loss shows that
  // the worker went through them.
  EXPECT_EQ(handset.Send(Matrix(0x01, 0x01)), 1);
  const size_t scans = Scans().size();
  handset.Unplug();
  ASSERT_TRUE(wintest::WaitFor(9000, [&] { return Scans().size() > scans; }))
      << "no scan after the unplug";
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_TRUE(g_notes.All().empty());
}

TEST_F(UsbfoneTest, CloseDeviceEarlyLateAndWithoutStart) {
  // Without a start: nothing to stop, nothing heard.
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_TRUE(g_notes.All().empty());
  EXPECT_EQ(usbfone_.set_size(128, 64), 21);
  EXPECT_EQ(usbfone_.invert(5), 5);

  // Early: within the first two seconds.
  Start();
  Sleep(300);  // inside the silent 2 s start delay, which no event shows
  DWORD closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_LE(GetTickCount() - closing, wintest::Allowed(12000));
  EXPECT_EQ(g_notes.Count(kLost), 1);
  EXPECT_EQ(g_notes.All().size(), 1u);
  EXPECT_EQ(usbfone_.close(), 1);  // again: nothing more
  EXPECT_EQ(g_notes.All().size(), 1u);

  // Late: in the middle of a 3 s read.
  SimHandset handset(0x0416, 0x8201, 9, 9);
  Devices({&handset});
  handset.Plug();
  g_notes.Clear();
  Start();
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000));
  Sleep(1000);  // into the first 3 s read, which no event shows
  closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_LE(GetTickCount() - closing, wintest::Allowed(12000));
  EXPECT_EQ(g_notes.Count(kLost), 1);
  // Nothing arrives after CloseDevice returned.
  const size_t heard = g_notes.All().size();
  Sleep(300);  // a note that does not come has no event: a spell for a stray one
  EXPECT_EQ(g_notes.All().size(), heard);
}

// No handset takes reports: a host thread's SLCDData retries each of its
// reports for about a second, and the display thread its frames. CloseDevice
// from another thread waits for neither: it interrupts both, within its
// bound, and the command returns at the close instead of after its tries.
TEST_F(UsbfoneTest, CloseDeviceInterruptsAHostThreadRetryingRefusedReports) {
  Start();
  const std::vector<uint8_t> data(96, 0x5A);
  std::atomic<int32_t> result{-1};
  std::atomic<DWORD> returned{0};
  std::thread sender([&] {
    result = usbfone_.slcd_data(0, 96, data.data());
    returned = GetTickCount();
  });
  HDC dc = usbfone_.get_dc();
  ASSERT_NE(dc, nullptr);
  PatBlt(dc, 0, 0, 132, 64, BLACKNESS);
  usbfone_.update(0, 0, 132, 64);
  // Both are retrying now: the command's ten reports would take ten seconds.
  Sleep(500);  // retries without a handset reach no hid.dll call: no event shows them
  EXPECT_EQ(returned.load(), 0u) << "the command did not wait for its reports";
  const DWORD closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  const DWORD closed = GetTickCount();
  sender.join();
  EXPECT_LT(closed - closing, wintest::Allowed(6000)) << "CloseDevice overran its bound";
  EXPECT_EQ(result.load(), 1);
  EXPECT_LT(returned.load() - closing, wintest::Allowed(6000))
      << "the command kept retrying after the close";
  // A new start retries again, and its CloseDevice interrupts again.
  Start();
  returned = 0;
  std::thread again([&] {
    result = usbfone_.slcd_data(0, 96, data.data());
    returned = GetTickCount();
  });
  Sleep(500);  // retries without a handset reach no hid.dll call: no event shows them
  EXPECT_EQ(returned.load(), 0u) << "a new start did not retry refused reports";
  EXPECT_EQ(usbfone_.close(), 1);
  again.join();
}

// The HID scan on a slow system, with many devices that are not the handset
// (each takes 200 ms to list): CloseDevice during the scan stops it before
// the next device, however many are left.
TEST_F(UsbfoneTest, CloseDeviceDuringASlowScanStopsItBetweenDevices) {
  auto set_enum_delay = sim_.set_enum_delay_ms;
  auto enum_count = sim_.enum_count;
  ASSERT_TRUE(set_enum_delay && enum_count);
  std::vector<SimDevice> devices(40);
  for (size_t i = 0; i < devices.size(); ++i) {
    SimDevice& device = devices[i];
    device = SimDevice{};
    std::snprintf(device.path, sizeof device.path, "\\\\.\\pipe\\usbfone-nobody-%lu-%zu",
                  GetCurrentProcessId(), i);
    device.vendor = 0x1234;
    device.product = 0x0001;
    device.input_length = 9;
    device.output_length = 9;
    device.feature_length = 9;
  }
  sim_.set_devices(devices.data(), static_cast<int>(devices.size()));
  set_enum_delay(200);
  const int listed = enum_count();
  Start();
  // The scan (8 s for one pass over the list) has begun.
  ASSERT_TRUE(wintest::WaitFor(8000, [&] { return enum_count() >= listed + 3; }));
  const int before = enum_count();
  const DWORD closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  const DWORD closed = GetTickCount();
  const int after = enum_count();
  set_enum_delay(0);
  EXPECT_LE(after - before, 1) << "the scan went on listing devices after the stop";
  EXPECT_LT(closed - closing, wintest::Allowed(6000));
  EXPECT_EQ(g_notes.Count(kLost), 1);
  EXPECT_EQ(g_notes.Count(kReady), 0);
}

TEST_F(UsbfoneTest, SecondStartWithoutCloseRestartsCleanly) {
  SimHandset handset(0x0416, 0x8201, 9, 9);
  Devices({&handset});
  handset.Plug();
  Start();
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000));
  Start();  // no CloseDevice in between
  EXPECT_EQ(g_notes.Count(kLost), 1) << "the first worker ends with its lost";
  ASSERT_TRUE(g_notes.WaitCount(kReady, 2, 9000));
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_EQ(g_notes.Count(kLost), 2);
}

TEST_F(UsbfoneTest, UnloadWithoutCloseKeepsTheLibraryUntilItsWorkerEnds) {
  const std::string path = wintest::DistFolder() + "usbfone.dll";
  // The start references the library for its threads before it returns.
  Start();
  const HMODULE library = library_;
  library_ = nullptr;
  ASSERT_TRUE(FreeLibrary(library));
  // Still mapped and running: the worker holds the library.
  ASSERT_EQ(GetModuleHandleA("usbfone.dll"), library);
  // Loading it again gives the same running library, which can be closed.
  const HMODULE again = LoadLibraryA(path.c_str());
  ASSERT_EQ(again, library);
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_EQ(g_notes.Count(kLost), 1);
  // With the worker gone, the host's last release unloads it.
  ASSERT_TRUE(FreeLibrary(again));
  EXPECT_EQ(GetModuleHandleA("usbfone.dll"), nullptr);
}

TEST_F(UsbfoneTest, DetailThatCannotBeAllocatedShowsItsBoxAndIsSkipped) {
  SimHandset broken(0x0416, 0x8201, 9, 9);
  SimHandset good(0x0416, 0x8201, 9, 9);
  SimDevice devices[] = {broken.device(), good.device()};
  devices[0].huge_detail = 1;
  sim_.set_devices(devices, 2);
  broken.Plug();
  good.Plug();
  const DWORD started = Start();
  const wintest::MessageBoxView box = wintest::WaitForMessageBox(GetCurrentProcessId(), 5000);
  ASSERT_NE(box.window, nullptr) << "no message box";
  EXPECT_EQ(box.caption, "hid");
  EXPECT_EQ(box.text, "memory allocation failed");
  EXPECT_FALSE(box.error_icon);
  EXPECT_EQ(GetWindowThreadProcessId(box.window, nullptr) == GetCurrentThreadId(), false);
  // The worker waits for the box; the scan goes on once it is closed.
  Sleep(500);  // a worker held by the box shows no event: a spell in which nothing may come
  EXPECT_EQ(g_notes.Count(kReady), 0);
  const DWORD pressed = GetTickCount();
  wintest::PressOk(box);
  Note ready{};
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 6000, &ready));
  // After the box, and the settle after it (its 3 s: DeviceWorkerTest).
  EXPECT_GE(static_cast<int>(ready.tick - pressed), 0) << "ready while the box was up";
  EXPECT_LE(ready.tick - started, wintest::Allowed(9000));
  EXPECT_EQ(good.Send(Matrix(0x01, 0x01)), 1);
  EXPECT_EQ(broken.connections(), 0) << "the skipped interface was opened";

  // Unplugged, the next scan meets the box again; CloseDevice answers it
  // rather than wait for a user.
  good.Unplug();
  ASSERT_TRUE(g_notes.WaitCount(kLost, 1, 3000));
  ASSERT_NE(wintest::WaitForMessageBox(GetCurrentProcessId(), 3000).window, nullptr);
  const DWORD closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  // Well within the 6 s stop wait; Wine without a window manager takes up to
  // 2 s to take an answered box off the screen.
  EXPECT_LE(GetTickCount() - closing, wintest::Allowed(3500));
  EXPECT_FALSE(wintest::HasMessageBox(GetCurrentProcessId()));
  EXPECT_EQ(g_notes.Count(kLost), 2);
}

TEST_F(UsbfoneTest, CloseDeviceFromTheCallbackDoesNotWaitForItself) {
  SimHandset handset(0x0416, 0x8201, 9, 9);
  Devices({&handset});
  handset.Plug();
  g_close_in_callback = usbfone_.close;
  Start();
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000));
  ASSERT_TRUE(g_notes.WaitCount(kLost, 1, 2000)) << "no last lost after the close";
  EXPECT_LT(g_close_in_callback_ms.load(), wintest::Allowed(500));
  Sleep(300);  // a note that does not come has no event: a spell for a stray one
  EXPECT_EQ(g_notes.Count(kLost), 1);
  EXPECT_EQ(g_notes.Count(kReady), 1);
}

// Host threads issue commands and device changes while the handset is
// unplugged and re-plugged many times: no crash, no hang, and no feature
// report ever meets a closed handle.
TEST_F(UsbfoneTest, StressCommandsWhileUnpluggingAndReplugging) {
  SimHandset handset(0x0416, 0x8201, 9, 9);
  Devices({&handset});
  handset.Plug();
  Start();
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000));

  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t) {
    hosts.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      while (!stop) {
        switch (random() % 5) {
          case 0: EXPECT_EQ(usbfone_.handsfree(random() % 2), 1); break;
          case 1: EXPECT_EQ(usbfone_.contrast(static_cast<int>(random())), 1); break;
          case 2: usbfone_.change(1, 2); break;
          case 3: EXPECT_EQ(usbfone_.set_size(132, 64), 22); break;
          case 4: EXPECT_EQ(usbfone_.backlight(1), 1); break;
        }
        ++calls;
      }
    });
  }
  std::mt19937 random(42);
  constexpr int kCycles = 12;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    handset.Unplug();
    Sleep(50 + random() % 300);  // a user's pause, at random: the case is about any timing
    const int readies = g_notes.Count(kReady);
    handset.Plug();
    usbfone_.change(0, 0);
    // Every third time until ready (and read), the others for a random
    // spell, mostly too short for it.
    if (cycle % 3 == 0) {
      EXPECT_TRUE(g_notes.WaitCount(kReady, readies + 1, 9000)) << "cycle " << cycle;
    } else {
      Sleep(random() % 1500);  // a user's pause, at random: the case is about any timing
    }
    handset.Send(Matrix(0x01, 0x01));
  }
  stop = true;
  for (auto& host : hosts) host.join();
  const DWORD closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_LE(GetTickCount() - closing, wintest::Allowed(12000));
  EXPECT_GT(calls.load(), 20);
  EXPECT_GT(sim_.report_count(), 20);
  EXPECT_EQ(sim_.bad_sends(), 0) << "a feature report went through a closed handle";
  // Every ready is matched by exactly one lost; closing while scanning adds
  // the worker's last one.
  const int readies = g_notes.Count(kReady);
  const int losses = g_notes.Count(kLost);
  EXPECT_GE(readies, 2);
  EXPECT_TRUE(losses == readies || losses == readies + 1)
      << readies << " ready, " << losses << " lost";
}

// ---- the LCD drawing surface ----------------------------------------------

// The picture the tests draw: black where this is true.
bool Pattern(int x, int y) { return (x * 7 + y * 3) % 5 == 0 || x == y; }

void DrawPattern(HDC dc) {
  PatBlt(dc, 0, 0, 320, 240, WHITENESS);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 132; ++x) {
      if (Pattern(x, y)) SetPixel(dc, x, y, RGB(0, 0, 0));
    }
  }
}

// "address:columns" of each frame, after checking every display frame's
// header and that its column bytes show the pattern where the handset puts
// them (turned by half a turn when inverted).
std::string CheckDisplayFrames(const std::vector<WireFrame>& frames, int width, int height,
                               bool inverted) {
  std::string text;
  const int cells = width / 6;
  for (const WireFrame& f : frames) {
    EXPECT_EQ(f.command, 0x10);
    EXPECT_EQ(f.h0, 0x00);
    EXPECT_EQ(f.h2, 0xF1);
    EXPECT_EQ(f.h1, f.payload.size() + 1);
    if (f.payload.empty()) continue;
    const int address = f.payload[0];
    const int page = address / cells;
    const int column0 = (address % cells) * 6;
    for (size_t c = 1; c < f.payload.size(); ++c) {
      const int lx = column0 + static_cast<int>(c) - 1;
      for (int k = 0; k < 8; ++k) {
        const int ly = page * 8 + k;
        const bool black = inverted ? Pattern(width - 1 - lx, height - 1 - ly) : Pattern(lx, ly);
        EXPECT_EQ((f.payload[c] >> k) & 1, black ? 1 : 0)
            << "LCD pixel " << lx << "," << ly << " of the frame at " << address;
      }
    }
    text += std::to_string(address) + ":" + std::to_string(f.payload.size() - 1) + " ";
  }
  return text;
}

// The frames of the whole width of a 132-column LCD's first `pages` pages,
// as CheckDisplayFrames lists them: three a page, of 54, 54 and 24 columns.
std::string WholeRowsFrames(int pages) {
  std::string frames;
  for (int p = 0; p < pages; ++p) {
    frames += std::to_string(22 * p) + ":54 " + std::to_string(22 * p + 9) + ":54 " +
              std::to_string(22 * p + 18) + ":24 ";
  }
  return frames;
}

// The display transfer through real GDI, on one start: the worked examples
// and edge cases; a host thread that keeps drawing on the surface while the
// display thread copies from it (Wine fails a context's call while another
// thread is inside one): every update still goes out, none is skipped; host
// threads that draw, update and send commands at once: every report still
// parses into whole frames with valid checksums, and every command arrived;
// then rectangles still queued at CloseDevice are freed unsent, and updates
// without a running worker are dropped.
TEST_F(UsbfoneTest, DrawingReachesTheLcdFrameByFrame) {
  SimHandset handset(0x0416, 0x8201, 9, 10);  // chunks of 8
  Devices({&handset});
  handset.Plug();
  EXPECT_EQ(usbfone_.get_dc(), nullptr);
  usbfone_.update(0, 0, 0, 0);  // no display worker yet: dropped
  Start();
  ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000));
  Sleep(200);  // a report that does not come has no event: a spell for a stray one
  EXPECT_EQ(sim_.report_count(), 0) << "the update before the start was sent";

  const HDC dc = usbfone_.get_dc();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  BITMAP surface{};
  ASSERT_NE(GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof surface, &surface), 0);
  EXPECT_EQ(surface.bmWidth, 320);
  EXPECT_EQ(surface.bmHeight, 240);
  EXPECT_EQ(surface.bmBitsPixel, 1);
  DrawPattern(dc);

  const std::string full = WholeRowsFrames(8);
  const std::string short_lcd = WholeRowsFrames(7);
  struct Case {
    const char* name;
    int width, height, inverted;
    int x, y, w, h;
    std::string frames;
  };
  const Case cases[] = {
      {"full screen", 132, 64, 0, 0, 0, 0, 0, full},
      {"one pixel", 132, 64, 0, 7, 3, 1, 1, "1:6 "},
      {"inverted corner", 132, 64, 5, 0, 0, 6, 8, "175:6 "},
      {"128 wide from x = 126", 128, 64, 0, 126, 16, 2, 1, "62:8 "},
      {"128 wide, a row from x = 18", 128, 64, 0, 18, 8, 0, 8, "24:54 33:48 41:8 "},
      {"height 60", 132, 60, 0, 0, 0, 0, 0, short_lcd},
      {"negative origin", 132, 64, 0, -10, -10, 20, 20, "0:12 22:12 "},
      {"wholly outside", 132, 64, 0, 140, 0, 10, 8, ""},
      {"inverted, past the edges", 132, 64, 1, 120, 60, 50, 50, "0:12 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usbfone_.set_size(c.width, c.height), c.width / 6);
    EXPECT_EQ(usbfone_.invert(c.inverted), c.inverted);
    sim_.clear_reports();
    usbfone_.update(c.x, c.y, c.w, c.h);
    const std::vector<WireFrame> frames = SettledFrames(8);
    EXPECT_EQ(CheckDisplayFrames(frames, c.width, c.height, c.inverted != 0), c.frames);
  }
  usbfone_.set_size(132, 64);
  usbfone_.invert(0);

  {
    SCOPED_TRACE("a host thread keeps drawing");
    PatBlt(dc, 0, 0, 320, 240, BLACKNESS);
    std::atomic<bool> stop{false};
    std::thread painter([&] {
      while (!stop) PatBlt(dc, 0, 0, 320, 240, BLACKNESS);
    });
    int sent = 0;
    for (int i = 0; i < 20; ++i) {
      sim_.clear_reports();
      usbfone_.update(6 * (i % 22), 8 * (i % 8), 6, 8);
      // However many copies fail first, the rectangle's frame comes: waited
      // for by its reports, then until the handset hears nothing more.
      const DWORD until = GetTickCount() + wintest::Allowed(20000);
      while (sim_.report_count() == 0 && GetTickCount() < until) Sleep(10);
      const std::vector<WireFrame> frames = SettledFrames(8);
      if (frames.size() == 1 && frames[0].payload.size() == 7 &&
          std::all_of(frames[0].payload.begin() + 1, frames[0].payload.end(),
                      [](uint8_t column) { return column == 0xFF; })) {
        ++sent;
      }
    }
    stop = true;
    painter.join();
    EXPECT_EQ(sent, 20) << "updates skipped while the host was drawing";
  }

  {
    SCOPED_TRACE("host threads draw, update and send commands at once");
    sim_.set_transfer_ms(1);
    sim_.clear_reports();
    std::atomic<bool> stop{false};
    std::atomic<int> control_frames{0};
    std::vector<std::thread> hosts;
    hosts.emplace_back([&] {  // draws and names what it drew
      std::mt19937 random(1);
      while (!stop) {
        const int x = static_cast<int>(random() % 140), y = static_cast<int>(random() % 70);
        const int w = static_cast<int>(random() % 40), h = static_cast<int>(random() % 20);
        PatBlt(dc, x, y, w, h, random() % 2 ? BLACKNESS : WHITENESS);
        usbfone_.update(x, y, w, h);
        Sleep(random() % 3);
      }
    });
    hosts.emplace_back([&] {  // updates with odd rectangles
      std::mt19937 random(2);
      while (!stop) {
        usbfone_.update(static_cast<int>(random() % 300) - 100,
                        static_cast<int>(random() % 200) - 60,
                        static_cast<int>(random() % 200) - 20,
                        static_cast<int>(random() % 100) - 20);
        Sleep(random() % 5);
      }
    });
    for (int t = 0; t < 2; ++t) {
      hosts.emplace_back([&, t] {  // commands
        std::mt19937 random(static_cast<unsigned>(10 + t));
        const uint8_t data[48] = {1, 2, 3};
        while (!stop) {
          switch (random() % 4) {
            case 0:
              EXPECT_EQ(usbfone_.handsfree(random() % 2), 1);
              control_frames += 1;
              break;
            case 1:
              EXPECT_EQ(usbfone_.contrast(static_cast<int>(random())), 1);
              control_frames += 2;
              break;
            case 2:
              EXPECT_EQ(usbfone_.slcd_data(random(), random() % 200, data), 1);
              control_frames += 1;
              break;
            case 3:
              EXPECT_EQ(usbfone_.backlight(random() % 2), 1);
              control_frames += 1;
              break;
          }
        }
      });
    }
    Sleep(2500);  // the race's length: no event ends a race, its outcome is checked after
    stop = true;
    for (auto& host : hosts) host.join();
    const std::vector<WireFrame> frames = SettledFrames(8);
    int display = 0, control = 0;
    for (const WireFrame& f : frames) {
      if (f.command == 0x10) {
        ++display;
        EXPECT_EQ(f.h0, 0x00);
        EXPECT_EQ(f.h2, 0xF1);
        EXPECT_EQ(f.h1, f.payload.size() + 1);
        EXPECT_LE(f.payload.size(), 55u);
      } else {
        ++control;
        EXPECT_EQ(f.command, 0x6E);
        EXPECT_EQ(f.h0 | f.h1 | f.h2, 0);
        ASSERT_GE(f.payload.size(), 2u);
        EXPECT_EQ(f.payload[0], 0x00);
      }
    }
    EXPECT_GT(display, 10);
    EXPECT_EQ(control, control_frames.load());
  }

  // A slow handset: the first rectangle is still going out when CloseDevice
  // comes; it is cut short and the two waiting behind it are never sent.
  sim_.set_transfer_ms(40);
  sim_.clear_reports();
  usbfone_.update(0, 0, 0, 8);
  usbfone_.update(0, 56, 6, 8);
  usbfone_.update(126, 56, 6, 8);
  // The first rectangle's first report (40 ms of a transfer of a second).
  ASSERT_TRUE(wintest::WaitFor(2000, [&] { return sim_.report_count() > 0; }));
  const DWORD closing = GetTickCount();
  EXPECT_EQ(usbfone_.close(), 1);
  EXPECT_LE(GetTickCount() - closing, wintest::Allowed(2000));
  const int after_close = sim_.report_count();
  EXPECT_GT(after_close, 0);
  usbfone_.update(0, 0, 0, 0);  // the worker has stopped: dropped
  Sleep(300);  // a report that does not come has no event: a spell for a stray one
  EXPECT_EQ(sim_.report_count(), after_close);
  for (const WireFrame& f : ParseFrames(RawReports(), 8)) {
    ASSERT_FALSE(f.payload.empty());
    EXPECT_LT(f.payload[0], 22) << "a rectangle queued behind the first was sent";
  }
  EXPECT_EQ(usbfone_.get_dc(), nullptr);
  EXPECT_EQ(sim_.bad_sends(), 0);
}

// ---- hosts that misbehave ----------------------------------------------------

// The exports, for the callbacks below that call them from the library's
// own thread.
wintest::UsbfoneExports g_exports{};

// What the re-entering callback got back, and how long it took.
std::atomic<int> g_reentry_results{0};
std::atomic<DWORD> g_reentry_ms{0};
const uint8_t kSlcdBytes[4] = {0x11, 0x22, 0x33, 0x44};

// On ready, the callback uses every export except start and close.
void CallEveryExport(uint32_t message) {
  if (message != kReady) return;
  const DWORD started = GetTickCount();
  int results = 0;
  g_exports.update(0, 0, 0, 0);
  results += g_exports.handsfree(1);
  results += g_exports.backlight(1);
  results += g_exports.contrast(60);
  results += g_exports.slcd_command(0x21);
  results += g_exports.slcd_data(0, 3, kSlcdBytes);
  g_exports.change(0, 0);
  results += g_exports.get_dc() != nullptr;
  results += g_exports.set_size(132, 64) == 22;
  results += g_exports.invert(0) == 0;
  g_reentry_ms = GetTickCount() - started;
  g_reentry_results = results;
}

// On the last lost, while CloseDevice waits for the worker.
void CallExportsWhileClosing(uint32_t message) {
  if (message != kLost) return;
  g_exports.update(0, 0, 0, 0);
  g_exports.change(0, 0);
  g_reentry_results = g_exports.handsfree(0);
}

// Blocks the library's thread for 10 s at the first key.
std::atomic<int> g_blocked{0};
void BlockTenSecondsAtAKey(uint32_t message) {
  if (message != kDown || g_blocked.exchange(1) != 0) return;
  Sleep(10000);  // the misbehaviour itself: a callback that keeps the library's thread
  g_blocked = 2;
}

class MisbehavingHostTest : public UsbfoneTest {
 protected:
  void SetUp() override {
    UsbfoneTest::SetUp();
    if (HasFatalFailure()) return;
    g_exports = usbfone_;
  }
  void TearDown() override {
    g_note_hook = nullptr;
    UsbfoneTest::TearDown();
  }

  // Starts and waits for ready; the notes heard so far are cleared.
  void StartAndAwaitReady() {
    g_notes.Clear();
    Start();
    ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000)) << "never ready";
  }

  // CloseDevice within its 6 s bound; the notes it added.
  std::vector<std::string> CloseNotes() {
    const size_t before = g_notes.All().size();
    const DWORD closing = GetTickCount();
    EXPECT_EQ(usbfone_.close(), 1);
    EXPECT_LE(GetTickCount() - closing, wintest::Allowed(6500)) << "CloseDevice overran its bound";
    return NamesFrom(before);
  }

  // The notes heard, from the one at `from` on, by name.
  static std::vector<std::string> NamesFrom(size_t from) {
    std::vector<std::string> names;
    const std::vector<Note> all = g_notes.All();
    for (size_t i = from; i < all.size(); ++i) names.push_back(Name(all[i].message));
    return names;
  }

  static std::string Name(uint32_t message) {
    switch (message) {
      case kReady: return "ready";
      case kLost: return "lost";
      case kDown: return "down";
      case kUp: return "up";
    }
    return std::to_string(message);
  }
};

// Each misbehaviour with the outcome a host may rely on; the same table is
// in docs/testing.md. Cases run one after another on one library.
TEST_F(MisbehavingHostTest, EachMisbehaviourHasItsSafeOutcome) {
  SimHandset handset(0x0416, 0x8201, 9, 10);  // chunks of 8 once ready
  Devices({&handset});
  handset.Plug();
  const uint8_t data[4] = {1, 2, 3, 4};

  struct Case {
    const char* misbehaviour;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"exports before StartDeviceDetectionProc: refused or harmless, at once, nothing sent",
       [&] {
         EXPECT_EQ(usbfone_.get_dc(), nullptr);
         usbfone_.update(0, 0, 0, 0);
         usbfone_.change(1, 2);
         const DWORD started = GetTickCount();
         EXPECT_EQ(usbfone_.handsfree(1), 1);
         EXPECT_EQ(usbfone_.contrast(10), 1);
         EXPECT_EQ(usbfone_.slcd_command(0x30), 1);
         EXPECT_EQ(usbfone_.slcd_data(1, 4, data), 1);
         EXPECT_EQ(usbfone_.slcd_data(1, 4, nullptr), 0) << "bytes to copy from a null pointer";
         EXPECT_LE(GetTickCount() - started, wintest::Allowed(500)) << "nothing can deliver them yet";
         EXPECT_EQ(usbfone_.set_size(132, 64), 22);
         EXPECT_EQ(usbfone_.invert(0), 0);
         EXPECT_EQ(usbfone_.close(), 1);
         Sleep(300);  // a report that does not come has no event: a spell for a stray one
         EXPECT_EQ(sim_.report_count(), 0);
         EXPECT_TRUE(g_notes.All().empty());
       }},
      {"StartDeviceDetectionProc twice in a row: the first start is closed (its lost), the "
       "second runs",
       [&] {
         g_notes.Clear();
         Start();
         Start();
         ASSERT_TRUE(g_notes.WaitCount(kReady, 1, 9000));
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{"lost"});
         EXPECT_EQ(NamesFrom(0), (std::vector<std::string>{"lost", "ready", "lost"}));
       }},
      {"CloseDevice twice: the second returns 1 at once and adds nothing",
       [&] {
         StartAndAwaitReady();
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{"lost"});
         const DWORD closing = GetTickCount();
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{});
         EXPECT_LE(GetTickCount() - closing, wintest::Allowed(200));
         EXPECT_EQ(usbfone_.get_dc(), nullptr);
       }},
      // A second of retries per refused report, and retries again once
      // resumed after a stop: TxRingTest, AFrameWithAReportGivenUpIsNotSentOn-
      // AndTheNextGoesWhole and StopInterruptsARetryingSenderWithoutWaitingForIt.
      {"exports after CloseDevice: no context, updates dropped, commands accepted and lost "
       "(a second of retries per report), nothing heard; a new start works",
       [&] {
         sim_.clear_reports();
         EXPECT_EQ(usbfone_.get_dc(), nullptr);
         usbfone_.update(0, 0, 0, 0);
         usbfone_.change(0, 0);
         const DWORD started = GetTickCount();
         EXPECT_EQ(usbfone_.handsfree(0), 1);
         EXPECT_EQ(usbfone_.slcd_command(0x31), 1);
         const DWORD took = GetTickCount() - started;
         EXPECT_LE(took, wintest::Allowed(3500));
         EXPECT_EQ(usbfone_.set_size(132, 64), 22);
         EXPECT_EQ(usbfone_.invert(0), 0);
         Sleep(300);  // a report that does not come has no event: a spell for a stray one
         EXPECT_EQ(sim_.report_count(), 0);
         StartAndAwaitReady();
         ASSERT_EQ(handset.Send(Matrix(0x01, 0x01)), 1);
         EXPECT_TRUE(g_notes.WaitCount(kDown, 1, 3000));
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{"lost"});
       }},
      {"the callback calls the exports (update, commands, device change, context, size, "
       "invert): each works from the library's thread, and the handset takes the frames",
       [&] {
         g_reentry_results = 0;
         g_reentry_ms = 0;
         sim_.clear_reports();
         g_note_hook = CallEveryExport;
         StartAndAwaitReady();
         wintest::WaitFor(3000, [] { return g_reentry_results != 0; });
         g_note_hook = nullptr;
         EXPECT_EQ(g_reentry_results.load(), 8);
         EXPECT_LE(g_reentry_ms.load(), wintest::Allowed(2000)) << "the callback did not return promptly";
         int display = 0;
         std::vector<std::string> controls;
         for (const WireFrame& f : SettledFrames(8)) {
           if (f.command == 0x10) ++display;
           else controls.push_back(Hex(f.payload.data(), f.payload.size()));
         }
         EXPECT_EQ(display, 24) << "the whole LCD";
         EXPECT_EQ(controls, (std::vector<std::string>{"00 01", "00 04", "00 05 81", "00 05 78",
                                                       "00 0F 21", "00 10 00 03 11 22"}));
         ASSERT_EQ(handset.Send(Matrix(0x01, 0x01)), 1);
         EXPECT_TRUE(g_notes.WaitCount(kDown, 1, 3000)) << "keys after the re-entry";
         g_reentry_results = 0;
         g_note_hook = CallExportsWhileClosing;
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{"lost"});
         g_note_hook = nullptr;
         EXPECT_EQ(g_reentry_results.load(), 1) << "the command from the last lost";
       }},
      {"the callback blocks for 10 s: CloseDevice returns within its bound, the blocked call "
       "finishes later and nothing more is heard from that start; a new start works",
       [&] {
         g_blocked = 0;
         g_note_hook = BlockTenSecondsAtAKey;
         StartAndAwaitReady();
         ASSERT_EQ(handset.Send(Matrix(0x01, 0x01)), 1);
         Note blocked{};
         ASSERT_TRUE(g_notes.WaitCount(kDown, 1, 3000, &blocked));
         // The library's thread, held in the callback: its end is waited for.
         const HANDLE old_thread = OpenThread(SYNCHRONIZE, FALSE, blocked.thread);
         ASSERT_NE(old_thread, nullptr);
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{});
         g_note_hook = nullptr;
         const size_t heard = g_notes.All().size();
         // Started again while the old thread still sits in the callback.
         Start();
         ASSERT_TRUE(g_notes.WaitCount(kReady, 2, 9000));
         EXPECT_TRUE(wintest::WaitFor(12000, [] { return g_blocked == 2; }));
         EXPECT_EQ(WaitForSingleObject(old_thread, wintest::Allowed(6000)),
                   static_cast<DWORD>(WAIT_OBJECT_0)) << "the old thread did not end";
         CloseHandle(old_thread);
         EXPECT_EQ(NamesFrom(heard), std::vector<std::string>{"ready"})
             << "a notification of the closed start after CloseDevice returned";
         ASSERT_EQ(handset.Send(Matrix(0x02, 0x01)), 1);
         Note down{};
         ASSERT_TRUE(g_notes.WaitCount(kDown, 2, 3000, &down));
         EXPECT_EQ(down.param1, 2u);
         // Released: once its release is heard, a second down would have been.
         ASSERT_EQ(handset.Send(Matrix(0x00, 0x01)), 1);
         ASSERT_TRUE(g_notes.WaitCount(kUp, 1, 3000));
         EXPECT_EQ(g_notes.Count(kDown), 2) << "the key was heard twice";
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{"lost"});
       }},
      {"rectangles wholly or partly outside the LCD, zero and negative sizes: cut at the "
       "LCD's edges, or nothing sent",
       [&] {
         StartAndAwaitReady();
         const HDC dc = usbfone_.get_dc();
         ASSERT_NE(dc, nullptr);
         DrawPattern(dc);
         const std::string full = WholeRowsFrames(8);
         struct Rect {
           const char* name;
           int x, y, w, h;
           std::string frames;
         };
         const Rect rects[] = {
             {"past the right and bottom edges", 120, 56, 50, 50, "174:12 "},
             {"negative width: to the right edge", 126, 0, -5, 8, "21:6 "},
             {"negative height: to the bottom edge", 0, 60, 6, -1, "154:6 "},
             {"zero size from a negative origin", -5, 0, 0, 0, full},
             {"far around the LCD", -1000, -1000, 2000, 2000, full},
             {"wholly left of the LCD", -20, 0, 10, 8, ""},
             {"wholly below the LCD", 0, 64, 10, 10, ""},
             {"wholly right of the LCD", 132, 0, 10, 8, ""},
             {"right edge beyond 32 bits", 0x7FFFFFF0, 0, 0x20, 8, ""},
             {"both sizes negative and huge", 0, 0, INT32_MIN, INT32_MIN, full},
         };
         for (const Rect& r : rects) {
           SCOPED_TRACE(r.name);
           sim_.clear_reports();
           usbfone_.update(r.x, r.y, r.w, r.h);
           EXPECT_EQ(CheckDisplayFrames(SettledFrames(8), 132, 64, false), r.frames);
         }
         EXPECT_EQ(CloseNotes(), std::vector<std::string>{"lost"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.misbehaviour);
    c.run();
  }
  EXPECT_EQ(sim_.bad_sends(), 0);
}

}  // namespace
