// Waiting out another program that has a file open for a moment.
//
// Virus scanners, backups and indexers open a file for a moment, often as
// soon as it is written or closed. While they hold it, Windows refuses to
// open, read or rename over it with "access denied", "sharing violation" or
// "lock violation"; Wine answers "access denied" to a rename over a file any
// other handle has open, whatever its sharing. Such a failure is tried again
// a few times, with a longer pause each time, as SQLite's Windows layer does;
// any other failure is final at once. How long to try is fixed here; the
// file calls themselves are the caller's, and the clock is given so that
// tests can run the schedule on a simulated one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace db {

// The Windows error codes of a file held by another program (winerror.h).
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorLockViolation = 33;

// Whether a file call that failed with `code` may succeed when tried again
// after a pause.
bool FileHeldForAMoment(uint32_t code);

struct RetrySchedule {
  // The first pause, and how much longer each one after it is.
  std::chrono::milliseconds first_pause{25};
  std::chrono::milliseconds growth{25};
  // No pause ends later than this after the first try: with calls that take
  // no time, 11 tries with 1375 ms of pauses between them.
  std::chrono::milliseconds bound{1500};
};

class RetryClock {
 public:
  virtual ~RetryClock() = default;
  // A time that only goes forward.
  virtual std::chrono::milliseconds Now() = 0;
  virtual void Sleep(std::chrono::milliseconds pause) = 0;
};

// The machine's own clock and sleep.
RetryClock& SystemRetryClock();

// Runs `attempt`, which returns 0 when it succeeded or the Windows error code
// of its failure, until it succeeds, fails with a code that is not a
// passing hold, or the schedule's bound leaves no room for another pause.
// Returns the last attempt's result.
uint32_t RetryWhileHeld(RetryClock& clock, const std::function<uint32_t()>& attempt,
                        const RetrySchedule& schedule = {});

}  // namespace db
