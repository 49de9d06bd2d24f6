#include "usbfone/device_link.h"

#include <cstring>
#include <mutex>
#include <new>

namespace usbfone {
namespace {

// Each stop waits this long for the worker to end.
constexpr DWORD kStopWaitMs = 6000;

constexpr DWORD kStopPollMs = 100;

void SleepMs(uint32_t ms) { Sleep(ms); }

// Closes a message box (a window of the dialog class) as its OK button would.
BOOL CALLBACK AnswerMessageBox(HWND window, LPARAM) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32770") == 0) PostMessageA(window, WM_COMMAND, IDOK, 0);
  return TRUE;
}

// The worker's view of the platform: the device-access interface and its
// record (owned by this port, that is by the worker thread, from creation to
// destruction), the stop event and the library's event path.
class WinWorkerPort : public WorkerPort {
 public:
  WinWorkerPort(DeviceLink& link, WorkerControl& control)
      : link_(link), control_(control) {}
  WinWorkerPort(const WinWorkerPort&) = delete;
  WinWorkerPort& operator=(const WinWorkerPort&) = delete;
  ~WinWorkerPort() override {
    // Only reached with a pair left when the worker's course was broken off.
    if (device_ != nullptr) {
      WithdrawDevice();
      CloseDevice();
      DestroyDevice();
    }
  }

  void Sleep(uint32_t ms) override {
    WaitForSingleObject(control_.stopEvent.get(), ms);
  }

  bool CreateDevice() override {
    device_ = CreateHidDeviceInterface();
    if (device_ == nullptr) return false;
    if (device_->ops.CreateRecord(device_, &record_) != 0) {
      device_->ops.Destroy(device_, nullptr);
      device_ = nullptr;
      record_ = nullptr;
      return false;
    }
    record_->abortEvent = control_.stopEvent.get();
    link_.PublishPair(device_, record_);
    return true;
  }

  int32_t FindAndOpen(DeviceIds ids) override {
    device_->ops.SetIds(device_, record_, ids.vendor, ids.product);
    return device_->ops.FindAndOpen(device_, record_);
  }

  ReportLengths Lengths() override {
    return {static_cast<uint32_t>(device_->ops.InputReportLength(device_, record_)),
            static_cast<uint32_t>(device_->ops.OutputReportLength(device_, record_)),
            static_cast<uint32_t>(device_->ops.FeatureReportLength(device_, record_))};
  }

  int32_t ReadReport(std::span<uint8_t> buffer, uint32_t timeoutMs) override {
    return device_->ops.ReadReport(device_, record_, buffer.data(),
                                   static_cast<uint32_t>(buffer.size()), timeoutMs);
  }

  void PublishLengths(const ReportLengths& lengths) override {
    link_.PublishLengths(lengths);
  }

  void CloseDevice() override { device_->ops.Close(device_, record_); }

  void WithdrawDevice() override { link_.WithdrawPair(device_, record_); }

  void DestroyDevice() override {
    device_->ops.Destroy(device_, record_);
    device_ = nullptr;
    record_ = nullptr;
  }

  void SendEvent(std::span<const uint8_t> event) override { link_.DeliverEvent(event); }

 private:
  DeviceLink& link_;
  WorkerControl& control_;
  HidDeviceInterface* device_ = nullptr;
  HidDeviceRecord* record_ = nullptr;
};

// What a new worker thread receives; it owns this block.
struct WorkerStart {
  DeviceLink* link;
  std::shared_ptr<WorkerControl> control;
  HMODULE module;
};

}  // namespace

DeviceLink::DeviceLink() { ring_.SetSleeper(SleepMs); }

// Unloading with a worker still running cannot happen: each worker holds a
// reference on the library until its last instruction.
DeviceLink::~DeviceLink() = default;

void DeviceLink::Start(HostNotifyProc notifyProc, const MessageNumbers& messages,
                       uint32_t vendorId, uint32_t productId) {
  // A start while a worker remains from an earlier one restarts cleanly: the
  // earlier host target hears its last device-lost first.
  bool running = false;
  {
    std::lock_guard guard(control_lock_);
    running = thread_.valid();
  }
  if (running) Close();

  notify_proc_ = notifyProc;
  handler_.SetMessages(messages);
  preferred_vendor_ = static_cast<uint16_t>(vendorId & 0xFFFF);
  preferred_product_ = static_cast<uint16_t>(productId & 0xFFFF);

  ring_.SetSender(SendReport, this);
  ring_.Empty();
  event_context_ = this;
  event_sink_ = HandleEventSink;

  StartWorker();
}

void DeviceLink::Close() {
  StopWorker();
  ring_.Empty();
}

void DeviceLink::DeviceChanged() {
  std::lock_guard guard(control_lock_);
  if (control_) control_->flags.deviceChanged = 1;
}

int DeviceLink::SendFrame(uint8_t command, std::span<const uint8_t> payload) {
  return ring_.SendFrame(command, 0, 0, 0, payload);
}

int32_t DeviceLink::SetLcdSize(int32_t width, int32_t height) {
  lcd_width_ = width;
  lcd_height_ = height;
  cells_per_row_ = width / 6;
  return cells_per_row_;
}

int32_t DeviceLink::SetInverted(int32_t flag) {
  inverted_ = flag;
  return flag;
}

