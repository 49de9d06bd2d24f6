// Any bytes a handset (or a damaged transfer) produces may reach the event
// handler; it must never read outside the event, and what it tells the host
// must stay consistent: a key-up always names the key last reported down by
// a matrix report, and never comes without one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "usbfone/events.h"

namespace {

constexpr uint32_t kReady = 1, kLost = 2, kDown = 3, kUp = 4;

class Checker : public usbfone::EventOutput {
 public:
  const usbfone::EventHandler* handler = nullptr;
  uint32_t held = 0;  // the matrix key the host believes is down
  void Notify(uint32_t message, uint32_t param1, uint32_t param2) override {
    if (param2 != 0) std::abort();
    if (message == kUp) {
      if (held == 0 || param1 != held || handler->lastKey() != 0) std::abort();
      held = 0;
    } else if (message == kDown) {
      if (param1 == 0) std::abort();
      if (handler->lastKey() != 0) held = handler->lastKey();
    } else if (message != kReady && message != kLost) {
      std::abort();
    }
  }
  void ShowFatalBox() override {}
  void SetChunkSize(uint32_t size) override {
    if (size == 0) std::abort();
  }
};

}  // namespace

// The input is a series of events, each preceded by its length byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Checker checker;
  usbfone::EventHandler handler(checker);
  checker.handler = &handler;
  usbfone::MessageNumbers messages;
  messages.deviceReady = kReady;
  messages.deviceLost = kLost;
  messages.keyDown = kDown;
  messages.keyUp = kUp;
  handler.SetMessages(messages);
  std::span<const uint8_t> rest(data, size);
  while (!rest.empty()) {
    const size_t length = std::min<size_t>(rest[0], rest.size() - 1);
    const auto event = rest.subspan(1, length);
    const uint32_t feature = length > 0 ? event[0] : 0;
    handler.Handle(event, feature);
    rest = rest.subspan(1 + length);
  }
  return 0;
}
