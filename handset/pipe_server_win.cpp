/*
 * Runs one thread that offers a single named-pipe instance at a time: it creates the pipe, waits
 * for a host, writes the hello with the report lengths, then keeps one overlapped read pending
 * while writing queued key reports, and hands each decoded feature report to the shared model
 * under the model's mutex. Other threads change the plug state, queue reports and take log lines
 * through mutex_, and wake the thread with the auto-reset control_ event. Changes reach the window
 * as kMsgChanged, at most one unanswered at a time. The destructor sets quit_, wakes the thread
 * and joins it.
 */
#include "handset/pipe_server_win.h"

#include "common/window_win.h"
#include "usbfone/handset_pipe.h"

namespace handset {
namespace {

// Wait before trying CreateNamedPipeA again; a plug change or quit on control_ ends it sooner.
constexpr DWORD kRetryMs = 1000;
constexpr DWORD kPipeBuffer = 4096;
// One overlapped read takes at most this much; MessageReader joins frames that span reads.
constexpr DWORD kReadChunk = 1024;

// Manual-reset events are used for overlapped I/O, so a completed operation stays signalled for
// GetOverlappedResult.
win::UniqueHandle NewEvent(bool manual) {
  return win::UniqueHandle(CreateEventA(nullptr, manual ? TRUE : FALSE, FALSE, nullptr));
}

}  // namespace

PipeServer::PipeServer(std::string pipeName, Handset& model, std::mutex& modelMutex,
                       HWND window, const std::wstring& reportsPath,
                       const Misbehaviour& misbehaviour)
    : name_(std::move(pipeName)),
      model_(model),
      model_mutex_(modelMutex),
      window_(window),
      control_(NewEvent(false)),
      misbehaviour_(misbehaviour) {
  if (!reportsPath.empty()) {
    // Opened for appending and shared both ways, so another program can read the reports while
    // they are written.
    reports_file_.reset(CreateFileW(reportsPath.c_str(), FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  Record("# ligado");
  // Started last, once every member the thread uses is set.
  thread_ = std::thread([this] { ui::GuardThread([this] { Run(); }); });
}

PipeServer::~PipeServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock before the event, so the woken thread's Stopping sees it.
    quit_ = true;
  }
  SetEvent(control_.get());
  if (thread_.joinable()) thread_.join();
}

void PipeServer::SetPlugged(bool plugged) {
  {
    std::lock_guard lock(mutex_);
    if (plugged_ == plugged) return;
    plugged_ = plugged;
    // Only an unplug sets it; Stopping consumes it once and resets the model.
    if (!plugged) power_cycle_ = true;
  }
  SetEvent(control_.get());
}

bool PipeServer::plugged() {
  std::lock_guard lock(mutex_);
  return plugged_;
}

void PipeServer::SendReport(std::vector<uint8_t> report) {
  {
    std::lock_guard lock(mutex_);
    // Keys pressed with no host connected are dropped, not kept for the next one.
    if (link_ != Link::Connected) return;
    outgoing_.push_back(std::move(report));
  }
  SetEvent(control_.get());
}

std::vector<std::string> PipeServer::TakeLines() {
  std::lock_guard lock(mutex_);
  // Cleared in the same lock that takes the lines, so any later change posts a fresh notice.
  notice_posted_ = false;
  return std::exchange(lines_, {});
}

Link PipeServer::link() {
  std::lock_guard lock(mutex_);
  return link_;
}

void PipeServer::Say(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    // An empty line still notifies: Serve uses it when only the LCD changed.
    if (!line.empty()) lines_.push_back(line);
  }
  Notify();
}

void PipeServer::SetLink(Link link) {
  {
    std::lock_guard lock(mutex_);
    link_ = link;
    // Leaving Connected drops queued keys, so a new host never gets an old host's keys.
    if (link != Link::Connected) outgoing_.clear();
  }
  Notify();
}

// One notice at a time in the window's queue: a host's frames come faster
// than a slow PC's window thread may look at them, and a notice for each
// would pile up ahead of the clicks on the keys.
void PipeServer::Notify() {
  {
    std::lock_guard lock(mutex_);
    if (std::exchange(notice_posted_, true)) return;
  }
  // If posting fails the flag is cleared, so the next change tries again.
  if (!PostMessageW(window_, kMsgChanged, 0, 0)) {
    std::lock_guard lock(mutex_);
    notice_posted_ = false;
  }
}

void PipeServer::Record(const std::string& line) {
  if (!reports_file_) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(reports_file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Quitting, or unplugged; an unplug powers the handset off on the way.
bool PipeServer::Stopping() {
  // mutex_ is released before model_mutex_ is taken, so the two are never held together here.
  bool power_off = false;
  bool stop = false;
  {
    std::lock_guard lock(mutex_);
    power_off = std::exchange(power_cycle_, false);
    stop = quit_ || !plugged_;
  }
  if (power_off) {
    {
      std::lock_guard lock(model_mutex_);
      model_.Reset();
    }
    Say("desligado: o LCD se apaga");
  }
  return stop;
}

void PipeServer::Run() {
  bool was_unplugged = false;
  for (;;) {
    // Unplugged: the link is shown Unplugged and the thread sleeps until control_ wakes it; the
    // loop then checks again.
    if (Stopping()) {
      {
        std::lock_guard lock(mutex_);
        if (quit_) return;
      }
      SetLink(Link::Unplugged);
      was_unplugged = true;
      WaitForSingleObject(control_.get(), INFINITE);
      continue;
    }
    // Only after a replug, not on the first pass; the constructor already recorded it.
    if (was_unplugged) {
      was_unplugged = false;
      Record("# ligado");
      Say("ligado");
    }
    // One instance, overlapped, so connecting, reading and writing can each be waited on together
    // with control_.
    win::UniqueHandle pipe(CreateNamedPipeA(
        name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBuffer, kPipeBuffer, 0, nullptr));
    if (!pipe) {
      const DWORD error = GetLastError();
      Say("não foi possível criar " + name_ + " (erro " + std::to_string(error) + ")");
      SetLink(Link::Unplugged);
      WaitForSingleObject(control_.get(), kRetryMs);
      continue;
    }
    SetLink(Link::Waiting);
    // False on unplug, quit or an error; the pipe handle closes and the loop starts over.
    if (!Connect(pipe.get())) continue;
    SetLink(Link::Connected);
    Record("# conectado");
    Say("hospedeiro conectado");
    Serve(pipe.get());
    // After Serve the instance is disconnected and closed; the next pass creates a new one.
    DisconnectNamedPipe(pipe.get());
  }
}

bool PipeServer::Connect(HANDLE pipe) {
  win::UniqueHandle event = NewEvent(true);
  OVERLAPPED connect{};
  connect.hEvent = event.get();
  if (ConnectNamedPipe(pipe, &connect)) return true;
  const DWORD error = GetLastError();
  // The host connected between CreateNamedPipeA and ConnectNamedPipe; that counts as connected.
  if (error == ERROR_PIPE_CONNECTED) return true;
  if (error != ERROR_IO_PENDING) return false;
  const HANDLE waits[] = {event.get(), control_.get()};
  for (;;) {
    const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (waited == WAIT_OBJECT_0) break;
    if (Stopping()) {
      // Cancelled and waited for, so the OVERLAPPED and its event outlive the operation.
      CancelIo(pipe);
      DWORD ignored = 0;
      GetOverlappedResult(pipe, &connect, &ignored, TRUE);
      return false;
    }
    std::lock_guard lock(mutex_);
    outgoing_.clear();  // keys pressed with no host connected go nowhere
  }
  DWORD ignored = 0;
  return GetOverlappedResult(pipe, &connect, &ignored, FALSE) != 0;
}

// A host slow to read is not gone: the write is waited for until it
// finishes, the pipe breaks (it then finishes with an error) or the handset
// is unplugged or closed. Keys queued meanwhile wait their turn.
bool PipeServer::WriteAll(HANDLE pipe, const std::vector<uint8_t>& bytes) {
  win::UniqueHandle event = NewEvent(true);
  OVERLAPPED write{};
  write.hEvent = event.get();
  // Overlapped writes take no byte count; GetOverlappedResult gives it.
  if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write)) {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    const HANDLE waits[] = {event.get(), control_.get()};
    bool queued = false;
    for (;;) {
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) break;
      if (Stopping()) {
        // The cancelled write then fails in GetOverlappedResult below, which waits for it to
        // finish.
        CancelIo(pipe);
        break;
      }
      queued = true;
    }
    // The wake-up taken here was a key's: the serving loop looks again.
    if (queued) SetEvent(control_.get());
  }
  DWORD written = 0;
  // A short write counts as a failure.
  return GetOverlappedResult(pipe, &write, &written, TRUE) && written == bytes.size();
}

