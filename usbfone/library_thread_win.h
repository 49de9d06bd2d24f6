// The owner of each of the library's two threads (the device worker and the
// display worker): it starts the thread with the block the two share, and
// stops it by clearing the block's run flag, setting its stop event and
// waiting for the thread itself, until a bound the caller gives.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "usbfone/handle_win.h"

namespace usbfone {

// What one library thread runs and shares with the threads that start and
// stop it. The thread holds a reference of its own, so a thread that overran
// its stop wait and was let go still has its block when it finally ends.
class ThreadControl {
 public:
  ThreadControl() : stop_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ThreadControl(const ThreadControl&) = delete;
  ThreadControl& operator=(const ThreadControl&) = delete;
  virtual ~ThreadControl() = default;

  // The thread's whole course, on the thread; the thread ends when it returns.
  virtual void Run() = 0;
  // The flag the course runs while it is set; the stop clears it together
  // with setting the stop event.
  virtual std::atomic<uint32_t>& RunFlag() = 0;

  // Manual-reset, set by the stop: cuts every wait of the thread short. Null
  // when it could not be made (then the thread is not started).
  HANDLE stopEvent() const { return stop_event_.get(); }
  // Set when a stop gave up waiting for the thread: whatever it still has to
  // say is not told, so that nothing reaches the host after the stop.
  bool abandoned() const { return abandoned_.load() != 0; }

 private:
  friend class ThreadOwner;
  UniqueHandle stop_event_;
  std::atomic<uint32_t> abandoned_{0};
};

// One library thread from its start to the end of its stop. Start and Stop
// come from one thread at a time; control() from any.
class ThreadOwner {
 public:
  ThreadOwner() = default;
  ThreadOwner(const ThreadOwner&) = delete;
  ThreadOwner& operator=(const ThreadOwner&) = delete;

  // Starts a thread named `name` (a literal) running control's course. The
  // thread keeps the library loaded until its very end, so that even a host
  // unloading it without CloseDevice never pulls the code from under it.
  // False when any step failed (nothing is left behind then); only while
  // no thread is owned.
  bool Start(std::shared_ptr<ThreadControl> control, const wchar_t* name);
  // A thread was started and not stopped since.
  bool started() const;

  // Clears the thread's run flag, sets its stop event and waits for the
  // thread itself (so that none of its code runs any more once this
  // returns) until the tick count `until`, answering the message boxes it
  // shows with `answer` when given. A thread still running then is let go
  // rather than killed, which could leave a lock held: its block says
  // abandoned, and it ends on its own, keeping the block and the library
  // loaded until then. From the thread itself (the host's callback calling
  // CloseDevice) there is nothing to wait for: it sees the flag cleared as
  // soon as it gets back to its course. Nothing happens without a thread.
  void Stop(DWORD until, WNDENUMPROC answer = nullptr);

 protected:
  std::shared_ptr<ThreadControl> base_control() const;

 private:
  static DWORD WINAPI Entry(void* parameter);

  mutable CriticalSection lock_;
  std::shared_ptr<ThreadControl> control_;
  UniqueHandle thread_;
  DWORD thread_id_ = 0;
};

// A thread owner that hands out its control block as the type it started.
template <typename Control>
class LibraryThread : public ThreadOwner {
 public:
  bool Start(std::shared_ptr<Control> control, const wchar_t* name) {
    return ThreadOwner::Start(std::move(control), name);
  }
  // The running thread's block, or null.
  std::shared_ptr<Control> control() const {
    return std::static_pointer_cast<Control>(base_control());
  }
};

}  // namespace usbfone
