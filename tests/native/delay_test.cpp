/*
 * Checks that a stored count of seconds becomes milliseconds clamped to 0 through 25000. Negative
 * values give 0, and anything above 25 seconds, up to INT32_MAX, gives 25000 without overflowing.
 */
#include "atrasador/delay.h"

#include <gtest/gtest.h>

#include <climits>

namespace retardo {
namespace {

TEST(Delay, StoredSecondsBecomeMillisecondsWithinTheWindowsRange) {
  const struct {
    int32_t stored;
    uint32_t milliseconds;
  } cases[] = {
      {0, 0},        {1, 1000},        {5, 5000},       {25, 25000},
      {26, 25000},   {INT32_MAX, 25000}, {-1, 0},       {INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DelayMilliseconds(c.stored), c.milliseconds) << c.stored;
  }
}

}  // namespace
}  // namespace retardo
