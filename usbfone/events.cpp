#include "usbfone/events.h"

#include <bit>

namespace usbfone {

uint32_t ReadU32(std::span<const uint8_t> bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
         uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

void WriteU32(std::span<uint8_t> bytes, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t MatrixKeyCode(uint8_t col, uint8_t row) {
  if ((col & 0xF0) == 0xF0) return row;
  return 5u * static_cast<uint32_t>(std::countr_zero(row)) +
         static_cast<uint32_t>(std::countr_zero(col)) + 1u;
}

void EventHandler::Handle(std::span<const uint8_t> event,
                          uint32_t featureReportLength) {
  if (event.size() < kEventHeaderSize) return;
  const uint32_t kind = ReadU32(event);
  const auto rest = event.subspan(kEventHeaderSize);
  if (kind == kEventStatus) {
    if (rest.size() >= 4) OnStatus(ReadU32(rest), featureReportLength);
  } else if (kind == kEventInput) {
    OnInputReport(rest);
  }
}

void EventHandler::OnStatus(uint32_t code, uint32_t featureReportLength) {
  switch (code) {
    case StatusFatal:
      output_.ShowFatalBox();
      break;
    case StatusDeviceLost:
      output_.Notify(messages_.deviceLost, 0, 0);
      break;
    case StatusDeviceReady:
      // Two bytes of each feature report are not stream bytes (report id and
      // the one the handset keeps for itself); a device reporting fewer than
      // three bytes would leave no room at all, and a chunk of 0 (or, worse,
      // the unsigned wrap of a negative size) would never drain the ring, so
      // one byte per report is the least it gets.
      output_.SetChunkSize(featureReportLength > 3 ? featureReportLength - 2 : 1);
      output_.Notify(messages_.deviceReady, 0, 0);
      break;
    default:
      break;
  }
}

void EventHandler::OnInputReport(std::span<const uint8_t> report) {
  if (report.size() <= kReportTypeByte) return;
  switch (report[kReportTypeByte]) {
    case kKeyMatrixReport: {
      const uint8_t col = report.size() > 3 ? report[3] : 0;
      const uint8_t row = report.size() > 4 ? report[4] : 0;
      if (col == 0 || row == 0) {
        Release();
        return;
      }
      last_key_ = MatrixKeyCode(col, row);
      output_.Notify(messages_.keyDown, last_key_, 0);
      return;
    }
    case kKeyCodeReport: {
      const uint8_t code = report.size() > 6 ? report[6] : 0;
      if (code != 0) {
        output_.Notify(messages_.keyDown, code, 0);
      } else {
        Release();
      }
      return;
    }
    default:
      return;
  }
}

void EventHandler::Release() {
  if (last_key_ == 0) return;
  const uint32_t released = last_key_;
  last_key_ = 0;
  output_.Notify(messages_.keyUp, released, 0);
}

}  // namespace usbfone
