// The transmit path: frames as byte streams and the feature reports they
// become, for the chunk sizes and report lengths a handset may have.
#include <gtest/gtest.h>

#include <string>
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
  static int32_t Send(void* context, std::span<uint8_t> report) {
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

int g_slept_ms = 0;
void CountSleep(uint32_t ms) { g_slept_ms += static_cast<int>(ms); }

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
  device.refuse_first = 1000;
  TxRing ring;
  ring.SetSender(Device::Send, &device);
  ring.SetSleeper(CountSleep);
  g_slept_ms = 0;
  ring.SetChunkSize(7);
  const uint8_t on[] = {0x00, 0x01};
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
  EXPECT_EQ(device.calls, 200);  // two chunks, 100 calls each
  EXPECT_EQ(g_slept_ms, 2 * 99 * 10);

  device = Device{};
  device.refuse_first = 3;
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on), 1);
  EXPECT_EQ(device.calls, 5);
  EXPECT_EQ(device.reports.size(), 2u);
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
  Device device;
  device.refuse_first = 1000;
  TxRing ring;
  ring.SetSender(Device::Send, &device);
  ring.SetSleeper(CountSleep);
  g_slept_ms = 0;
  std::atomic<uint32_t> run{0};
  const uint8_t on[] = {0x00, 0x01};
  ring.SetChunkSize(3);
  // Three chunks, each offered once, none retried.
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on, &run), 1);
  EXPECT_EQ(device.calls, 3);
  EXPECT_EQ(g_slept_ms, 0);
  EXPECT_EQ(ring.read_position(), ring.commit_position());
  run = 1;
  device = Device{};
  device.refuse_first = 2;
  EXPECT_EQ(ring.SendFrame(0x6E, 0, 0, 0, on, &run), 1);
  EXPECT_EQ(device.calls, 5);
  EXPECT_EQ(device.reports.size(), 3u);
}

}  // namespace
}  // namespace usbfone
