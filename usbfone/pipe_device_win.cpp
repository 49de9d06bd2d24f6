#include "usbfone/pipe_device_win.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "usbfone/handset_pipe.h"

namespace usbfone {
namespace {

constexpr DWORD kReadChunk = 512;

struct PipeDeviceInterface : HidDeviceInterface {
  std::string name;
};

struct PipeDeviceRecord : HidDeviceRecord {
  pipe::HostSession session;
  std::vector<uint8_t> report;
  uint8_t chunk[kReadChunk] = {};
  UniqueHandle writeEvent;
  // The handset said hello on this connection (its report lengths are in
  // caps): reports may go out. Under the record's lock.
  bool greeted = false;
  // Set by a sender that found the handset gone (or stuck): the reader
  // gives the connection up at once.
  UniqueHandle brokenEvent;
};

PipeDeviceRecord* Pipe(HidDeviceRecord* record) { return static_cast<PipeDeviceRecord*>(record); }

void ReleasePipe(PipeDeviceRecord* record) {
  if (record->readPending && record->handle) {
    // The chunk and the block are the system's until the read is over.
    CancelIo(record->handle.get());
    DWORD got = 0;
    GetOverlappedResult(record->handle.get(), &record->overlapped, &got, TRUE);
  }
  record->readPending = false;
  std::lock_guard guard(record->lock);
  record->greeted = false;
  record->handle.reset();
  record->event.reset();
  record->writeEvent.reset();
  record->brokenEvent.reset();
  record->overlapped.hEvent = nullptr;
}

int32_t CreateRecord(HidDeviceInterface*, HidDeviceRecord** record) {
  *record = new (std::nothrow) PipeDeviceRecord();
  return *record != nullptr ? 0 : -1;
}

// Reads what the pipe has (waiting up to timeoutMs) into the session: the
// byte count, 0 when nothing came in time or the worker is being stopped,
// -1 when the pipe failed or a sender found it broken. A read that timed
// out stays pending for the next call (see HidDeviceRecord::readPending).
int ReadMore(PipeDeviceRecord* record, DWORD timeoutMs) {
  const HANDLE pipe = record->handle.get();
  bool broken = false;
  if (!record->readPending) {
    record->overlapped = OVERLAPPED{};
    record->overlapped.hEvent = record->event.get();
    if (!ReadFile(pipe, record->chunk, kReadChunk, nullptr, &record->overlapped)) {
      if (GetLastError() != ERROR_IO_PENDING) return -1;
      record->readPending = true;
    }
  }
  if (record->readPending) {
    HANDLE waits[3] = {record->event.get(), record->brokenEvent.get(), record->abortEvent};
    const DWORD count = record->abortEvent != nullptr ? 3 : 2;
    const DWORD waited = WaitForMultipleObjects(count, waits, FALSE, timeoutMs);
    if (waited == WAIT_TIMEOUT && !HasOverlappedIoCompleted(&record->overlapped)) return 0;
    broken = waited == WAIT_OBJECT_0 + 1;
    // The buffer and the block stay the system's until the read is over.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_TIMEOUT) CancelIo(pipe);
    record->readPending = false;
  }
  DWORD got = 0;
  if (!GetOverlappedResult(pipe, &record->overlapped, &got, TRUE)) {
    return GetLastError() == ERROR_OPERATION_ABORTED && !broken ? 0 : -1;
  }
  record->session.Append(std::span<const uint8_t>(record->chunk, got));
  return broken ? -1 : static_cast<int>(got);
}

// The next whole message: 1 taken into record->report, 0 none in time,
// -1 the connection is done for.
int NextMessage(PipeDeviceRecord* record, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    switch (record->session.Next(record->report)) {
      case pipe::ReadStatus::Message: return 1;
      case pipe::ReadStatus::Bad: return -1;
      case pipe::ReadStatus::NeedMore: break;
    }
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return 0;
    const int got = ReadMore(record, timeoutMs - spent);
    if (got <= 0) return got;
  }
}

bool Signalled(HANDLE event) {
  return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// One connection attempt on the record, for the wait for the hello.
class RecordConnection : public pipe::Connection {
 public:
  RecordConnection(PipeDeviceInterface* device, PipeDeviceRecord* record)
      : device_(device), record_(record) {}

  bool Connect() override {
    // Busy (serving another host) or not there: not found.
    UniqueHandle handle(CreateFileA(device_->name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle) return false;
    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle write_event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle broken_event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event || !write_event || !broken_event) return false;
    std::lock_guard guard(record_->lock);
    record_->handle = std::move(handle);
    record_->event = std::move(event);
    record_->writeEvent = std::move(write_event);
    record_->brokenEvent = std::move(broken_event);
    return true;
  }

  int ReadInto(pipe::HostSession&, uint32_t timeoutMs) override {
    // ReadMore feeds the record's own session, which is the one waiting.
    const int got = ReadMore(record_, timeoutMs);
    if (got == 0 && Signalled(record_->abortEvent)) return -1;
    return got;
  }

  void Disconnect() override { ReleasePipe(record_); }

 private:
  PipeDeviceInterface* device_;
  PipeDeviceRecord* record_;
};

int32_t FindAndOpen(HidDeviceInterface* device, HidDeviceRecord* base) {
  PipeDeviceRecord* record = Pipe(base);
  ReleasePipe(record);
  // The handset's report lengths come first; without them it is no
  // handset. A handset slow to say hello keeps its connection meanwhile.
  RecordConnection connection(static_cast<PipeDeviceInterface*>(device), record);
  const std::optional<pipe::Lengths> lengths = pipe::AwaitHello(connection, record->session);
  if (!lengths) {
    ReleasePipe(record);
    return kNotFound;
  }
  std::lock_guard guard(record->lock);
  record->caps = HIDP_CAPS{};
  record->caps.InputReportByteLength = lengths->input;
  record->caps.FeatureReportByteLength = lengths->feature;
  record->greeted = true;
  return kOpened;
}

int32_t ReadReport(HidDeviceInterface*, HidDeviceRecord* base, uint8_t* buffer,
                   uint32_t capacity, uint32_t timeoutMs) {
  PipeDeviceRecord* record = Pipe(base);
  if (!record->handle) return kReadFailed;
  const int result = NextMessage(record, timeoutMs);
  if (result == 0) return 0;
  if (result < 0) {
    ReleasePipe(record);
    return kReadFailed;
  }
  const size_t length = record->caps.InputReportByteLength;
  std::copy_n(record->report.begin(), std::min<size_t>({length, capacity, record->report.size()}),
              buffer);
  return static_cast<int32_t>(length);
}

int32_t SetFeatureReport(HidDeviceInterface*, HidDeviceRecord* base, const uint8_t* buffer,
                         uint32_t length) {
  if (base == nullptr) return kNoDevice;
  PipeDeviceRecord* record = Pipe(base);
  std::lock_guard guard(record->lock);
  // Not before the hello: the handset would not take a report then, and
  // its length is not known yet.
  if (!record->handle || !record->writeEvent || !record->greeted) return kNoDevice;
  if (WaitForSingleObject(record->brokenEvent.get(), 0) == WAIT_OBJECT_0) return kNoDevice;
  std::vector<uint8_t> report(record->caps.FeatureReportByteLength, 0);
  std::copy_n(buffer, std::min<size_t>(length, report.size()), report.begin());
  const std::vector<uint8_t> message = pipe::EncodeMessage(pipe::Kind::Feature, report);
  const HANDLE pipe = record->handle.get();
  OVERLAPPED write{};
  write.hEvent = record->writeEvent.get();
  ResetEvent(write.hEvent);
  if (!WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, &write)) {
    if (GetLastError() != ERROR_IO_PENDING) {
      SetEvent(record->brokenEvent.get());
      return 0;
    }
    // A handset busy elsewhere is not gone: the write is waited for until
    // it finishes or the pipe breaks (then it finishes with an error), and
    // given up only when the library stops or no longer waits for reports.
    HANDLE waits[3] = {write.hEvent, nullptr, nullptr};
    DWORD count = 1;
    if (record->abortEvent != nullptr) waits[count++] = record->abortEvent;
    if (record->sendAbortEvent != nullptr) waits[count++] = record->sendAbortEvent;
    if (WaitForMultipleObjects(count, waits, FALSE, INFINITE) != WAIT_OBJECT_0) CancelIo(pipe);
  }
  DWORD written = 0;
  if (!GetOverlappedResult(pipe, &write, &written, TRUE) || written != message.size()) {
    // Gone, or stuck with part of a message written: either way the
    // connection cannot go on.
    SetEvent(record->brokenEvent.get());
    return 0;
  }
  return 1;
}

int32_t Close(HidDeviceInterface*, HidDeviceRecord* record) {
  ReleasePipe(Pipe(record));
  return 0;
}

int32_t Destroy(HidDeviceInterface* device, HidDeviceRecord* record) {
  delete Pipe(record);
  delete static_cast<PipeDeviceInterface*>(device);
  return 0;
}

}  // namespace

HidDeviceInterface* CreatePipeDeviceInterface(const std::string& pipeName) {
  auto* device = new (std::nothrow) PipeDeviceInterface();
  if (device == nullptr) return nullptr;
  device->ops = HidOperations{CreateRecord, RecordSetIds, FindAndOpen, RecordInputReportLength,
                              RecordOutputReportLength, RecordFeatureReportLength, ReadReport,
                              SetFeatureReport, Close, Destroy};
  device->name = pipeName;
  return device;
}

std::string VirtualHandsetPipe() {
  char value[16] = {};
  const DWORD size = GetEnvironmentVariableA(pipe::kBackendVariable, value, sizeof value);
  if (size == 0 || size >= sizeof value || std::string(value) != pipe::kBackendVirtual) return {};
  char name[pipe::kMaxPipeName + 2] = {};
  const DWORD name_size = GetEnvironmentVariableA(pipe::kPipeNameVariable, name, sizeof name);
  return pipe::PipeName(name_size > 0 && name_size < sizeof name ? name : "");
}

}  // namespace usbfone
