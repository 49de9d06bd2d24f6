// The device worker's course: find the handset, let it settle, read its
// reports until it fails, look again; on the way out, say it is gone.
// The platform (HID access, sleeping, event delivery) sits behind WorkerPort.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace usbfone {

struct DeviceIds {
  uint16_t vendor = 0;
  uint16_t product = 0;
  bool operator==(const DeviceIds&) const = default;
};

constexpr DeviceIds kDefaultIds{0x0416, 0x8201};

// Entry 0: the preferred pair when its vendor id is not 0, else the default
// pair; entry 1: always the default pair.
std::array<DeviceIds, 2> CandidateIds(uint16_t preferredVendor,
                                      uint16_t preferredProduct);

struct ReportLengths {
  uint32_t input = 0;
  uint32_t output = 0;
  uint32_t feature = 0;
};

// Timings of the worker, in milliseconds.
constexpr uint32_t kStartDelayMs = 2000;
constexpr uint32_t kPollMs = 100;
constexpr int kScanWaitPolls = 50;    // 5 s between scans
constexpr int kSettlePolls = 30;      // 3 s from open to ready
constexpr uint32_t kReadTimeoutMs = 3000;

// Flags shared between the worker and the threads that start, stop and
// nudge it; each is written by one side and polled by the other.
struct WorkerFlags {
  std::atomic<uint32_t> run{1};
  std::atomic<uint32_t> running{0};
  std::atomic<uint32_t> deviceChanged{0};
};

enum class WorkerState { Starting, Scanning, Waiting, Settling, Reading, Ending };
const char* WorkerStateName(WorkerState state);

class WorkerPort {
 public:
  virtual ~WorkerPort() = default;
  // Sleeps up to ms; may return early once the worker is asked to stop.
  virtual void Sleep(uint32_t ms) = 0;
  // Sleeps up to ms, ending early once run is cleared or, when watchChange,
  // once deviceChanged is set. This one looks at the flags every kPollMs; a
  // port whose stop and change events end a wait on their own sleeps the
  // whole span in one wait instead, so an idle worker does not wake ten
  // times a second.
  virtual void SleepWatching(const WorkerFlags& flags, uint32_t ms, bool watchChange);
  // Creates the device-access object and its record and publishes them as
  // the library's current pair; false when memory ran out (nothing made).
  virtual bool CreateDevice() = 0;
  // 0 or more: a device with these ids is open.
  virtual int32_t FindAndOpen(DeviceIds ids) = 0;
  virtual ReportLengths Lengths() = 0;
  // Reads one input report into buffer (at least the input length long)
  // waiting up to timeoutMs: its length, 0 for nothing, < 0 device failed
  // (and already closed).
  virtual int32_t ReadReport(std::span<uint8_t> buffer, uint32_t timeoutMs) = 0;
  // The report lengths of the device just opened, for the library.
  virtual void PublishLengths(const ReportLengths& lengths) = 0;
  virtual void CloseDevice() = 0;
  // Withdraws the current pair; returns once no sender uses it any more.
  virtual void WithdrawDevice() = 0;
  virtual void DestroyDevice() = 0;
  virtual void SendEvent(std::span<const uint8_t> event) = 0;
  // Every change of state, for tracing.
  virtual void Entered(WorkerState) {}
};

// The whole life of one worker thread; returns when it has ended (running
// back to 0). The start delay, scan waits and settling all end once run is
// cleared (at the latest at the next poll).
void RunDeviceWorker(WorkerFlags& flags, DeviceIds preferred, WorkerPort& port);

// A status event as the worker sends it (size 12).
std::array<uint8_t, 12> StatusEvent(uint32_t code);

}  // namespace usbfone
