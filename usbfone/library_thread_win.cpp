#include "usbfone/library_thread_win.h"

#include <exception>
#include <mutex>
#include <new>

namespace usbfone {
namespace {

// How often a stop looks at the bound (and at message boxes) while it waits.
constexpr DWORD kStopPollMs = 100;

// What a new thread receives; it owns this block.
struct ThreadStart {
  std::shared_ptr<ThreadControl> control;
  const wchar_t* name;
  HMODULE module;
};

// Names the calling thread for debuggers and profilers where the system can
// (SetThreadDescription exists from Windows 10 on; older systems go without).
void NameThread(const wchar_t* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set != nullptr) set(GetCurrentThread(), name);
}

// The library module, referenced once more for a thread that keeps it loaded
// until its very end; null when that failed.
HMODULE ReferenceLibrary() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&ReferenceLibrary), &module)) {
    return nullptr;
  }
  return module;
}

// What ended a library thread early, for a debugger: the library shows no
// box of its own there and lets no error reach its host.
void TellDebugger(const wchar_t* thread, const char* what) noexcept {
  OutputDebugStringW(L"usbfone: thread ");
  OutputDebugStringW(thread);
  OutputDebugStringW(L" ended by an exception: ");
  OutputDebugStringA(what);
  OutputDebugStringW(L"\n");
}

// The library's boundary around a thread's whole course: nothing the course
// throws leaves the thread (an exception escaping a thread would end the
// host's process); it is told to a debugger, and the thread ends as it
// would have: its start block and its reference to the library go.
[[noreturn]] void GuardThread(ThreadStart* start) noexcept {
  const HMODULE module = start->module;
  NameThread(start->name);
  try {
    start->control->Run();
  } catch (const std::exception& error) {
    TellDebugger(start->name, error.what());
  } catch (...) {
    TellDebugger(start->name, "not a std::exception");
  }
  delete start;
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

bool ThreadOwner::Start(std::shared_ptr<ThreadControl> control, const wchar_t* name) {
  const HMODULE module = ReferenceLibrary();
  if (module == nullptr) return false;
  auto* start = new (std::nothrow) ThreadStart{control, name, module};
  if (start == nullptr) {
    FreeLibrary(module);
    return false;
  }
  DWORD thread_id = 0;
  UniqueHandle thread(CreateThread(nullptr, 0, Entry, start, 0, &thread_id));
  if (!thread) {
    delete start;
    FreeLibrary(module);
    return false;
  }
  std::lock_guard guard(lock_);
  control_ = std::move(control);
  thread_ = std::move(thread);
  thread_id_ = thread_id;
  return true;
}

bool ThreadOwner::started() const {
  std::lock_guard guard(lock_);
  return thread_.valid();
}

std::shared_ptr<ThreadControl> ThreadOwner::base_control() const {
  std::lock_guard guard(lock_);
  return control_;
}

void ThreadOwner::Stop(DWORD until, WNDENUMPROC answer) {
  std::shared_ptr<ThreadControl> control;
  UniqueHandle thread;
  DWORD thread_id = 0;
  {
    std::lock_guard guard(lock_);
    control = std::move(control_);
    thread = std::move(thread_);
    thread_id = thread_id_;
  }
  if (!thread) return;
  // Clearing the flag alone would leave the thread in its current wait (the
  // device worker's read waits up to 3 s); the event ends every wait at once.
  control->RunFlag() = 0;
  SetEvent(control->stopEvent());
  if (thread_id == GetCurrentThreadId()) return;
  for (;;) {
    if (WaitForSingleObject(thread.get(), kStopPollMs) == WAIT_OBJECT_0) return;
    if (static_cast<int32_t>(until - GetTickCount()) <= 0) break;
    if (answer != nullptr) EnumThreadWindows(thread_id, answer, 0);
  }
  control->abandoned_ = 1;
}

DWORD WINAPI ThreadOwner::Entry(void* parameter) {
  GuardThread(static_cast<ThreadStart*>(parameter));
}

}  // namespace usbfone