bool PipeServer::Pause(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (Stopping()) return false;
    // Unsigned subtraction stays right across the tick counter's wrap.
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) {
      // Keys queued meanwhile took their wake-up here: the serving loop
      // gets one of its own.
      SetEvent(control_.get());
      return true;
    }
    // Woken early by a key or a plug change: look again. Keys wait.
    WaitForSingleObject(control_.get(), ms - spent);
  }
}

void PipeServer::Serve(HANDLE pipe) {
  const usbfone::pipe::Lengths lengths{kInputReportLength, kFeatureReportLength};
  // Counted from 1: with lateConnections 2 the first two connections are late, with -1 all are,
  // and helloDelayMs 0 makes none late.
  ++connections_;
  const bool late = misbehaviour_.helloDelayMs > 0 &&
                    (misbehaviour_.lateConnections < 0 ||
                     connections_ <= misbehaviour_.lateConnections);
  if (late) {
    Say("olá atrasado " + std::to_string(misbehaviour_.helloDelayMs) + " ms");
    if (!Pause(misbehaviour_.helloDelayMs)) return;
  }
  int received = 0;
  bool stalled = false;
  // The hello goes out before anything is read.
  if (!WriteAll(pipe, usbfone::pipe::EncodeHello(lengths))) {
    Say("o hospedeiro saiu antes do início");
    return;
  }
  usbfone::pipe::MessageReader reader;
  reader.Expect(usbfone::pipe::Kind::Feature, lengths.feature);
  win::UniqueHandle read_event = NewEvent(true);
  std::vector<uint8_t> chunk(kReadChunk);
  std::vector<uint8_t> report;
  const HANDLE waits[] = {read_event.get(), control_.get()};
  for (;;) {
    // Once per connection; with stallAfterReports 0 the stall comes before the first read.
    if (!stalled && misbehaviour_.stallMs > 0 && received >= misbehaviour_.stallAfterReports) {
      // Busy elsewhere: the pipe is not read for a while (keys still go out
      // when it is read again).
      stalled = true;
      Say("sem ler por " + std::to_string(misbehaviour_.stallMs) + " ms");
      if (!Pause(misbehaviour_.stallMs)) return;
    }
    OVERLAPPED read{};
    read.hEvent = read_event.get();
    // A pending read is not a failure; any other error means the host is gone.
    if (!ReadFile(pipe, chunk.data(), kReadChunk, nullptr, &read) &&
        GetLastError() != ERROR_IO_PENDING) {
      Say("hospedeiro desconectado");
      return;
    }
    // Keys are written while the read waits.
    bool stop = false;
    // Each control_ wake that is not a stop drains outgoing_, releasing the lock during each write
    // so keys can still be queued.
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      if (Stopping()) {
        stop = true;
        break;
      }
      for (;;) {
        std::vector<uint8_t> key;
        {
          std::lock_guard lock(mutex_);
          if (outgoing_.empty()) break;
          key = std::move(outgoing_.front());
          outgoing_.pop_front();
        }
        if (!WriteAll(pipe, usbfone::pipe::EncodeMessage(usbfone::pipe::Kind::Input, key))) {
          stop = true;
          break;
        }
      }
      if (stop) break;
    }
    // A read that completed anyway is still decoded below before returning.
    if (stop) CancelIo(pipe);
    DWORD got = 0;
    if (!GetOverlappedResult(pipe, &read, &got, TRUE)) {
      // An empty line when stopping: Stopping already said why, so only the window is notified.
      Say(stop ? "" : "hospedeiro desconectado");
      return;
    }
    reader.Append(std::span<const uint8_t>(chunk.data(), got));
    for (;;) {
      const usbfone::pipe::ReadStatus status = reader.Next(report);
      if (status == usbfone::pipe::ReadStatus::NeedMore) break;
      if (status == usbfone::pipe::ReadStatus::Bad) {
        Say("fluxo inválido do hospedeiro: conexão encerrada");
        return;
      }
      Record(Hex(report));
      ++received;
      bool changed = false;
      std::string line;
      {
        std::lock_guard lock(model_mutex_);
        line = model_.Receive(report, &changed);
      }
      // Also notified when only the LCD changed, with no line.
      if (!line.empty() || changed) Say(line);
    }
    if (stop) return;
  }
}

}  // namespace handset
