// Any stored bytes may reach the flag reader; it must answer or refuse,
// never misbehave, and a text it refuses must come back in the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/store_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      settings::TextFromData(std::span<const uint8_t>(data, size));
  for (char separator : {'.', ','}) {
    const std::optional<bool> flag = settings::ParseFlag(text, separator);
    if (!flag) {
      try {
        settings::FlagFromText(text, separator);
        std::abort();
      } catch (const settings::StoreError& error) {
        if (settings::InvalidBoolean(text) != error.what()) std::abort();
      }
    }
  }
  return 0;
}