void DeviceLink::StartWorker() {
  auto control = std::make_shared<WorkerControl>();
  control->stopEvent.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  control->preferred = {preferred_vendor_, preferred_product_};
  if (!control->stopEvent) return;

  // The thread keeps the library loaded until its very end, so that even a
  // host unloading it without CloseDevice never pulls the code from under it.
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&DeviceLink::WorkerEntry), &module)) {
    return;
  }
  auto* start = new (std::nothrow) WorkerStart{this, control, module};
  if (start == nullptr) {
    FreeLibrary(module);
    return;
  }
  DWORD thread_id = 0;
  UniqueHandle thread(CreateThread(nullptr, 0, WorkerEntry, start, 0, &thread_id));
  if (!thread) {
    delete start;
    FreeLibrary(module);
    return;
  }
  std::lock_guard guard(control_lock_);
  control_ = std::move(control);
  thread_ = std::move(thread);
  thread_id_ = thread_id;
}

void DeviceLink::StopWorker() {
  std::shared_ptr<WorkerControl> control;
  UniqueHandle thread;
  DWORD thread_id = 0;
  {
    std::lock_guard guard(control_lock_);
    control = std::move(control_);
    thread = std::move(thread_);
    thread_id = thread_id_;
  }
  if (!thread) return;
  // Clearing run alone would leave the worker in its current wait (up to the
  // 3 s read time-out); the event ends every wait at once.
  control->flags.run = 0;
  SetEvent(control->stopEvent.get());
  // Waiting for the thread itself, not for the running flag, means that none
  // of the worker's code runs any more once we go on. The worker may sit in
  // one of its own message boxes (a failed allocation, the fatal set-up
  // error), which would hold it for as long as nobody answers: such a box is
  // answered for the user, since the library is going away. A worker that
  // still does not end in time is stuck in the host's callback; it is let go
  // rather than killed, which could leave a lock held: it keeps its own
  // flags and the library loaded, and ends on its own.
  // From the host's callback, on the worker's own thread, there is nothing to
  // wait for: the worker sees run cleared as soon as the callback returns.
  if (thread_id == GetCurrentThreadId()) return;
  const DWORD until = GetTickCount() + kStopWaitMs;
  for (;;) {
    if (WaitForSingleObject(thread.get(), kStopPollMs) == WAIT_OBJECT_0) break;
    if (static_cast<int32_t>(until - GetTickCount()) <= 0) break;
    EnumThreadWindows(thread_id, AnswerMessageBox, 0);
  }
}

void DeviceLink::RunWorker(const std::shared_ptr<WorkerControl>& control) {
  WinWorkerPort port(*this, *control);
  RunDeviceWorker(control->flags, control->preferred, port);
}

DWORD WINAPI DeviceLink::WorkerEntry(void* parameter) {
  auto* start = static_cast<WorkerStart*>(parameter);
  const HMODULE module = start->module;
  try {
    start->link->RunWorker(start->control);
  } catch (...) {
    // Nothing may leave the thread as an exception; the worker simply ends.
  }
  start->control->flags.running = 0;
  delete start;
  FreeLibraryAndExitThread(module, 0);
}

void DeviceLink::PublishPair(HidDeviceInterface* device, HidDeviceRecord* record) {
  std::lock_guard guard(pair_lock_);
  device_ = device;
  record_ = record;
}

void DeviceLink::WithdrawPair(HidDeviceInterface* device, HidDeviceRecord* record) {
  std::lock_guard guard(pair_lock_);
  if (device_ == device && record_ == record) {
    device_ = nullptr;
    record_ = nullptr;
  }
}

void DeviceLink::PublishLengths(const ReportLengths& lengths) {
  input_length_ = lengths.input;
  output_length_ = lengths.output;
  feature_length_ = lengths.feature;
  ring_.SetReportLength(lengths.feature);
}

void DeviceLink::DeliverEvent(std::span<const uint8_t> event) {
  const EventSink sink = event_sink_;
  if (sink != nullptr) sink(event_context_, static_cast<uint32_t>(event.size()), event.data());
}

void DeviceLink::HandleEventSink(void* context, uint32_t size, const uint8_t* event) {
  if (context == nullptr) return;
  auto* link = static_cast<DeviceLink*>(context);
  link->handler_.Handle(std::span(event, size), link->feature_length_);
}

int32_t DeviceLink::SendReport(void* context, std::span<uint8_t> report) {
  report[0] = kFeatureReportId;
  if (context == nullptr) return -1;
  auto* link = static_cast<DeviceLink*>(context);
  std::lock_guard guard(link->pair_lock_);
  if (link->device_ == nullptr || link->record_ == nullptr) return -1;
  return link->device_->ops.SetFeatureReport(link->device_, link->record_, report.data(),
                                             static_cast<uint32_t>(report.size()));
}

void DeviceLink::Notify(uint32_t message, uint32_t param1, uint32_t param2) {
  const HostNotifyProc proc = notify_proc_;
  if (proc != nullptr) proc(message, param1, param2);
}

void DeviceLink::ShowFatalBox() {
  MessageBoxA(nullptr, "DevComm: Fetal Error.", "DBG", MB_ICONINFORMATION);
}

void DeviceLink::SetChunkSize(uint32_t size) { ring_.SetChunkSize(size); }

namespace {
// Built when the library is loaded (before any export can run), destroyed
// when it is unloaded.
DeviceLink g_link;
}  // namespace

DeviceLink& Link() { return g_link; }

}  // namespace usbfone
