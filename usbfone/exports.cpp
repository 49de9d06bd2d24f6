// The library's exported functions. Nothing leaves them as an exception: a
// failure inside becomes the documented "refused" result.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "usbfone/device_link.h"

using usbfone::HostNotifyProc;
using usbfone::Link;

namespace {

// Operation codes that go in the second byte of a control payload; every payload built here puts 0
// in the first byte.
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

// Any exception thrown by body becomes onFailure, so nothing escapes an export.
template <typename Body>
int32_t Guarded(int32_t onFailure, Body body) {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

// Returns SendFrame's result, or 0 if it threw.
int32_t Control(std::initializer_list<uint8_t> payload) {
  return Guarded(0, [&] {
    return Link().SendFrame(kCmdControl, std::span(payload.begin(), payload.size()));
  });
}

}  // namespace

extern "C" {

int32_t WINAPI StartDeviceDetectionProc(
    HostNotifyProc notifyProc, uint32_t msgDeviceReady, uint32_t msgDeviceLost,
    uint32_t msgKeyDown, uint32_t msgKeyUp, uint32_t msgSpare5, uint32_t msgSpare6,
    uint32_t msgSpare7, uint32_t msgSpare8, uint32_t msgSpare9, uint32_t vendorId,
    uint32_t productId) {
  // The result is discarded: the export returns 1 whether Start finished or threw.
  Guarded(1, [&] {
    usbfone::MessageNumbers messages;
    messages.deviceReady = msgDeviceReady;
    messages.deviceLost = msgDeviceLost;
    messages.keyDown = msgKeyDown;
    messages.keyUp = msgKeyUp;
    messages.spare[0] = msgSpare5;
    messages.spare[1] = msgSpare6;
    messages.spare[2] = msgSpare7;
    messages.spare[3] = msgSpare8;
    messages.spare[4] = msgSpare9;
    Link().Start(notifyProc, messages, vendorId, productId);
    return 1;
  });
  return 1;
}

int32_t WINAPI CloseDevice() {
  // As with start, 1 is returned even when Close threw.
  Guarded(1, [] {
    Link().Close();
    return 1;
  });
  return 1;
}

// Both parameters are ignored; the call only passes the change on to the link.
void WINAPI HandleUsbDeviceChange(uint32_t, uint32_t) {
  Guarded(0, [] {
    Link().DeviceChanged();
    return 0;
  });
}

int32_t WINAPI SetHandfree(uint32_t on) {
  return Control({0x00, on != 0 ? kOpHandsfreeOn : kOpHandsfreeOff});
}

int32_t WINAPI LCDSetSize(int32_t width, int32_t height) {
  return Guarded(0, [&] { return Link().SetLcdSize(width, height); });
}

int32_t WINAPI LCDBklightOn(uint32_t on) {
  return Control({0x00, on != 0 ? kOpBacklightOn : kOpBacklightOff});
}

int32_t WINAPI LCDInvert(int32_t flag) {
  // On an exception the caller gets back the flag it passed.
  return Guarded(flag, [&] { return Link().SetInverted(flag); });
}

int32_t WINAPI LCDContrast(int32_t level) {
  // The prefix frame's result is dropped; only the level frame's result is returned.
  Control({0x00, kOpLcdByte, kContrastPrefix});
  // The doubled level keeps its low 8 bits: 10 sends 20, while 200 gives 400, which sends 144.
  return Control({0x00, kOpLcdByte, static_cast<uint8_t>(static_cast<uint32_t>(level) * 2)});
}

// The drawing surface comes with the display transfer; until then there is
// none to hand out.
HDC WINAPI LCDGetDC() { return nullptr; }

// Accepts the rectangle and does nothing with it.
void WINAPI LCDUpdateArea(int32_t, int32_t, int32_t, int32_t) {}

int32_t WINAPI SLCDCommand(uint32_t command) {
  return Control({0x00, kOpSlcdCommand, static_cast<uint8_t>(command)});
}

int32_t WINAPI SLCDData(uint32_t address, uint32_t count,
                                              const uint8_t* data) {
  return Guarded(0, [&] {
    // The count is taken mod 256 and then capped: 300 gives 44 (22 bytes), 200 gives 96 (48
    // bytes), 5 gives 5 (3 bytes), 256 gives 0 (no bytes).
    const uint32_t k = std::min<uint32_t>(count % 256, kMaxSlcdCount);
    const uint32_t bytes = (k + 1) / 2;
    // A null pointer with bytes to copy is refused rather than read.
    if (bytes > 0 && data == nullptr) return 0;
    // The header carries the address's low byte and the reduced count, followed by (k + 1) / 2
    // data bytes.
    std::vector<uint8_t> payload{0x00, kOpSlcdData, static_cast<uint8_t>(address), static_cast<uint8_t>(k)};
    payload.insert(payload.end(), data, data + bytes);
    return Link().SendFrame(kCmdControl, payload);
  });
}

}  // extern "C"
