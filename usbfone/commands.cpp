/*
 * Builds the byte payloads of the direct control commands: each starts with a zero byte and the
 * operation code, then that operation's argument bytes.
 */
#include "usbfone/commands.h"

#include <algorithm>

namespace usbfone {

std::vector<uint8_t> HandsfreePayload(uint32_t on) {
  return {0x00, on != 0 ? kOpHandsfreeOn : kOpHandsfreeOff};
}

std::vector<uint8_t> BacklightPayload(uint32_t on) {
  return {0x00, on != 0 ? kOpBacklightOn : kOpBacklightOff};
}

std::vector<uint8_t> ContrastPrefixPayload() { return {0x00, kOpLcdByte, kContrastPrefix}; }

std::vector<uint8_t> ContrastLevelPayload(int32_t level) {
  // The level is doubled and kept to its low byte: 40 gives 80, while 200 gives 400 & 0xFF = 144.
  return {0x00, kOpLcdByte, static_cast<uint8_t>(static_cast<uint32_t>(level) * 2)};
}

std::vector<uint8_t> SlcdCommandPayload(uint32_t command) {
  return {0x00, kOpSlcdCommand, static_cast<uint8_t>(command)};
}

// Only the count's low 8 bits matter, capped at 96: 300 gives 44, 200 gives 96.
uint32_t SlcdDataCount(uint32_t count) { return std::min<uint32_t>(count % 256, kMaxSlcdCount); }

// Rounds up to whole bytes: a count of 5 gives 3.
uint32_t SlcdDataBytes(uint32_t count) { return (SlcdDataCount(count) + 1) / 2; }

std::vector<uint8_t> SlcdDataPayload(uint32_t address, uint32_t count, const uint8_t* data) {
  // With null data, only the four header bytes go out, still carrying the clipped count.
  const uint32_t bytes = data != nullptr ? SlcdDataBytes(count) : 0;
  std::vector<uint8_t> payload(4 + bytes);
  payload[0] = 0x00;
  payload[1] = kOpSlcdData;
  payload[2] = static_cast<uint8_t>(address);
  payload[3] = static_cast<uint8_t>(SlcdDataCount(count));
  for (uint32_t i = 0; i < bytes; ++i) payload[4 + i] = data[i];
  return payload;
}

}  // namespace usbfone
