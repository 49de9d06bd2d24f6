// The launcher's delay, from the stored number of seconds to a timer interval.
#pragma once

#include <cstdint>

namespace retardo {

// The settings window offers 0 to 25 seconds; anything else in the store
// (written by hand) is taken as the nearest end of that range rather than as
// a wait of days, which a negative number would otherwise become.
inline constexpr int32_t kMaxDelaySeconds = 25;

uint32_t DelayMilliseconds(int32_t stored_seconds);

}  // namespace retardo
