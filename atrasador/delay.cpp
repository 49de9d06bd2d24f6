/*
 * Clamps the stored seconds to 0..25, then scales to milliseconds: 30 gives 25000.
 */
#include "atrasador/delay.h"

#include <algorithm>

namespace retardo {

uint32_t DelayMilliseconds(int32_t stored_seconds) {
  const int32_t seconds = std::clamp<int32_t>(stored_seconds, 0, kMaxDelaySeconds);
  return static_cast<uint32_t>(seconds) * 1000u;
}

}  // namespace retardo
