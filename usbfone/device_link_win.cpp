#include "usbfone/device_link_win.h"

#include <cstring>
#include <mutex>

#include "usbfone/pipe_device_win.h"

namespace usbfone {
namespace {

// Each stop waits this long, in all, for the library's threads to end.
constexpr DWORD kStopWaitMs = 6000;

// A refused report's wait for its next try: on an event that an interrupted
// ring sets, so a stop ends it at once. Without the event, a plain sleep.
class EventRetryWait : public RetryWait {
 public:
  EventRetryWait() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  void Wait(uint32_t ms) override {
    if (event_) {
      WaitForSingleObject(event_.get(), ms);
    } else {
      Sleep(ms);
    }
  }
  // Set while interrupted; null when it could not be made.
  HANDLE event() const { return event_.get(); }
  void Interrupted(bool on) override {
    if (!event_) return;
    if (on) {
      SetEvent(event_.get());
    } else {
      ResetEvent(event_.get());
    }
  }

 private:
  UniqueHandle event_;
};

EventRetryWait g_retry_wait;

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
    WaitForSingleObject(control_.stopEvent(), ms);
  }

  // One wait for the whole span: every wait on an object is a round trip to
  // the system (under Wine, to its server), so polling the flags would wake
  // the thread ten times a second for nothing. The flags stay the truth: a
  // change event left over from a flag already seen only costs one more
  // look at them.
  void SleepWatching(const WorkerFlags& flags, uint32_t ms, bool watchChange) override {
    const HANDLE waits[] = {control_.stopEvent(), control_.changeEvent.get()};
    const DWORD count = watchChange ? 2 : 1;
    const DWORD start = GetTickCount();
    for (;;) {
      if (flags.run.load() == 0 || (watchChange && flags.deviceChanged.load() != 0)) return;
      const DWORD spent = GetTickCount() - start;
      if (spent >= ms) return;
      // Woken by an event: look at the flags again; anything else ends it.
      if (WaitForMultipleObjects(count, waits, FALSE, ms - spent) >= WAIT_OBJECT_0 + count) return;
    }
  }

  bool CreateDevice() override {
    device_ = control_.handsetPipe.empty() ? CreateHidDeviceInterface()
                                           : CreatePipeDeviceInterface(control_.handsetPipe);
    if (device_ == nullptr) return false;
    if (device_->ops.CreateRecord(device_, &record_) != 0) {
      device_->ops.Destroy(device_, nullptr);
      device_ = nullptr;
      record_ = nullptr;
      return false;
    }
    record_->abortEvent = control_.stopEvent();
    record_->sendAbortEvent = g_retry_wait.event();
    link_.PublishPair(device_, record_);
    return true;
  }

  int32_t FindAndOpen(DeviceIds ids) override {
    link_.NewConnection();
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

  void SendEvent(std::span<const uint8_t> event) override {
    if (!control_.abandoned()) link_.HandleEvent(event);
  }

 private:
  DeviceLink& link_;
  WorkerControl& control_;
  HidDeviceInterface* device_ = nullptr;
  HidDeviceRecord* record_ = nullptr;
};

}  // namespace

DeviceLink::DeviceLink() { ring_.SetRetryWait(&g_retry_wait); }

// Unloading with a worker still running cannot happen: each worker holds a
// reference on the library until its last instruction.
DeviceLink::~DeviceLink() = default;

void DeviceLink::Start(HostNotifyProc notifyProc, const MessageNumbers& messages,
                       uint32_t vendorId, uint32_t productId) {
  // A start while a worker remains from an earlier one restarts cleanly: the
  // earlier host target hears its last device-lost first.
  if (worker_.started()) Close();

  notify_proc_ = notifyProc;
  handler_.SetMessages(messages);
  preferred_vendor_ = static_cast<uint16_t>(vendorId & 0xFFFF);
  preferred_product_ = static_cast<uint16_t>(productId & 0xFFFF);
  // The device backend, chosen once per start: a virtual handset on a pipe
  // when the environment asks for one, else the USB handset.
  handset_pipe_ = VirtualHandsetPipe();

  ring_.SetSender(SendReport, this);
  ring_.Empty();
  ring_.Resume();

  // Without a surface LCDGetDC says so with null, and transfers send nothing.
  surface_.Create();

  StartWorker();
  if (worker_.started()) StartDisplay();
}

void DeviceLink::Close() {
  // First, no report is waited for any more: a host thread or the display
  // thread retrying a refused report gives it up at once, and until the
  // ring is resumed below every report is offered once. Nothing here waits
  // for a sending thread: the ring's lock is never held while a report is
  // sent or waits.
  ring_.Interrupt();
  // One bound for the whole stop, however its waits share it.
  const DWORD until = GetTickCount() + kStopWaitMs;
  // The display thread stops first, while the handset is still open: the
  // frame it is sending then goes out whole (one try per report) instead of
  // being cut in half by the device closing under it. Every wait of it ends
  // on its stop event and the frame is no longer retried, so it ends within
  // one feature report. Should a report hang beyond the bound, the thread is
  // let go; the queue lock is only ever held for a push or a pop, so
  // emptying the queue never waits on it. Rectangles still waiting are
  // freed unsent.
  display_.Stop(until);
  queue_.CloseAndClear();
  // The device worker may sit in one of its own message boxes (a failed
  // allocation, the fatal set-up error), which would hold it for as long as
  // nobody answers: such a box is answered for the user, since the library
  // is going away. A worker that still does not end in time is stuck in the
  // host's callback: the call it is stuck in may still return, but no new
  // one starts after this.
  worker_.Stop(until, AnswerMessageBox);
  ring_.Empty();
  // Commands after the close are retried as before one (and have no effect).
  ring_.Resume();
  surface_.Release();
}

