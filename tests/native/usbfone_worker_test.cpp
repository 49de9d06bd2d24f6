// The device worker's course on a simulated clock: what it does, when, and
// in which order, for the handset's arrivals, silences and departures.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "usbfone/device_worker.h"
#include "usbfone/events.h"

namespace usbfone {
namespace {

// A platform where time passes only in Sleep and in reads that time out;
// every call is logged with the time it was made at.
class FakePort : public WorkerPort {
 public:
  // Holds the worker's flags by reference, so that Tick can clear run and set deviceChanged at the
  // scripted times.
  explicit FakePort(WorkerFlags& flags) : flags_(flags) {}

  // Scripting.
  std::function<bool(uint32_t now, DeviceIds ids)> present = [](uint32_t, DeviceIds) {
    // By default no handset is ever present, so every find fails.
    return false;
  };
  // Tick at which run is cleared. The worker sees it at its next check.
  uint32_t stop_at = 60000;            // the host's CloseDevice
  // Tick increments now before comparing, so now never equals 0 afterwards; a value of 0 therefore
  // never fires.
  uint32_t device_changed_at = 0;      // 0: never
  bool create_fails = false;
  // Input, output and feature lengths. The worker publishes them as "lengths 9 9 10".
  ReportLengths lengths{9, 9, 10};
  // Reads: reports delivered one per read; an empty entry means "failed".
  std::deque<std::vector<uint8_t>> reads;
  bool reads_time_out_after_script = true;

  // Each entry begins with the simulated time, e.g. "2000 create".
  std::vector<std::string> log;
  std::vector<std::vector<uint8_t>> inputs;
  uint32_t now = 0;

  // Advances one millisecond at a time, so a stop or change falling inside a sleep fires on its
  // exact tick.
  void Sleep(uint32_t ms) override {
    for (uint32_t i = 0; i < ms; ++i) Tick();
  }
  bool CreateDevice() override {
    Log("create");
    return !create_fails;
  }
  // Logs the ids as four hex digits each. Returns 0 when the script says the pair is present, -1
  // otherwise.
  int32_t FindAndOpen(DeviceIds ids) override {
    char text[40];
    std::snprintf(text, sizeof text, "find %04x:%04x", ids.vendor, ids.product);
    Log(text);
    return present(now, ids) ? 0 : -1;
  }
  ReportLengths Lengths() override { return lengths; }
  // With the script used up, the whole timeout is slept and 0 returned, as a time-out. Otherwise a
  // read costs one tick. An empty entry returns -2, as a failed read. Any other entry is copied
  // in, and lengths.input is returned.
  int32_t ReadReport(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    EXPECT_GE(buffer.size(), lengths.input);
    if (reads.empty()) {
      Sleep(timeoutMs);
      return 0;
    }
    std::vector<uint8_t> report = reads.front();
    reads.pop_front();
    Tick();
    if (report.empty()) return -2;
    std::copy(report.begin(), report.end(), buffer.begin());
    return static_cast<int32_t>(lengths.input);
  }
  void PublishLengths(const ReportLengths& l) override {
    Log("lengths " + std::to_string(l.input) + " " + std::to_string(l.output) + " " +
        std::to_string(l.feature));
  }
  void CloseDevice() override { Log("close"); }
  void WithdrawDevice() override { Log("withdraw"); }
  void DestroyDevice() override { Log("destroy"); }
  // The first four bytes give the event kind. A status event must have exactly kStatusEventSize
  // bytes, with its code at offset 4. An input event keeps the bytes after the kind, so a 9-byte
  // report is logged as "input 13".
  void SendEvent(std::span<const uint8_t> event) override {
    const uint32_t kind = ReadU32(event);
    if (kind == kEventStatus) {
      EXPECT_EQ(event.size(), kStatusEventSize);
      const uint32_t code = ReadU32(event.subspan(4));
      Log(code == StatusFatal ? "fatal" : code == StatusDeviceLost ? "lost" : "ready");
    } else {
      Log("input " + std::to_string(event.size()));
      inputs.emplace_back(event.begin() + 4, event.end());
    }
  }

  void Log(const std::string& what) { log.push_back(std::to_string(now) + " " + what); }
  // Records state names in order, for the state-sequence test.
  void Entered(WorkerState state) override { states.push_back(WorkerStateName(state)); }
  std::vector<std::string> states;

