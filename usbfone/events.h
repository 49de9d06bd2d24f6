// What the device worker hands to the library's event handler, and how the
// handset's input reports turn into key notifications for the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace usbfone {

// First 32-bit field of every event.
enum EventKind : uint32_t { kEventStatus = 0, kEventInput = 1 };

// Second 32-bit field of a status event.
enum StatusCode : uint32_t {
  StatusFatal = 0,
  StatusDeviceLost = 1,
  StatusDeviceReady = 2,
};

// An event is the kind followed by either the status code or the input report
// exactly as read (report id in its byte 0). A status event is passed with a
// size of 12; an input event with the report length + 4. The report area is at
// least 60 bytes and grows with the device's input report length, so a long
// report is never cut or written past its buffer.
constexpr size_t kEventHeaderSize = 4;
constexpr size_t kStatusEventSize = 12;
constexpr size_t kMinReportArea = 60;

// Report bytes of the handset's key reports (byte 0 is the report id).
constexpr size_t kReportTypeByte = 2;
constexpr uint8_t kKeyMatrixReport = 0xA3;
constexpr uint8_t kKeyCodeReport = 0xA1;

// The message numbers the host gave at start; the spare ones are only kept.
struct MessageNumbers {
  uint32_t deviceReady = 0;
  uint32_t deviceLost = 0;
  uint32_t keyDown = 0;
  uint32_t keyUp = 0;
  uint32_t spare[5] = {};
};

// Code of the key in a matrix report: the lowest set bit of row picks a row of
// five codes and the lowest set bit of col the place in it, from 1 upward;
// when the upper four bits of col are all set the code is row itself.
// col and row must both be non-zero (zero means "released").
uint32_t MatrixKeyCode(uint8_t col, uint8_t row);

// What the event handler asks of the platform.
class EventOutput {
 public:
  virtual ~EventOutput() = default;
  // Calls the host's callback, or nothing when the host gave none.
  virtual void Notify(uint32_t message, uint32_t param1, uint32_t param2) = 0;
  // The fatal set-up failure's message box; returns when it was closed.
  virtual void ShowFatalBox() = 0;
  // Sets the transmit chunk size for the device that just became ready.
  virtual void SetChunkSize(uint32_t size) = 0;
};

// The decoding state of one library: the message numbers and the code of the
// key last reported pressed by a matrix report. Used on the device worker's
// thread only, one event at a time.
class EventHandler {
 public:
  explicit EventHandler(EventOutput& output) : output_(output) {}
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;

  void SetMessages(const MessageNumbers& messages) { messages_ = messages; }
  const MessageNumbers& messages() const { return messages_; }
  uint32_t lastKey() const { return last_key_; }

  // One event as the worker built it: any bytes are safe, whatever the size.
  // featureReportLength is that of the open device (for the chunk size).
  void Handle(std::span<const uint8_t> event, uint32_t featureReportLength);

  void OnStatus(uint32_t code, uint32_t featureReportLength);
  void OnInputReport(std::span<const uint8_t> report);

 private:
  void Release();

  EventOutput& output_;
  MessageNumbers messages_;
  uint32_t last_key_ = 0;
};

// Little-endian 32-bit value at the start of bytes (which must hold four).
uint32_t ReadU32(std::span<const uint8_t> bytes);
void WriteU32(std::span<uint8_t> bytes, uint32_t value);

}  // namespace usbfone
