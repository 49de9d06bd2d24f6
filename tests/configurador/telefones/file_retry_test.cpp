// Waiting out a file held for a moment by another program, on a simulated
// clock: which failures are tried again, the growing pauses, the bound, and
// the give-up.
#include "configurador/telefones/file_retry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using std::chrono::milliseconds;

class SimulatedClock : public db::RetryClock {
 public:
  milliseconds Now() override { return now; }
  void Sleep(milliseconds pause) override {
    pauses.push_back(static_cast<int>(pause.count()));
    now += pause;
  }
  milliseconds now{123456};
  std::vector<int> pauses;
};

TEST(FileRetryTest, OnlyAHoldingProgramsFailuresAreTriedAgain) {
  const struct {
    uint32_t code;
    bool again;
  } cases[] = {
      {5, true},      // access denied: a rename over a file open elsewhere
      {32, true},     // sharing violation
      {33, true},     // lock violation
      {2, false},     // file not found
      {3, false},     // path not found
      {112, false},   // disk full
      {1175, false},  // unable to remove replaced
      {87, false},    // invalid parameter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::FileHeldForAMoment(c.code), c.again) << c.code;
  }
}

TEST(FileRetryTest, ScheduleOnASimulatedClock) {
  const std::vector<int> all_pauses = {25, 50, 75, 100, 125, 150, 175, 200, 225, 250};
  const auto held = [](uint32_t code) { return std::vector<uint32_t>(11, code); };
  const struct {
    const char* name;
    std::vector<uint32_t> answers;  // each try's result; past the end, the last again
    int try_ms;                     // what each try takes
    uint32_t result;
    int tries;
    std::vector<int> pauses;
  } cases[] = {
      {"free at once", {0}, 0, 0, 1, {}},
      {"free on the third try", {32, 32, 0}, 0, 0, 3, {25, 50}},
      {"lock, then access denied, then free", {33, 5, 0}, 0, 0, 3, {25, 50}},
      {"free on the last try the bound leaves", [&] {
         std::vector<uint32_t> answers = held(5);
         answers.back() = 0;
         return answers;
       }(), 0, 0, 11, all_pauses},
      {"access denied past the bound", held(5), 0, 5, 11, all_pauses},
      {"sharing violation past the bound", held(32), 0, 32, 11, all_pauses},
      {"lock violation past the bound", held(33), 0, 33, 11, all_pauses},
      {"not found: at once", {2}, 0, 2, 1, {}},
      {"a hold, then disk full: no more tries", {32, 112}, 0, 112, 2, {25}},
      // Time spent in the tries counts: 8 tries of 100 ms, 700 ms of pauses.
      {"slow tries", held(5), 100, 5, 8, {25, 50, 75, 100, 125, 150, 175}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock;
    const milliseconds start = clock.now;
    int tries = 0;
    const uint32_t result = db::RetryWhileHeld(clock, [&]() -> uint32_t {
      const size_t at = std::min(static_cast<size_t>(tries), c.answers.size() - 1);
      ++tries;
      clock.now += milliseconds(c.try_ms);
      return c.answers[at];
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(tries, c.tries);
    EXPECT_EQ(clock.pauses, c.pauses);
    EXPECT_LE(clock.now - start, milliseconds(1500)) << "the bound";
  }
}

// The default schedule waits about a second and a half in all: long enough
// for a scanner's look at a small file, short enough for a user at a grid.
TEST(FileRetryTest, GivingUpTakesTheWholeBoundAndNoMore) {
  SimulatedClock clock;
  const milliseconds start = clock.now;
  db::RetryWhileHeld(clock, [] { return db::kErrorSharingViolation; });
  const int waited = std::accumulate(clock.pauses.begin(), clock.pauses.end(), 0);
  EXPECT_EQ(waited, 1375);
  EXPECT_EQ(clock.now - start, milliseconds(1375));
  const db::RetrySchedule longer{milliseconds(100), milliseconds(100), milliseconds(1000)};
  SimulatedClock other;
  db::RetryWhileHeld(other, [] { return db::kErrorAccessDenied; }, longer);
  EXPECT_EQ(other.pauses, (std::vector<int>{100, 200, 300, 400}));
}

}  // namespace
