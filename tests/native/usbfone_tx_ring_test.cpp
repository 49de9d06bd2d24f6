// The transmit path: frames as byte streams and the feature reports they
// become, for the chunk sizes and report lengths a handset may have.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "usbfone/commands.h"
#include "usbfone/tx_ring.h"

namespace usbfone {
namespace {

std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    text += part;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

struct Device {
  std::vector<std::string> reports;
  int refuse_first = 0;  // calls to refuse before accepting
  int calls = 0;
  static int32_t Send(void* context, std::span<uint8_t> report, bool) {
    auto* device = static_cast<Device*>(context);
    ++device->calls;
    if (device->refuse_first > 0) {
      --device->refuse_first;
      return 0;
    }
    device->reports.push_back(Hex(report));
    return 1;
  }
};

// A simulated clock: waits take no time, only counted.
struct CountingWait : RetryWait {
  int slept_ms = 0;
  void Wait(uint32_t ms) override { slept_ms += static_cast<int>(ms); }
  void Interrupted(bool) override {}
};

TEST(FrameStreamTest, LengthCommandHeaderPayloadChecksum) {
  const uint8_t on[] = {0x00, 0x01};
  EXPECT_EQ(Hex(FrameStream(0x6E, 0, 0, 0, on)), "06 6E 00 00 00 00 01 91");
  const uint8_t contrast[] = {0x00, 0x05, 0x81};
  EXPECT_EQ(Hex(FrameStream(0x6E, 0, 0, 0, contrast)), "07 6E 00 00 00 00 05 81 0C");
  EXPECT_EQ(Hex(FrameStream(0x00, 0, 0, 0, {})), "04 00 00 00 00 00");
  std::vector<uint8_t> big(100, 0x01);
  const auto stream = FrameStream(0x10, 0x00, 0x38, 0xF1, big);
  ASSERT_EQ(stream.size(), 70u);  // payload cut to 64
  EXPECT_EQ(stream[0], 68);
  unsigned sum = 0;
  for (size_t i = 1; i < stream.size(); ++i) sum += stream[i];
  EXPECT_EQ(sum % 256, 0u);
}

TEST(TxRingTest, ReportsForChunkSizesAndReportLengths) {
  struct Case { uint32_t chunk, length; std::vector<std::string> reports; };
  const Case cases[] = {
      {8, 9, {"01 06 6E 00 00 00 00 01 91"}},
      {8, 10, {"01 06 6E 00 00 00 00 01 91 00"}},
      {7, 9, {"01 06 6E 00 00 00 00 01 00", "01 91 00 00 00 00 00 00 00"}},
      // a chunk larger than the report carries loses its tail
      {8, 5, {"01 06 6E 00 00"}},
      {1, 3, {"01 06 00", "01 6E 00", "01 00 00", "01 00 00", "01 00 00", "01 00 00",
              "01 01 00", "01 91 00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chunk " << c.chunk << " length " << c.length);
    Device device;
    TxRing ring;
    ring.SetSender(Device::Send, &device);
    ring.SetChunkSize(c.chunk);
    ring.SetReportLength(c.length);
    const uint8_t on[] = {0x00, 0x01};
    EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
    EXPECT_EQ(device.reports, c.reports);
    EXPECT_EQ(ring.read_position(), ring.commit_position());
  }
}

TEST(TxRingTest, FramesNeverShareAReport) {
  Device device;
  TxRing ring;
  ring.SetSender(Device::Send, &device);
  ring.SetChunkSize(16);
  ring.SetReportLength(17);
  const uint8_t off[] = {0x00, 0x02};
  const uint8_t light[] = {0x00, 0x04};
  ring.SendFrame(0x6E, 0, 0, 0, off);
  ring.SendFrame(0x6E, 0, 0, 0, light);
  EXPECT_EQ(device.reports,
            (std::vector<std::string>{
                "01 06 6E 00 00 00 00 02 90 00 00 00 00 00 00 00 00",
                "01 06 6E 00 00 00 00 04 8E 00 00 00 00 00 00 00 00"}));
}

TEST(TxRingTest, RefusedReportIsRetriedForAboutASecondThenGivenUp) {
  Device device;
  device.refuse_first = 3;
  TxRing ring;
  ring.SetSender(Device::Send, &device);
  CountingWait wait;
  ring.SetRetryWait(&wait);
  ring.SetChunkSize(7);
  const uint8_t on[] = {0x00, 0x01};
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
  EXPECT_EQ(device.calls, 5);
  EXPECT_EQ(device.reports.size(), 2u);
  EXPECT_EQ(wait.slept_ms, 3 * 10);
}

// A device answering each call from a script (then accepting), noting which
// reports it took and whether each began a frame.
struct ScriptedDevice {
  std::vector<int32_t> answers;
  size_t calls = 0;
  std::vector<std::string> taken;  // "S " before a frame's first report
  static int32_t Send(void* context, std::span<uint8_t> report, bool frameStart) {
    auto* device = static_cast<ScriptedDevice*>(context);
    const int32_t answer = device->calls < device->answers.size() ? device->answers[device->calls] : 1;
    ++device->calls;
    if (answer > 0) device->taken.push_back((frameStart ? "S " : "") + Hex(report.subspan(1)));
    return answer;
  }
};

// Once a report of a frame is given up (refused to the end, or refused as
// belonging to a device since replaced), the rest of that frame is not
// offered: a handset never gets a frame's middle where a frame begins. The
// next frame goes out whole.
TEST(TxRingTest, AFrameWithAReportGivenUpIsNotSentOnAndTheNextGoesWhole) {
  const std::vector<uint8_t> payload(12, 0xAA);  // 18 stream bytes: 3 reports of 7
  const uint8_t on[] = {0x00, 0x01};
  struct Case {
    const char* name;
    std::vector<int32_t> answers;
    size_t calls;    // for the first frame
    int slept_ms;    // for the first frame
  };
  const std::vector<int32_t> refused(kSendAttempts, 0);
  std::vector<int32_t> second_refused = {1};
  second_refused.insert(second_refused.end(), refused.begin(), refused.end());
  const Case cases[] = {
      {"first report refused to the end", refused, kSendAttempts, (kSendAttempts - 1) * 10},
      {"second report refused to the end", second_refused, 1 + kSendAttempts,
       (kSendAttempts - 1) * 10},
      {"second report for a replaced device", {1, kReportFrameBroken}, 2, 0},
      {"first report answered as for a replaced device", {kReportFrameBroken}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDevice device;
    device.answers = c.answers;
    CountingWait wait;
    TxRing ring;
    ring.SetSender(ScriptedDevice::Send, &device);
    ring.SetRetryWait(&wait);
    ring.SetChunkSize(7);
    EXPECT_EQ(ring.SendFrame(0x10, 0, 0, 0, payload), 1);
    EXPECT_EQ(device.calls, c.calls);
    EXPECT_EQ(wait.slept_ms, c.slept_ms);
    EXPECT_LE(device.taken.size(), 1u);
    EXPECT_EQ(ring.read_position(), ring.commit_position());
    device.taken.clear();
    EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
    EXPECT_EQ(device.taken, (std::vector<std::string>{"S 06 6E 00 00 00 00 01 00", "91 00 00 00 00 00 00 00"}));
  }
}

TEST(TxRingTest, WithoutSenderChunksAreDroppedAndRingEmpties) {
  TxRing ring;
  const uint8_t on[] = {0x00, 0x01};
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
  EXPECT_EQ(ring.read_position(), ring.write_position());
  EXPECT_EQ(ring.write_position(), (5000u * 8) % kRingSize);
  ring.Empty();
  EXPECT_EQ(ring.read_position(), 0u);
  EXPECT_EQ(ring.commit_position(), 0u);
  EXPECT_EQ(ring.write_position(), 0u);
}

TEST(TxRingTest, ChunkSizeNeverZero) {
  Device device;
  TxRing ring;
  ring.SetSender(Device::Send, &device);
  ring.SetChunkSize(0);
  ring.SetReportLength(0);
  EXPECT_EQ(ring.chunk_size(), 1u);
  const uint8_t on[] = {0x00, 0x01};
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
  EXPECT_EQ(device.reports.size(), 8u);
  EXPECT_EQ(device.reports[0], "01");
}

// Every direct command's frame, as the stream that enters the ring.
TEST(CommandFrameTest, StreamsOfTheDirectCommands) {
  const uint8_t data[96] = {0x11, 0x22, 0x33, 0x44, 0x55};
  auto stream = [](const std::vector<uint8_t>& payload) {
    return Hex(FrameStream(kCmdControl, 0, 0, 0, payload));
  };
  struct Case { const char* name; std::vector<uint8_t> payload; std::string stream; };
  const Case cases[] = {
      {"SetHandfree(1)", HandsfreePayload(1), "06 6E 00 00 00 00 01 91"},
      {"SetHandfree(7)", HandsfreePayload(7), "06 6E 00 00 00 00 01 91"},
      {"SetHandfree(0)", HandsfreePayload(0), "06 6E 00 00 00 00 02 90"},
      {"LCDBklightOn(1)", BacklightPayload(1), "06 6E 00 00 00 00 04 8E"},
      {"LCDBklightOn(0)", BacklightPayload(0), "06 6E 00 00 00 00 03 8F"},
      {"LCDContrast, first", ContrastPrefixPayload(), "07 6E 00 00 00 00 05 81 0C"},
      {"LCDContrast(100)", ContrastLevelPayload(100), "07 6E 00 00 00 00 05 C8 C5"},
      {"LCDContrast(200)", ContrastLevelPayload(200), "07 6E 00 00 00 00 05 90 FD"},
      {"SLCDCommand(0x1AB)", SlcdCommandPayload(0x1AB), "07 6E 00 00 00 00 0F AB D8"},
      {"SLCDData(3, 0, p)", SlcdDataPayload(3, 0, data), "08 6E 00 00 00 00 10 03 00 7F"},
      {"SLCDData(3, 0, null)", SlcdDataPayload(3, 0, nullptr), "08 6E 00 00 00 00 10 03 00 7F"},
      {"SLCDData(3, 5, p)", SlcdDataPayload(3, 5, data),
       "0B 6E 00 00 00 00 10 03 05 11 22 33 14"},
      {"SLCDData(0x103, 0x105, p)", SlcdDataPayload(0x103, 0x105, data),
       "0B 6E 00 00 00 00 10 03 05 11 22 33 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stream(c.payload), c.stream);
  }
  // 200 counts as 96: K = 96 and 48 data bytes.
  const auto big = SlcdDataPayload(3, 200, data);
  ASSERT_EQ(big.size(), 4u + 48u);
  EXPECT_EQ(big[3], 96);
  EXPECT_EQ(SlcdDataBytes(200), 48u);
  EXPECT_EQ(SlcdDataBytes(0), 0u);
  EXPECT_EQ(SlcdDataBytes(0x105), 3u);
}

TEST(TxRingTest, FullRingRefusesAndChangesNothing) {
  TxRing ring;
  const uint8_t on[] = {0x00, 0x01};
  // 8 bytes a frame; room while 8 < 16384 - used: 2047 frames.
  for (int i = 0; i < 2047; ++i) ASSERT_EQ(ring.Queue(0x6E, 0, 0, 0, on), 1) << i;
  EXPECT_EQ(ring.commit_position(), 2047u * 8);
  EXPECT_EQ(ring.Queue(0x6E, 0, 0, 0, on), 0);
  EXPECT_EQ(ring.read_position(), 0u);
  EXPECT_EQ(ring.commit_position(), 2047u * 8);
  EXPECT_EQ(ring.write_position(), 2047u * 8);
  // A refused send is not placed, but it still drains the frames waiting,
  // so the ring does not stay full for ever.
  Device device;
  ring.SetSender(Device::Send, &device);
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 0);
  EXPECT_EQ(device.reports.size(), 2047u);
  EXPECT_EQ(ring.read_position(), 2047u * 8);
  EXPECT_EQ(ring.write_position(), 2047u * 8);
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
  EXPECT_EQ(device.reports.size(), 2048u);
  EXPECT_EQ(ring.read_position(), ring.commit_position());
}

TEST(TxRingTest, StreamsWrapAroundTheEndOfTheRing) {
  Device device;
  TxRing ring;
  ring.SetSender(Device::Send, &device);
  const uint8_t on[] = {0x00, 0x01};
  // 2045 frames of 8 bytes: the read position stops 24 bytes before the end.
  for (int i = 0; i < 2045; ++i) ring.Queue(0x6E, 0, 0, 0, on);
  ring.Drain();
  ASSERT_EQ(ring.read_position(), kRingSize - 24);
  device.reports.clear();
  std::vector<uint8_t> columns(55);
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(ring.SendFrame(0x10, 0x00, 56, 0xF1, columns), 1);
  EXPECT_EQ(ring.write_position(), 61u - 24u);
  EXPECT_EQ(ring.read_position(), ring.write_position());
  // The same reports as from an empty ring.
  Device fresh;
  TxRing empty;
  empty.SetSender(Device::Send, &fresh);
  empty.SendFrame(0x10, 0x00, 56, 0xF1, columns);
  EXPECT_EQ(device.reports, fresh.reports);
  EXPECT_EQ(device.reports.size(), 8u);
}

TEST(TxRingTest, StoppedCallerGivesUpAtOnce) {
  ScriptedDevice refusing_second;
  refusing_second.answers = {1, 0};
  TxRing ring;
  ring.SetSender(ScriptedDevice::Send, &refusing_second);
  CountingWait wait;
  ring.SetRetryWait(&wait);
  std::atomic<uint32_t> run{0};
  const uint8_t on[] = {0x00, 0x01};
  ring.SetChunkSize(3);
  // Three chunks: the first taken, the second refused and not retried, the
  // third not offered (its frame can no longer arrive whole).
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on, &run), 1);
  EXPECT_EQ(refusing_second.calls, 2u);
  EXPECT_EQ(refusing_second.taken.size(), 1u);
  EXPECT_EQ(wait.slept_ms, 0);
  EXPECT_EQ(ring.read_position(), ring.commit_position());
  run = 1;
  Device device;
  ring.SetSender(Device::Send, &device);
  device.refuse_first = 2;
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on, &run), 1);
  EXPECT_EQ(device.calls, 5);
  EXPECT_EQ(device.reports.size(), 3u);
}

