#include "win/tick_carry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace win {
namespace {

TEST(TickCarry, ThirtyTwoBitReadingsBecomeAGrowingSixtyFourBitCount) {
  // A clock read in steps across two wraps of the 32-bit count.
  const struct {
    uint32_t reading;
    uint64_t count;
  } cases[] = {
      {5, 5},
      {0xFFFFFFF0u, 0xFFFFFFF0ull},
      {0xFFFFFFF0u, 0xFFFFFFF0ull},  // the same reading: the same count
      {3, 0x100000003ull},
      {0x80000000u, 0x180000000ull},
      {0xFFFFFFFFu, 0x1FFFFFFFFull},
      {0, 0x200000000ull},
  };
  std::atomic<uint64_t> last{0};
  for (const auto& c : cases) {
    EXPECT_EQ(CarryTickCount(last, [&] { return c.reading; }), c.count) << c.reading;
  }
}

TEST(TickCarry, ThreadsReadingAcrossTheWrapNeverSeeTheCountGoBack) {
  // One shared 32-bit clock that each reading advances by one, starting
  // just before the wrap; four threads read it together.
  std::atomic<uint32_t> clock{0xFFFFFF00u};
  std::atomic<uint64_t> last{0xFFFFFF00ull};
  const auto read32 = [&] { return clock.fetch_add(1); };
  std::vector<std::vector<uint64_t>> seen(4);
  std::vector<std::thread> threads;
  for (auto& counts : seen) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) counts.push_back(CarryTickCount(last, read32));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& counts : seen) {
    for (size_t i = 1; i < counts.size(); ++i) ASSERT_GT(counts[i], counts[i - 1]) << i;
    EXPECT_GT(counts.back(), 0x100000000ull);
    EXPECT_LT(counts.back(), 0x100000000ull + 0x10000);
  }
}

}  // namespace
}  // namespace win
