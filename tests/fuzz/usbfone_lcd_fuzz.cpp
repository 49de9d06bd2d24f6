// Any geometry the host sets and any rectangle it names reach the display
// transfer. Alignment must name only pixels of the surface and the LCD,
// packing must never read outside the copied bits, every frame must keep
// its size limits, and its stream must come out of the ring unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "usbfone/lcd_transfer.h"
#include "usbfone/tx_ring.h"

namespace {

using namespace usbfone;

struct Input {
  const uint8_t* data;
  size_t size;
  int32_t Next32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      value = value << 8 | (size > 0 ? *data : 0);
      if (size > 0) ++data, --size;
    }
    return static_cast<int32_t>(value);
  }
};

struct Wire {
  std::vector<uint8_t> stream;
  static int32_t Send(void* context, std::span<uint8_t> report, bool) {
    auto* wire = static_cast<Wire*>(context);
    if (report.size() != 9 || report[0] != kFeatureReportId) std::abort();
    wire->stream.insert(wire->stream.end(), report.begin() + 1, report.end());
    return 1;
  }
};

struct Check {
  TxRing* ring;
  Wire* wire;
  int frames = 0;
};

bool OnFrame(void* context, uint8_t h1, std::span<const uint8_t> payload) {
  auto* check = static_cast<Check*>(context);
  if (payload.empty() || payload.size() > 1 + kFrameColumns || h1 != payload.size() + 1) {
    std::abort();
  }
  check->wire->stream.clear();
  if (check->ring->SendFrame(kCmdDisplayData, kDisplayH0, h1, kDisplayH2, payload) != 1) {
    std::abort();
  }
  // Reports of 8 stream bytes each, zero padded: the stream comes back whole.
  const std::vector<uint8_t> expected =
      FrameStream(kCmdDisplayData, kDisplayH0, h1, kDisplayH2, payload);
  const std::vector<uint8_t>& got = check->wire->stream;
  if (got.size() < expected.size() || got.size() != (expected.size() + 7) / 8 * 8 ||
      std::memcmp(got.data(), expected.data(), expected.size()) != 0) {
    std::abort();
  }
  for (size_t i = expected.size(); i < got.size(); ++i) {
    if (got[i] != 0) std::abort();
  }
  unsigned sum = 0;
  for (size_t i = 1; i < expected.size(); ++i) sum += expected[i];
  if (sum % 256 != 0 || expected[0] != payload.size() + 4) std::abort();
  return ++check->frames < 64;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  LcdGeometry lcd;
  lcd.width = in.Next32() % 400;
  lcd.height = in.Next32() % 300;
  lcd.cellsPerRow = lcd.width / 6;
  lcd.inverted = in.Next32() & 1;
  UpdateRect rect{in.Next32(), in.Next32(), in.Next32(), in.Next32()};

  UpdateQueue queue;
  queue.Open();
  queue.Append(rect);
  while (in.size >= 16) {
    queue.Append({in.Next32() % 500, in.Next32() % 500, in.Next32() % 500, in.Next32() % 500});
    if (queue.size() > UpdateQueue::kMaxQueued) std::abort();
  }

  const auto area = AlignRect(rect, lcd);
  if (!area) return 0;
  const int32_t W = std::min(lcd.width, kSurfaceWidth), H = std::min(lcd.height, kSurfaceHeight);
  if (area->width <= 0 || area->height <= 0 || area->px0 < 0 || area->py0 < 0 ||
      area->px0 + area->width > W || area->py0 + area->height > H || area->sourceX < 0 ||
      area->sourceY < 0 || area->sourceX + area->width > kSurfaceWidth ||
      area->sourceY + area->height > kSurfaceHeight || area->px0 % kCellWidth != 0 ||
      area->py0 % kPageHeight != 0) {
    std::abort();
  }
  // Exactly the bits the copy gives, taken from the input, so any read past
  // them is caught by the sanitizer.
  std::vector<uint8_t> bits(BitmapStride(area->width) * static_cast<size_t>(area->height));
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 131 + size);
  TxRing ring;
  Wire wire;
  ring.SetSender(Wire::Send, &wire);
  ring.SetChunkSize(8);
  ring.SetReportLength(9);
  Check check{&ring, &wire};
  PackFrames(bits, *area, OnFrame, &check);
  return 0;
}
