// The library's exported functions. Nothing leaves them as an exception: a
// failure inside becomes the documented "refused" result.
#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "usbfone/commands.h"
#include "usbfone/device_link_win.h"

using usbfone::HostNotifyProc;
using usbfone::Link;

namespace {

// Any exception thrown by body becomes onFailure, so nothing escapes an export.
template <typename Body>
int32_t Guarded(int32_t onFailure, Body body) {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

// payload builds the control bytes from argument; the result is SendFrame's, or 0 if building or
// sending threw.
int32_t Control(std::vector<uint8_t> (*payload)(uint32_t), uint32_t argument) {
  return Guarded(0, [&] { return Link().SendFrame(usbfone::kCmdControl, payload(argument)); });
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
  return Control(usbfone::HandsfreePayload, on);
}

int32_t WINAPI LCDSetSize(int32_t width, int32_t height) {
  return Guarded(0, [&] { return Link().SetLcdSize(width, height); });
}

int32_t WINAPI LCDBklightOn(uint32_t on) {
  return Control(usbfone::BacklightPayload, on);
}

int32_t WINAPI LCDInvert(int32_t flag) {
  // On an exception the caller gets back the flag it passed.
  return Guarded(flag, [&] { return Link().SetInverted(flag); });
}

int32_t WINAPI LCDContrast(int32_t level) {
  return Guarded(0, [&] {
    // This frame's result is not checked; the export returns the level frame's result, or 0 if
    // either step threw.
    Link().SendFrame(usbfone::kCmdControl, usbfone::ContrastPrefixPayload());
    return Link().SendFrame(usbfone::kCmdControl, usbfone::ContrastLevelPayload(level));
  });
}

// The context stays the library's: the host draws on it but never deletes
// or releases it.
HDC WINAPI LCDGetDC() {
  try {
    return Link().SurfaceDC();
  } catch (...) {
    // A failure hands out no context at all.
    return nullptr;
  }
}

void WINAPI LCDUpdateArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Any result or exception from queueing the rectangle is dropped.
  Guarded(0, [&] {
    Link().UpdateArea(x, y, width, height);
    return 0;
  });
}

int32_t WINAPI SLCDCommand(uint32_t command) {
  return Control(usbfone::SlcdCommandPayload, command);
}

int32_t WINAPI SLCDData(uint32_t address, uint32_t count, const uint8_t* data) {
  return Guarded(0, [&] {
    // A null pointer with bytes to copy is refused rather than read.
    if (usbfone::SlcdDataBytes(count) > 0 && data == nullptr) return 0;
    // SlcdDataPayload is built only after the null check, so it never reads from a null pointer
    // that has bytes to copy.
    return Link().SendFrame(usbfone::kCmdControl, usbfone::SlcdDataPayload(address, count, data));
  });
}

}  // extern "C"
