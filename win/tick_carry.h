// A 64-bit millisecond count made from a 32-bit one that wraps every 49.7
// days: the high half counts the wraps seen. Shared by every thread; the
// count never goes back. A wrap is seen by the first reading after it, so
// only a gap of more than one whole wrap between two readings is counted
// short.
#pragma once

#include <atomic>
#include <cstdint>

namespace win {

// `last` holds the last 64-bit count handed out (wraps in the high half, the
// 32-bit count in the low half); `read32` reads the 32-bit count. The last
// count is loaded before the clock is read, so a count another thread
// stored is never newer than this thread's reading, and a smaller reading
// can only mean a wrap.
template <typename Read32>
uint64_t CarryTickCount(std::atomic<uint64_t>& last, Read32 read32) {
  uint64_t seen = last.load();
  for (;;) {
    const uint32_t now = read32();
    uint64_t next = (seen & 0xFFFFFFFF00000000ull) | now;
    if (now < static_cast<uint32_t>(seen)) next += 0x100000000ull;
    if (next == seen || last.compare_exchange_weak(seen, next)) return next;
    // Another thread stored a count meanwhile: `seen` now holds it.
  }
}

}  // namespace win