void DeviceLink::UpdateArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Stored as the request came; "to the edge" and the LCD's size are
  // resolved when the rectangle is transferred. The sums wrap like the
  // 32-bit values they are.
  const UpdateRect rect{x, y,
                        static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width)),
                        static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height))};
  // Refused until the display worker runs, and after it stopped. The worker
  // waits only after it found the queue empty, so only an append to an
  // empty queue needs to wake it (an event costs a server call under Wine).
  bool was_empty = false;
  if (!queue_.Append(rect, &was_empty) || !was_empty) return;
  if (const auto control = display_.control()) SetEvent(control->workEvent.get());
}

void DeviceLink::DeviceChanged() {
  const auto control = worker_.control();
  if (!control) return;
  control->flags.deviceChanged = 1;
  SetEvent(control->changeEvent.get());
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
  auto control = std::make_shared<WorkerControl>(*this);
  control->changeEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  control->preferred = {preferred_vendor_, preferred_product_};
  control->handsetPipe = handset_pipe_;
  if (control->stopEvent() == nullptr || !control->changeEvent) return;
  worker_.Start(std::move(control), L"usbfone device");
}

void DeviceLink::StartDisplay() {
  auto control = std::make_shared<DisplayControl>(*this);
  control->workEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (control->stopEvent() == nullptr || !control->workEvent) return;
  display_.Start(std::move(control), L"usbfone display");
}

namespace {

// The display worker's view of the platform: the library's surface and
// geometry, its ring, and the stop event.
class WinDisplayPort : public DisplayPort {
 public:
  WinDisplayPort(DeviceLink& link, DisplayControl& control) : link_(link), control_(control) {}
  LcdGeometry Geometry() override { return link_.Geometry(); }
  Copy CopyArea(const TransferArea& area, std::vector<uint8_t>& bits) override {
    return usbfone::CopyArea(link_.SurfaceDC(), area, bits);
  }
  bool SendFrame(uint8_t h1, std::span<const uint8_t> payload) override {
    link_.SendDisplayFrame(h1, payload, control_.run);
    return control_.run != 0;
  }
  bool Wait(uint32_t ms) override {
    WaitForSingleObject(control_.stopEvent(), ms);
    return control_.run != 0;
  }

 private:
  DeviceLink& link_;
  DisplayControl& control_;
};

}  // namespace

void DisplayControl::Run() { link.RunDisplay(*this); }

void DeviceLink::RunDisplay(DisplayControl& control) {
  if (control.run == 0) return;
  queue_.Open();
  std::vector<uint8_t> bits;
  WinDisplayPort port(*this, control);
  const HANDLE waits[] = {control.stopEvent(), control.workEvent.get()};
  while (control.run != 0) {
    ServeDisplayQueue(queue_, port, bits);
    if (control.run == 0) break;
    // Idle until a rectangle is queued or the worker is stopped: no poll.
    // The queue was found empty, so the next append sets the event.
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
}

LcdGeometry DeviceLink::Geometry() const {
  LcdGeometry lcd;
  lcd.width = lcd_width_;
  lcd.height = lcd_height_;
  lcd.cellsPerRow = cells_per_row_;
  lcd.inverted = inverted_;
  return lcd;
}

void DeviceLink::SendDisplayFrame(uint8_t h1, std::span<const uint8_t> payload,
                                  const std::atomic<uint32_t>& keepTrying) {
  ring_.SendFrame(kCmdDisplayData, kDisplayH0, h1, kDisplayH2, payload, &keepTrying);
}

void WorkerControl::Run() { link.RunWorker(*this); }

void DeviceLink::RunWorker(WorkerControl& control) {
  WinWorkerPort port(*this, control);
  RunDeviceWorker(control.flags, control.preferred, port);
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

void DeviceLink::NewConnection() {
  std::lock_guard guard(pair_lock_);
  ++connection_;
}

void DeviceLink::PublishLengths(const ReportLengths& lengths) {
  input_length_ = lengths.input;
  output_length_ = lengths.output;
  feature_length_ = lengths.feature;
  ring_.SetReportLength(lengths.feature);
}

void DeviceLink::HandleEvent(std::span<const uint8_t> event) {
  handler_.Handle(event, feature_length_);
}

int32_t DeviceLink::SendReport(void* context, std::span<uint8_t> report, bool frameStart) {
  report[0] = kFeatureReportId;
  if (context == nullptr) return -1;
  auto* link = static_cast<DeviceLink*>(context);
  std::lock_guard guard(link->pair_lock_);
  if (link->device_ == nullptr || link->record_ == nullptr) return -1;
  // The rest of a frame whose start went to a handset since unplugged (or
  // to another pipe connection) would reach the new one as a frame's start.
  // The count only changes while no device is open, under this lock, so a
  // report that finds it unchanged goes to the connection its frame began on.
  if (!frameStart && link->frame_connection_ != link->connection_) return kReportFrameBroken;
  const int32_t result = link->device_->ops.SetFeatureReport(
      link->device_, link->record_, report.data(), static_cast<uint32_t>(report.size()));
  if (result > 0 && frameStart) link->frame_connection_ = link->connection_;
  return result;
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
