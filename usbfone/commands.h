// The payloads of the direct commands, all CmdControl frames (command 0x6E,
// header 00 00 00): a zero byte, the operation, and its argument bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace usbfone {

constexpr uint8_t kCmdControl = 0x6E;
constexpr uint8_t kOpHandsfreeOn = 0x01;
constexpr uint8_t kOpHandsfreeOff = 0x02;
constexpr uint8_t kOpBacklightOff = 0x03;
constexpr uint8_t kOpBacklightOn = 0x04;
constexpr uint8_t kOpLcdByte = 0x05;
constexpr uint8_t kOpSlcdCommand = 0x0F;
constexpr uint8_t kOpSlcdData = 0x10;
constexpr uint8_t kContrastPrefix = 0x81;
constexpr uint32_t kMaxSlcdCount = 96;

std::vector<uint8_t> HandsfreePayload(uint32_t on);
std::vector<uint8_t> BacklightPayload(uint32_t on);
// LCDContrast sends two frames: the prefix, then the level doubled.
std::vector<uint8_t> ContrastPrefixPayload();
std::vector<uint8_t> ContrastLevelPayload(int32_t level);
std::vector<uint8_t> SlcdCommandPayload(uint32_t command);
// Bytes SLCDData copies from the host's data: (K + 1) / 2, where K is the
// count's low 8 bits, at most 96.
uint32_t SlcdDataCount(uint32_t count);
uint32_t SlcdDataBytes(uint32_t count);
// `data` holds at least SlcdDataBytes(count) bytes (may be null when that is 0).
std::vector<uint8_t> SlcdDataPayload(uint32_t address, uint32_t count, const uint8_t* data);

}  // namespace usbfone
