// Access to one HID device: found by vendor and product id through the
// device-setup services, opened for overlapped reads, read with a time-out,
// written with feature reports. The interface is only a table of operations;
// the per-device state lives in a HidDeviceRecord.
#pragma once

#include <windows.h>
// The HID headers need NTSTATUS, which windows.h leaves out.
#include <winternl.h>
// MinGW's HID header declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <cstdint>
#include <memory>

#include "usbfone/handle_win.h"

namespace usbfone {

// Results of FindAndOpen.
constexpr int32_t kOpened = 0;
constexpr int32_t kNotFound = -1;
constexpr int32_t kNoPreparsedData = -2;
constexpr int32_t kOverlappedOpenFailed = -3;
constexpr int32_t kNoEvent = -4;
// Results of ReadReport on failure (the device was closed).
constexpr int32_t kReadFailed = -2;
constexpr int32_t kReadAccessDenied = -3;
// SetFeatureReport without a record or without an open device.
constexpr int32_t kNoDevice = -1;

struct HidDeviceRecord {
  HidDeviceRecord() { overlapped.hEvent = nullptr; }
  HidDeviceRecord(const HidDeviceRecord&) = delete;
  HidDeviceRecord& operator=(const HidDeviceRecord&) = delete;

  // Held around every use of handle by other threads (feature reports) and
  // around every release of handle, so that a send never meets a closed one.
  CriticalSection lock;
  UniqueHandle handle;  // overlapped; invalid while closed
  uint32_t vendorId = 0;
  uint32_t productId = 0;
  GUID classId{};
  HIDP_CAPS caps{};
  UniqueHandle event;  // manual reset, the overlapped block's event
  OVERLAPPED overlapped{};
  // A read that timed out is left pending for the next ReadReport rather
  // than cancelled and started again (each costs calls into the system, and
  // under Wine wake-ups of the worker); the block and the buffer it reads
  // into stay the system's until it is over. Only the worker reads.
  bool readPending = false;
  std::unique_ptr<uint8_t[]> input;  // the input report length long, while open
  // Not owned: when signalled, a waiting read gives up at once.
  HANDLE abortEvent = nullptr;
  // Not owned: when signalled, a feature report still being written is
  // given up (the library no longer waits for reports: it is closing).
  HANDLE sendAbortEvent = nullptr;
};

struct HidDeviceInterface;

// The operations, in the order of their slots; six slots the library never
// uses (open a given path, test for an open handle, write an output report,
// flush input, serial number, enumerate) are left out.
struct HidOperations {
  int32_t (*CreateRecord)(HidDeviceInterface*, HidDeviceRecord** record);
  int32_t (*SetIds)(HidDeviceInterface*, HidDeviceRecord*, uint32_t vendorId,
                    uint32_t productId);
  int32_t (*FindAndOpen)(HidDeviceInterface*, HidDeviceRecord*);
  int32_t (*InputReportLength)(HidDeviceInterface*, HidDeviceRecord*);
  int32_t (*OutputReportLength)(HidDeviceInterface*, HidDeviceRecord*);
  int32_t (*FeatureReportLength)(HidDeviceInterface*, HidDeviceRecord*);
  // Reads one input report into buffer (capacity bytes; at most the input
  // report length is read): the input length, 0 nothing arrived, -2/-3 the
  // device failed and was closed.
  int32_t (*ReadReport)(HidDeviceInterface*, HidDeviceRecord*, uint8_t* buffer,
                        uint32_t capacity, uint32_t timeoutMs);
  // Sends length bytes as one feature report of the device's feature length
  // (zero-padded when shorter): 1 sent, 0 refused, -1 no open device.
  int32_t (*SetFeatureReport)(HidDeviceInterface*, HidDeviceRecord*,
                              const uint8_t* buffer, uint32_t length);
  int32_t (*Close)(HidDeviceInterface*, HidDeviceRecord*);
  // Frees the record (may be null) and the interface itself.
  int32_t (*Destroy)(HidDeviceInterface*, HidDeviceRecord*);
};

struct HidDeviceInterface {
  HidOperations ops;
};

// A new interface, or null when memory ran out.
HidDeviceInterface* CreateHidDeviceInterface();

// Operations every kind of device record answers alike: the ids to look
// for, and the report lengths of the open device's capabilities.
int32_t RecordSetIds(HidDeviceInterface*, HidDeviceRecord* record, uint32_t vendorId,
                     uint32_t productId);
int32_t RecordInputReportLength(HidDeviceInterface*, HidDeviceRecord* record);
int32_t RecordOutputReportLength(HidDeviceInterface*, HidDeviceRecord* record);
int32_t RecordFeatureReportLength(HidDeviceInterface*, HidDeviceRecord* record);

}  // namespace usbfone