// A simulated clock that stops: a refused report's wait parks its sender
// until the test lets it go, so the test sees what happens meanwhile.
class ParkingWait : public RetryWait {
 public:
  void Wait(uint32_t) override {
    std::unique_lock lock(mutex_);
    ++parks_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    released_ = false;
  }
  void Interrupted(bool on) override {
    std::lock_guard lock(mutex_);
    interrupts_ += on ? 1 : 0;
  }
  void WaitParked(int parks) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return parks_ >= parks; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int interrupts() {
    std::lock_guard lock(mutex_);
    return interrupts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int parks_ = 0;
  int interrupts_ = 0;
  bool released_ = false;
};

// A device that refuses every report and counts the tries, safely across
// threads.
struct RefusingDevice {
  std::atomic<int> tries{0};
  static int32_t Send(void* context, std::span<uint8_t>, bool) {
    ++static_cast<RefusingDevice*>(context)->tries;
    return 0;
  }
};

// A stop while a sender waits to try a refused report again: the stop, the
// emptying and another caller's frame all go ahead while the sender is
// parked, and the sender then gives its report up with at most one more try.
TEST(TxRingTest, StopInterruptsARetryingSenderWithoutWaitingForIt) {
  RefusingDevice device;
  ParkingWait wait;
  TxRing ring;
  ring.SetSender(RefusingDevice::Send, &device);
  ring.SetRetryWait(&wait);
  ring.SetChunkSize(7);
  const std::vector<uint8_t> data(40, 0x55);  // a frame of several reports
  std::atomic<int> sent{-1};
  std::thread sender([&] { sent = ring.SendFrame(0x21, 0, 0, 0, data); });
  // The first report refused three times so far, its sender parked before
  // the fourth try.
  for (int parks = 1; parks <= 3; ++parks) {
    wait.WaitParked(parks);
    if (parks < 3) wait.Release();
  }
  const int tries_parked = device.tries.load();
  EXPECT_EQ(tries_parked, 3);

  // Another command, a stop and the emptying: none waits for the parked
  // sender's tries. (A lock held through the wait would hang the test here.)
  std::atomic<uint32_t> stopping{0};
  const uint32_t queued = ring.commit_position();
  std::thread other([&] {
    const uint8_t on[] = {0x00, 0x01};
    ring.SendFrame(0x6E, 0, 0, 0, on, &stopping);
  });
  // Its frame queued behind the parked one, it waits for its turn.
  while (ring.commit_position() == queued) std::this_thread::yield();
  ring.Interrupt();
  ring.Empty();
  other.join();
  EXPECT_EQ(wait.interrupts(), 1);
  EXPECT_EQ(sent.load(), -1) << "the sender was not parked any more";
  EXPECT_EQ(ring.read_position(), 0u);
  EXPECT_EQ(ring.commit_position(), 0u);

  // The stop is over (resumed) before the parked sender runs again: its
  // report was begun before the interruption and is given up all the same.
  ring.Resume();
  wait.Release();
  sender.join();
  EXPECT_EQ(sent.load(), 1);
  EXPECT_LE(device.tries.load(), tries_parked + 1);

  // While interrupted every report is offered once; resumed, refused reports
  // are tried again.
  CountingWait counting;
  ring.SetRetryWait(&counting);
  ring.Interrupt();
  device.tries = 0;
  EXPECT_EQ(ring.SendFrame(0x21, 0, 0, 0, data), 1);
  // Its first report refused once, the rest of its frame is not offered.
  EXPECT_EQ(device.tries.load(), 1);
  EXPECT_EQ(counting.slept_ms, 0);
  ring.Resume();
  device.tries = 0;
  const uint8_t on[] = {0x00, 0x01};
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
  EXPECT_EQ(device.tries.load(), kSendAttempts);
}

// Callers on several threads: every frame reaches the device whole and in
// one piece, whatever order the callers took turns in.
TEST(TxRingTest, FramesOfConcurrentCallersArriveWhole) {
  struct Collector {
    std::mutex mutex;
    std::vector<uint8_t> stream;
    static int32_t Send(void* context, std::span<uint8_t> report, bool) {
      auto* self = static_cast<Collector*>(context);
      std::lock_guard lock(self->mutex);
      self->stream.insert(self->stream.end(), report.begin() + 1, report.begin() + 8);
      return 1;
    }
  } device;
  TxRing ring;
  ring.SetSender(Collector::Send, &device);
  ring.SetReportLength(9);
  ring.SetChunkSize(7);
  std::vector<std::thread> callers;
  for (uint8_t t = 0; t < 4; ++t) {
    callers.emplace_back([&ring, t] {
      const std::vector<uint8_t> payload(10 + t, static_cast<uint8_t>(0xA0 + t));
      for (int i = 0; i < 200; ++i) EXPECT_EQ(ring.SendFrame(0x21, t, 0, 0, payload), 1);
    });
  }
  for (std::thread& caller : callers) caller.join();
  // Each frame: its stream, padded to whole reports of 7 bytes.
  int frames[4] = {};
  for (size_t at = 0; at < device.stream.size();) {
    const size_t length = size_t{device.stream[at]} + 2;
    ASSERT_LE(at + length, device.stream.size());
    const uint8_t t = device.stream[at + 2];
    ASSERT_LT(t, 4);
    const std::vector<uint8_t> expected =
        FrameStream(0x21, t, 0, 0, std::vector<uint8_t>(10 + t, static_cast<uint8_t>(0xA0 + t)));
    EXPECT_EQ(std::vector<uint8_t>(device.stream.begin() + static_cast<ptrdiff_t>(at),
                                   device.stream.begin() + static_cast<ptrdiff_t>(at + length)),
              expected);
    ++frames[t];
    at += (length + 6) / 7 * 7;
  }
  for (int count : frames) EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace usbfone
