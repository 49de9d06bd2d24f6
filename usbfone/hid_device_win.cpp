#include "usbfone/hid_device_win.h"

#include <setupapi.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace usbfone {
namespace {

// Owner of a device-setup interface set.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  ~DeviceInfoSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// Owner of a device's preparsed data.
class PreparsedData {
 public:
  PreparsedData() = default;
  PreparsedData(const PreparsedData&) = delete;
  PreparsedData& operator=(const PreparsedData&) = delete;
  ~PreparsedData() {
    if (data_ != nullptr) HidD_FreePreparsedData(data_);
  }
  PHIDP_PREPARSED_DATA* out() { return &data_; }
  PHIDP_PREPARSED_DATA get() const { return data_; }

 private:
  PHIDP_PREPARSED_DATA data_ = nullptr;
};

UniqueHandle OpenDevice(const char* path, DWORD flags) {
  return UniqueHandle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
}

// Cancels the pending read and waits until the system has let go of the
// buffer and the overlapped block; only then may either be reused.
void CancelRead(HidDeviceRecord* record) {
  CancelIo(record->handle.get());
  DWORD transferred = 0;
  GetOverlappedResult(record->handle.get(), &record->overlapped, &transferred, TRUE);
  record->readPending = false;
}

// Releases the handle and the event (a read still pending is cancelled
// first); the record's lock keeps a feature report from using the handle
// while it goes.
void ReleaseDevice(HidDeviceRecord* record) {
  if (record->readPending && record->handle) CancelRead(record);
  record->readPending = false;
  std::lock_guard guard(record->lock);
  record->handle.reset();
  record->event.reset();
  record->overlapped.hEvent = nullptr;
}

int32_t CreateRecord(HidDeviceInterface*, HidDeviceRecord** record) {
  *record = new (std::nothrow) HidDeviceRecord();
  return *record != nullptr ? 0 : -1;
}

// Whether the device at path has the record's ids; when it has, the
// record's capabilities are filled in. kNoPreparsedData stops the search.
int32_t CheckCandidate(HidDeviceRecord* record, const char* path, bool* match) {
  *match = false;
  UniqueHandle probe = OpenDevice(path, 0);
  if (!probe) return kNotFound;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof(attributes);
  if (!HidD_GetAttributes(probe.get(), &attributes) ||
      attributes.VendorID != record->vendorId ||
      attributes.ProductID != record->productId) {
    return kNotFound;
  }
  *match = true;
  PreparsedData preparsed;
  if (!HidD_GetPreparsedData(probe.get(), preparsed.out())) return kNoPreparsedData;
  record->caps = HIDP_CAPS{};
  HidP_GetCaps(preparsed.get(), &record->caps);
  return kOpened;
}

// Whether the worker is being stopped (the record's abort event is set).
bool Aborted(const HidDeviceRecord* record) {
  return record->abortEvent != nullptr &&
         WaitForSingleObject(record->abortEvent, 0) == WAIT_OBJECT_0;
}

int32_t OpenForReading(HidDeviceRecord* record, const char* path) {
  // The device needs a moment between the probe's close and the real open;
  // a stop meanwhile ends the wait and the open is not made.
  if (record->abortEvent != nullptr) {
    if (WaitForSingleObject(record->abortEvent, 100) == WAIT_OBJECT_0) return kNotFound;
  } else {
    Sleep(100);
  }
  UniqueHandle handle = OpenDevice(path, FILE_FLAG_OVERLAPPED);
  if (!handle) return kOverlappedOpenFailed;
  UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  record->input.reset(new (std::nothrow) uint8_t[record->caps.InputReportByteLength + 1u]);
  std::lock_guard guard(record->lock);
  record->handle = std::move(handle);
  if (!event || !record->input) return kNoEvent;
  record->event = std::move(event);
  record->overlapped = OVERLAPPED{};
  record->overlapped.hEvent = record->event.get();
  return kOpened;
}

int32_t FindAndOpen(HidDeviceInterface*, HidDeviceRecord* record) {
  int32_t result = kNotFound;
  HidD_GetHidGuid(&record->classId);
  DeviceInfoSet set(SetupDiGetClassDevsA(&record->classId, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid()) return kNotFound;
  bool stop = false;
  for (DWORD index = 0; !stop; ++index) {
    // Asked to stop: no further device is probed.
    if (Aborted(record)) {
      result = kNotFound;
      break;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &record->classId, index,
                                     &data)) {
      break;
    }
    DWORD size = 0;
    if (SetupDiGetDeviceInterfaceDetailA(set.get(), &data, nullptr, 0, &size,
                                         nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
      continue;
    }
    // One byte more than asked for, so the path always ends in a zero. A size
    // of 4 GB cannot be had (and one more byte would wrap to an empty buffer
    // in a 32-bit program).
    std::unique_ptr<uint8_t[]> storage(
        size < MAXDWORD ? new (std::nothrow) uint8_t[size_t{size} + 1] : nullptr);
    if (storage) storage[size] = 0;
    if (!storage) {
      MessageBoxA(nullptr, "memory allocation failed", "hid", MB_OK);
      continue;
    }
    std::fill_n(storage.get(), sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set.get(), &data, detail, size, nullptr,
                                          nullptr)) {
      continue;
    }
    bool match = false;
    result = CheckCandidate(record, detail->DevicePath, &match);
    if (!match) {
      result = kNotFound;
      continue;
    }
    if (result == kOpened) result = OpenForReading(record, detail->DevicePath);
    stop = true;
  }
  if (result != kOpened) ReleaseDevice(record);
  return result;
}

// The report a finished read brought: copied to the caller (no more than
// capacity bytes; what the device sent short stays as the caller left it).
int32_t TakeReport(HidDeviceRecord* record, uint8_t* buffer, uint32_t capacity) {
  DWORD transferred = 0;
  GetOverlappedResult(record->handle.get(), &record->overlapped, &transferred, FALSE);
  std::copy_n(record->input.get(), std::min<DWORD>({transferred, capacity,
                                                    record->caps.InputReportByteLength}),
              buffer);
  return record->caps.InputReportByteLength;
}

int32_t ReadReport(HidDeviceInterface*, HidDeviceRecord* record, uint8_t* buffer,
                   uint32_t capacity, uint32_t timeoutMs) {
  if (!record->handle || !record->event || !record->input) return kReadFailed;
  DWORD error = ERROR_IO_PENDING;
  if (!record->readPending) {
    record->overlapped.Offset = 0;
    record->overlapped.OffsetHigh = 0;
    if (ReadFile(record->handle.get(), record->input.get(), record->caps.InputReportByteLength,
                 nullptr, &record->overlapped)) {
      return TakeReport(record, buffer, capacity);
    }
    error = GetLastError();
    record->readPending = error == ERROR_IO_PENDING;
  }
  if (record->readPending) {
    const HANDLE waits[2] = {record->event.get(), record->abortEvent};
    const DWORD count = record->abortEvent != nullptr ? 2 : 1;
    const DWORD waited = WaitForMultipleObjects(count, waits, FALSE, timeoutMs);
    DWORD transferred = 0;
    if (GetOverlappedResult(record->handle.get(), &record->overlapped, &transferred, FALSE)) {
      record->readPending = false;
      return TakeReport(record, buffer, capacity);
    }
    error = GetLastError();
    if (error == ERROR_IO_INCOMPLETE) {
      // Nothing yet: after the time-out the read goes on into the next
      // call; asked to stop (or a failed wait), it is cancelled.
      if (waited != WAIT_TIMEOUT) CancelRead(record);
      return 0;
    }
    record->readPending = false;
  }
  if (error == ERROR_HANDLE_EOF) return 0;
  CancelIo(record->handle.get());
  ReleaseDevice(record);
  return error == ERROR_ACCESS_DENIED ? kReadAccessDenied : kReadFailed;
}

int32_t SetFeatureReport(HidDeviceInterface*, HidDeviceRecord* record,
                         const uint8_t* buffer, uint32_t length) {
  if (record == nullptr) return kNoDevice;
  std::lock_guard guard(record->lock);
  if (!record->handle) return kNoDevice;
  // The device takes exactly its feature report length; a shorter buffer is
  // padded with zeros rather than read past its end.
  std::vector<uint8_t> report(record->caps.FeatureReportByteLength, 0);
  std::copy_n(buffer, std::min<size_t>(length, report.size()), report.begin());
  return HidD_SetFeature(record->handle.get(), report.data(),
                         static_cast<ULONG>(report.size()))
             ? 1
             : 0;
}

int32_t Close(HidDeviceInterface*, HidDeviceRecord* record) {
  ReleaseDevice(record);
  return 0;
}

int32_t Destroy(HidDeviceInterface* device, HidDeviceRecord* record) {
  delete record;
  delete device;
  return 0;
}

}  // namespace

int32_t RecordSetIds(HidDeviceInterface*, HidDeviceRecord* record, uint32_t vendorId,
                     uint32_t productId) {
  record->vendorId = vendorId;
  record->productId = productId;
  return 0;
}
int32_t RecordInputReportLength(HidDeviceInterface*, HidDeviceRecord* record) {
  return record->caps.InputReportByteLength;
}
int32_t RecordOutputReportLength(HidDeviceInterface*, HidDeviceRecord* record) {
  return record->caps.OutputReportByteLength;
}
int32_t RecordFeatureReportLength(HidDeviceInterface*, HidDeviceRecord* record) {
  return record->caps.FeatureReportByteLength;
}

HidDeviceInterface* CreateHidDeviceInterface() {
  return new (std::nothrow) HidDeviceInterface{HidOperations{
      CreateRecord, RecordSetIds, FindAndOpen, RecordInputReportLength,
      RecordOutputReportLength, RecordFeatureReportLength, ReadReport, SetFeatureReport, Close,
      Destroy}};
}

}  // namespace usbfone
