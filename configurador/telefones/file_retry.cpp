#include "configurador/telefones/file_retry.h"

#include <thread>

namespace db {

bool FileHeldForAMoment(uint32_t code) {
  return code == kErrorAccessDenied || code == kErrorSharingViolation ||
         code == kErrorLockViolation;
}

namespace {

class SteadyClock : public RetryClock {
 public:
  std::chrono::milliseconds Now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  void Sleep(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

RetryClock& SystemRetryClock() {
  static SteadyClock clock;
  return clock;
}

uint32_t RetryWhileHeld(RetryClock& clock, const std::function<uint32_t()>& attempt,
                        const RetrySchedule& schedule) {
  const std::chrono::milliseconds start = clock.Now();
  std::chrono::milliseconds pause = schedule.first_pause;
  for (;;) {
    const uint32_t code = attempt();
    if (code == 0 || !FileHeldForAMoment(code)) return code;
    // The time the tries themselves took counts against the bound too: a
    // slow volume gets fewer tries, not a longer wait.
    if (clock.Now() - start + pause > schedule.bound) return code;
    clock.Sleep(pause);
    pause += schedule.growth;
  }
}

}  // namespace db
