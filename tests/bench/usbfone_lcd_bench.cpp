// CPU cost of the display transfer's own work (alignment, column packing,
// framing, the ring and the report chunks) for one full screen, with a
// device that accepts every report at once; and the update queue's size
// after a flood of requests nobody takes. Build without sanitizers:
//   cmake -S . -B build-bench -G Ninja -DSANITIZE=OFF -DCMAKE_BUILD_TYPE=Release \
//         -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
//   cmake --build build-bench --target usbfone_lcd_bench && build-bench/usbfone_lcd_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "usbfone/lcd_transfer.h"
#include "usbfone/tx_ring.h"

namespace {

using namespace usbfone;

struct Device {
  int reports = 0;
  static int32_t Send(void* context, std::span<uint8_t> report, bool) {
    benchmark::DoNotOptimize(report.data());
    ++static_cast<Device*>(context)->reports;
    return 1;
  }
};

bool ToRing(void* context, uint8_t h1, std::span<const uint8_t> payload) {
  static_cast<TxRing*>(context)->SendFrame(kCmdDisplayData, kDisplayH0, h1, kDisplayH2, payload);
  return true;
}

void BM_FullScreenTransfer(benchmark::State& state) {
  const LcdGeometry lcd{132, 64, 22, static_cast<int32_t>(state.range(0))};
  std::vector<uint8_t> bits(BitmapStride(132) * 64);
  std::mt19937 random(1);
  for (uint8_t& b : bits) b = static_cast<uint8_t>(random());
  Device device;
  TxRing ring;
  ring.SetSender(Device::Send, &device);
  ring.SetChunkSize(8);
  ring.SetReportLength(10);
  for (auto _ : state) {
    const auto area = AlignRect({0, 0, 0, 0}, lcd);
    PackFrames(bits, *area, ToRing, &ring);
  }
  state.counters["reports"] =
      benchmark::Counter(static_cast<double>(device.reports) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FullScreenTransfer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 100 000 updates with no handset: the worker is stuck in its first transfer
// and takes nothing.
void BM_QueueFlood(benchmark::State& state) {
  size_t queued = 0;
  for (auto _ : state) {
    UpdateQueue queue;
    queue.Open();
    std::mt19937 random(2);
    for (int i = 0; i < 100000; ++i) {
      const int32_t x = static_cast<int32_t>(random() % 140), y = static_cast<int32_t>(random() % 70);
      queue.Append({x, y, x + static_cast<int32_t>(random() % 30), y + static_cast<int32_t>(random() % 12)});
    }
    queued = queue.size();
  }
  state.counters["rects_queued"] = static_cast<double>(queued);
  state.counters["queue_bytes"] = static_cast<double>(queued * sizeof(UpdateRect));
  state.counters["per_update_ns"] = benchmark::Counter(
      100000.0 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QueueFlood)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
