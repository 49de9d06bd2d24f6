/*
 * Runs the device worker as a state machine that turns each state's handler into the next state,
 * reporting every entry through WorkerPort::Entered. Start waits, picks the candidate ids and
 * creates the device object. Scan tries each candidate in turn, and Wait pauses between scans.
 * Settle publishes the report lengths, waits and sizes the event buffer. Read forwards each input
 * report as an event until a read fails, then goes back to scanning. All platform work goes
 * through WorkerPort; the worker polls the shared run and deviceChanged flags and keeps running at
 * 1 for as long as Run lasts.
 */
#include "usbfone/device_worker.h"

#include <algorithm>

#include "usbfone/events.h"

namespace usbfone {

// A vendor of 0 means no preference, so (0, 0x1234) gives the default pair in both entries and
// Scan tries that pair twice.
std::array<DeviceIds, 2> CandidateIds(uint16_t preferredVendor,
                                      uint16_t preferredProduct) {
  const DeviceIds first =
      preferredVendor != 0 ? DeviceIds{preferredVendor, preferredProduct}
                           : kDefaultIds;
  return {first, kDefaultIds};
}

const char* WorkerStateName(WorkerState state) {
  switch (state) {
    case WorkerState::Starting: return "Starting";
    case WorkerState::Scanning: return "Scanning";
    case WorkerState::Waiting: return "Waiting";
    case WorkerState::Settling: return "Settling";
    case WorkerState::Reading: return "Reading";
    case WorkerState::Ending: return "Ending";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

// Bytes 0–3 hold the kind and 4–7 the code, little-endian; bytes 8–11 stay zero.
std::array<uint8_t, 12> StatusEvent(uint32_t code) {
  std::array<uint8_t, 12> event{};
  WriteU32(event, kEventStatus);
  WriteU32(std::span(event).subspan(4), code);
  return event;
}

void WorkerPort::SleepWatching(const WorkerFlags& flags, uint32_t ms, bool watchChange) {
  // The flags are checked before each poll, so a stop or change is seen within kPollMs; a span
  // that is not a multiple of kPollMs rounds up, so 150 ms sleeps twice, 200 ms in all.
  for (uint32_t slept = 0; slept < ms; slept += kPollMs) {
    if (flags.run.load() == 0 || (watchChange && flags.deviceChanged.load() != 0)) return;
    Sleep(kPollMs);
  }
}

namespace {

class Worker {
 public:
  Worker(WorkerFlags& flags, DeviceIds preferred, WorkerPort& port)
      : flags_(flags), preferred_(preferred), port_(port) {}

  void Run() {
    flags_.running = 1;
    // Ending has no handler: the loop leaves on it, and End then runs exactly once.
    WorkerState state = Enter(WorkerState::Starting);
    while (state != WorkerState::Ending) {
      switch (state) {
        case WorkerState::Starting: state = Start(); break;
        case WorkerState::Scanning: state = Scan(); break;
        case WorkerState::Waiting: state = Wait(); break;
        case WorkerState::Settling: state = Settle(); break;
        case WorkerState::Reading: state = Read(); break;
        case WorkerState::Ending: break;
      }
      Enter(state);
    }
    End();
    flags_.running = 0;
  }

 private:
  WorkerState Enter(WorkerState state) {
    port_.Entered(state);
    return state;
  }
  bool Stopping() const { return flags_.run.load() == 0; }
  void SendStatus(uint32_t code) { port_.SendEvent(StatusEvent(code)); }

  WorkerState Start() {
    port_.Sleep(kStartDelayMs);
    candidates_ = CandidateIds(preferred_.vendor, preferred_.product);
    // have_device_ stays false on failure, so End neither withdraws nor destroys anything.
    if (!port_.CreateDevice()) {
      SendStatus(StatusFatal);
      return WorkerState::Ending;
    }
    have_device_ = true;
    return WorkerState::Scanning;
  }

  WorkerState Scan() {
    for (const DeviceIds& ids : candidates_) {
      // Candidates are tried in order, and the first that opens wins.
      if (Stopping()) return WorkerState::Ending;
      if (port_.FindAndOpen(ids) >= 0) return WorkerState::Settling;
    }
    return WorkerState::Waiting;
  }

  WorkerState Wait() {
    port_.SleepWatching(flags_, kScanWaitPolls * kPollMs, true);
    // Cleared after every wait, whichever way it ended, so a change that arrived during the scan
    // ends this wait at once and is then consumed.
    flags_.deviceChanged = 0;
    return WorkerState::Scanning;
  }

  WorkerState Settle() {
    if (Stopping()) return WorkerState::Ending;
    lengths_ = port_.Lengths();
    // Lengths are published before the settle pause, and that pause ignores deviceChanged.
    port_.PublishLengths(lengths_);
    port_.SleepWatching(flags_, kSettlePolls * kPollMs, false);
    if (Stopping()) return WorkerState::Ending;
    // The report area is sized from the device, never smaller than the
    // event's usual 60 bytes.
    event_.assign(kEventHeaderSize + std::max<size_t>(kMinReportArea, lengths_.input), 0);
    // An input length of 64 gives 4 + 64 = 68 bytes; a length of 8 still gives 4 + 60 = 64.
    WriteU32(event_, kEventInput);
    SendStatus(StatusDeviceReady);
    return WorkerState::Reading;
  }

  WorkerState Read() {
    while (!Stopping()) {
      const auto area = std::span(event_).subspan(kEventHeaderSize);
      // A short transfer leaves no bytes of the previous report behind.
      std::fill(area.begin(), area.end(), 0);
      // A 0 result, nothing within the timeout, loops again, so a stop is seen within
      // kReadTimeoutMs.
      const int32_t result = port_.ReadReport(area, kReadTimeoutMs);
      if (result > 0) {
        // A length above the area is clamped: a reported 100 with a 64-byte area sends 4 + 64
        // bytes.
        const size_t size = std::min<size_t>(static_cast<size_t>(result), area.size());
        port_.SendEvent(std::span(event_).first(kEventHeaderSize + size));
      } else if (result < 0) {
        port_.CloseDevice();
        SendStatus(StatusDeviceLost);
        // Scanning reuses the candidates chosen in Start.
        return WorkerState::Scanning;
      }
    }
    return WorkerState::Ending;
  }

  void End() {
    if (!have_device_) return;
    // The pair is withdrawn before the device is destroyed, so no sender still holds it;
    // DeviceLost is sent even when no device was open.
    port_.WithdrawDevice();
    SendStatus(StatusDeviceLost);
    port_.CloseDevice();
    port_.DestroyDevice();
  }

  WorkerFlags& flags_;
  const DeviceIds preferred_;
  WorkerPort& port_;
  std::array<DeviceIds, 2> candidates_{};
  ReportLengths lengths_;
  std::vector<uint8_t> event_;
  bool have_device_ = false;
};

}  // namespace

void RunDeviceWorker(WorkerFlags& flags, DeviceIds preferred, WorkerPort& port) {
  Worker(flags, preferred, port).Run();
}

}  // namespace usbfone