 private:
  // The flag changes at the end of the named tick. With stop_at 3000, run becomes 0 as now reaches
  // 3000.
  void Tick() {
    ++now;
    if (now == stop_at) flags_.run = 0;
    if (now == device_changed_at) flags_.deviceChanged = 1;
  }
  WorkerFlags& flags_;
};

class DeviceWorkerTest : public testing::Test {
 protected:
  // Runs the worker on this thread until it returns. running must then read 0.
  void Run(DeviceIds preferred = {}) {
    RunDeviceWorker(flags, preferred, port);
    EXPECT_EQ(flags.running.load(), 0u);
  }
  WorkerFlags flags;
  // Declared after flags, so the reference binds to an already constructed object.
  FakePort port{flags};
};

// A vendor of 0 means both candidates are the default pair, whatever the product. A nonzero vendor
// keeps the pair as given, even with product 0.
TEST(CandidateIdsTest, PreferredPairFirstThenDefault) {
  using Pair = std::array<DeviceIds, 2>;
  EXPECT_EQ(CandidateIds(0, 0), (Pair{kDefaultIds, kDefaultIds}));
  EXPECT_EQ(CandidateIds(0, 0x1111), (Pair{kDefaultIds, kDefaultIds}));
  EXPECT_EQ(CandidateIds(0x1234, 0), (Pair{DeviceIds{0x1234, 0}, kDefaultIds}));
  EXPECT_EQ(CandidateIds(0x1234, 0x5678), (Pair{DeviceIds{0x1234, 0x5678}, kDefaultIds}));
}

// After the 2000 ms start delay, each scan tries the preferred and then the default pair,
// repeating 5000 ms later. The stop at 13000 falls on a 100 ms poll of the wait, so it is seen at
// once.
TEST_F(DeviceWorkerTest, NoHandsetScansEveryFiveSecondsUntilStopped) {
  port.stop_at = 13000;
  Run();
  EXPECT_EQ(port.log, (std::vector<std::string>{
                          "2000 create", "2000 find 0416:8201", "2000 find 0416:8201",
                          "7000 find 0416:8201", "7000 find 0416:8201",
                          "12000 find 0416:8201", "12000 find 0416:8201",
                          "13000 withdraw", "13000 lost", "13000 close", "13000 destroy"}));
}

// The change at 3050 is noticed at 3100, with the handset already present. Ready comes 3000 ms
// after the open, at 6100.
TEST_F(DeviceWorkerTest, DeviceChangeCutsTheWaitShort) {
  port.device_changed_at = 3050;
  port.stop_at = 9000;
  port.present = [](uint32_t now, DeviceIds) { return now >= 3000; };
  Run({0x1234, 0});
  ASSERT_GE(port.log.size(), 6u);
  EXPECT_EQ(port.log[1], "2000 find 1234:0000");
  EXPECT_EQ(port.log[2], "2000 find 0416:8201");
  // The flag is seen at the next 100 ms poll.
  EXPECT_EQ(port.log[3], "3100 find 1234:0000");
  EXPECT_EQ(port.log[4], "3100 lengths 9 9 10");
  EXPECT_EQ(port.log[5], "6100 ready");
}

// The change flag set at 2500 is still pending when the first wait after the unplug begins. That
// wait ends at once, but the next lasts until the stop at 9000, which is seen at the 9001 poll.
TEST_F(DeviceWorkerTest, AChangeWhileOpenEndsTheNextWaitAtOnce) {
  port.device_changed_at = 2500;  // while settling
  port.stop_at = 9000;
  port.reads = {{}};  // the first read fails: unplugged
  port.present = [](uint32_t now, DeviceIds) { return now < 5000; };
  Run();
  EXPECT_EQ(port.log, (std::vector<std::string>{
                          "2000 create", "2000 find 0416:8201", "2000 lengths 9 9 10",
                          "5000 ready", "5001 close", "5001 lost", "5001 find 0416:8201",
                          "5001 find 0416:8201",
                          // the flag set at 2500 ends this wait at once
                          "5001 find 0416:8201", "5001 find 0416:8201",
                          "9001 withdraw", "9001 lost", "9001 close", "9001 destroy"}));
}

// Each scripted read costs one tick, giving 5001 and 5002. Later reads time out after 3000 ms
// each: 8002, 11002, 14002. The stop at 12000 is seen only when the read ending at 14002 returns.
TEST_F(DeviceWorkerTest, ReadyThreeSecondsAfterOpenAndReportsPassedWhole) {
  port.present = [](uint32_t, DeviceIds) { return true; };
  port.stop_at = 12000;
  std::vector<uint8_t> first(9, 0x11), second(9, 0x22);
  port.reads = {first, second};
  Run();
  EXPECT_EQ(port.log, (std::vector<std::string>{
                          "2000 create", "2000 find 0416:8201", "2000 lengths 9 9 10",
                          "5000 ready", "5001 input 13", "5002 input 13",
                          // 3 s read time-outs change nothing; the stop is seen
                          // after the read in progress
                          "14002 withdraw", "14002 lost", "14002 close", "14002 destroy"}));
  ASSERT_EQ(port.inputs.size(), 2u);
  EXPECT_EQ(port.inputs[0], first);
  EXPECT_EQ(port.inputs[1], second);
}

// An output length of 0 is accepted. The failed read at 5002 closes the device, reports it lost
// and rescans at once. The handset is found again, and is ready 3000 ms later, at 8002.
TEST_F(DeviceWorkerTest, UnplugGivesOneLostAndScansAgainAtOnce) {
  bool plugged = true;
  port.present = [&](uint32_t, DeviceIds) { return plugged; };
  port.stop_at = 20000;
  port.reads = {std::vector<uint8_t>(9, 1), {}, std::vector<uint8_t>(9, 2)};
  port.lengths = {9, 0, 10};
  Run();
  EXPECT_EQ(port.log, (std::vector<std::string>{
                          "2000 create", "2000 find 0416:8201", "2000 lengths 9 0 10",
                          "5000 ready", "5001 input 13", "5002 close", "5002 lost",
                          "5002 find 0416:8201", "5002 lengths 9 0 10", "8002 ready",
                          "8003 input 13", "20003 withdraw", "20003 lost", "20003 close",
                          "20003 destroy"}));
}

// The handset is present only from 6000 to 8000, so it is missed at 2000, found at 7000, and its
// one read fails.
TEST_F(DeviceWorkerTest, StatesOfAFoundLostAndStoppedHandset) {
  port.present = [](uint32_t now, DeviceIds) { return now >= 6000 && now < 8000; };
  port.reads = {{}};
  port.stop_at = 14000;
  Run();
  EXPECT_EQ(port.states, (std::vector<std::string>{
                             "Starting", "Scanning", "Waiting", "Scanning", "Settling",
                             "Reading", "Scanning", "Waiting", "Scanning", "Ending"}));
}

// With a 100-byte input length, every byte reaches the event.
TEST_F(DeviceWorkerTest, LongInputReportsKeepEveryByte) {
  port.present = [](uint32_t, DeviceIds) { return true; };
  port.lengths = {100, 0, 10};
  std::vector<uint8_t> report(100);
  for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i);
  port.reads = {report};
  port.stop_at = 5500;
  Run();
  ASSERT_EQ(port.inputs.size(), 1u);
  EXPECT_EQ(port.inputs[0], report);
}

// The stop at 3000 cuts the 3000 ms settle short, so ready is never sent.
TEST_F(DeviceWorkerTest, StopDuringSettleEndsWithoutReady) {
  port.present = [](uint32_t, DeviceIds) { return true; };
  port.stop_at = 3000;
  Run();
  EXPECT_EQ(port.log, (std::vector<std::string>{
                          "2000 create", "2000 find 0416:8201", "2000 lengths 9 9 10",
                          "3000 withdraw", "3000 lost", "3000 close", "3000 destroy"}));
}

// Create still runs at 2000, but no find follows. The end sequence then reports the handset as
// lost.
TEST_F(DeviceWorkerTest, StopDuringStartDelayStillSaysLost) {
  port.stop_at = 500;
  Run();
  // The delay is slept out (a real stop event would cut it short).
  EXPECT_EQ(port.log, (std::vector<std::string>{"2000 create", "2000 withdraw",
                                                "2000 lost", "2000 close",
                                                "2000 destroy"}));
}

// After a failed create, only fatal is sent: no withdraw, lost, close or destroy.
TEST_F(DeviceWorkerTest, SetUpFailureIsFatalAndSilentAfterwards) {
  port.create_fails = true;
  Run();
  EXPECT_EQ(port.log, (std::vector<std::string>{"2000 create", "2000 fatal"}));
}

}  // namespace
}  // namespace usbfone
