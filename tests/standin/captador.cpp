// Stand-in companion program for the tests and the demo (the recorder, the
// line monitor, the support program: copied under their names).
//
// Without an options file it is the polite companion: each start appends one
// line to <own name>.log in its own folder, the wall-clock time of the start
// (in 100 ns units since 1601) and the number of command-line arguments, and
// the program ends at once.
//
// With <own name>.cfg beside it (one option a line, written by the test) it
// plays a running recorder the way real ones behave:
//   log=<file>         each start, end and refusal is appended with the
//                      process id: "start <pid>", "end <pid>",
//                      "refused <pid>" (a second copy that gave way)
//   close=at-once      on WM_CLOSE the window goes and the program ends
//   close=after:<ms>   the window stays <ms> after WM_CLOSE, then both go
//   close=release      on WM_CLOSE the window goes at once, the process
//                      stays until the event named by release= is set
//   close=never        WM_CLOSE is ignored
//   release=<name>     the event close=release waits for (manual reset)
//   single             a second copy ends at once (named mutex)
//   jet=<file.mdb>     holds the database as Jet does while it runs: the
//                      file open for reading and writing, shared for both
//                      but not for deletion, and <file>.ldb beside it with
//                      the same sharing, holding this user's 64-byte entry
//                      (computer name, user name, 32 bytes each,
//                      zero-padded) and a byte-range lock; the .ldb is
//                      deleted when the program closes the database
// The window is the recorder's: class "TApplication", title "TALVANE
// Monitor de Ligações".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string OwnPathWithout(const char* extension) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string result(path, length);
  const size_t dot = result.find_last_of('.');
  if (dot != std::string::npos && dot > result.find_last_of('\\')) result.resize(dot);
  return result + extension;
}

void AppendLine(const std::string& file_name, const std::string& line) {
  if (file_name.empty()) return;
  // Several copies may append at once: the share flags let them, and each
  // line is one write at the end of the file.
  HANDLE file = CreateFileA(file_name.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  for (int tries = 0; file == INVALID_HANDLE_VALUE && tries < 200; ++tries) {
    Sleep(5);
    file = CreateFileA(file_name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

int PoliteStart() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const unsigned long long stamp =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  char line[96];
  std::snprintf(line, sizeof line, "%llu %d", stamp, __argc - 1);
  AppendLine(OwnPathWithout(".log"), line);
  return 0;
}

enum class CloseMode { kAtOnce, kAfter, kRelease, kNever };

struct Options {
  std::string log;
  CloseMode close = CloseMode::kAtOnce;
  UINT after_ms = 0;
  std::string release;
  bool single = false;
  std::string jet;
};

bool ReadOptions(Options& options) {
  HANDLE file = CreateFileA(OwnPathWithout(".cfg").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text;
  char buffer[512];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t equals = line.find('=');
    const std::string name = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (name == "log") {
      options.log = value;
    } else if (name == "release") {
      options.release = value;
    } else if (name == "single") {
      options.single = true;
    } else if (name == "jet") {
      options.jet = value;
    } else if (name == "close") {
      if (value == "never") {
        options.close = CloseMode::kNever;
      } else if (value == "release") {
        options.close = CloseMode::kRelease;
      } else if (value.rfind("after:", 0) == 0) {
        options.close = CloseMode::kAfter;
        options.after_ms = static_cast<UINT>(std::strtoul(value.c_str() + 6, nullptr, 10));
      } else {
        options.close = CloseMode::kAtOnce;
      }
    }
  }
  return true;
}

// The database held open as Jet holds it for one user.
class JetHold {
 public:
  explicit JetHold(const std::string& database) {
    if (database.empty()) return;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;  // not FILE_SHARE_DELETE
    mdb_ = CreateFileA(database.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const size_t dot = database.find_last_of('.');
    ldb_path_ = (dot == std::string::npos ? database : database.substr(0, dot)) + ".ldb";
    ldb_ = CreateFileA(ldb_path_.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ldb_ == INVALID_HANDLE_VALUE) return;
    char entry[64] = {};
    DWORD size = 32;
    GetComputerNameA(entry, &size);
    size = 32;
    GetUserNameA(entry + 32, &size);
    DWORD written = 0;
    WriteFile(ldb_, entry, sizeof entry, &written, nullptr);
    locked_ = LockFile(ldb_, kLockOffset, 0, 1, 0) != 0;
  }
  JetHold(const JetHold&) = delete;
  JetHold& operator=(const JetHold&) = delete;
  ~JetHold() {
    if (ldb_ != INVALID_HANDLE_VALUE) {
      if (locked_) UnlockFile(ldb_, kLockOffset, 0, 1, 0);
      CloseHandle(ldb_);
    }
    if (mdb_ != INVALID_HANDLE_VALUE) CloseHandle(mdb_);
    // The last user deletes the lock file; while another still has it open
    // (without sharing deletion) this fails and the file stays.
    if (!ldb_path_.empty()) DeleteFileA(ldb_path_.c_str());
  }

 private:
  // Jet locks one byte per user beyond the entries, where no reader looks.
  static constexpr DWORD kLockOffset = 0x10000000;
  HANDLE mdb_ = INVALID_HANDLE_VALUE;
  HANDLE ldb_ = INVALID_HANDLE_VALUE;
  std::string ldb_path_;
  bool locked_ = false;
};

Options g_options;
constexpr UINT_PTR kEndTimer = 1;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      switch (g_options.close) {
        case CloseMode::kAtOnce:
        case CloseMode::kRelease:
          DestroyWindow(window);
          break;
        case CloseMode::kAfter:
          SetTimer(window, kEndTimer, g_options.after_ms, nullptr);
          break;
        case CloseMode::kNever:
          break;
      }
      return 0;
    case WM_TIMER:
      KillTimer(window, kEndTimer);
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

int RecorderRun(HINSTANCE instance) {
  const std::string pid = std::to_string(GetCurrentProcessId());
  AppendLine(g_options.log, "start " + pid);
  HANDLE mutex = nullptr;
  if (g_options.single) {
    mutex = CreateMutexA(nullptr, FALSE, "TalvaneStandinRecorderSingle");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      AppendLine(g_options.log, "refused " + pid);
      CloseHandle(mutex);
      return 1;
    }
  }
  HANDLE release = nullptr;
  if (g_options.close == CloseMode::kRelease) {
    release = CreateEventA(nullptr, TRUE, FALSE, g_options.release.c_str());
  }
  {
    JetHold database(g_options.jet);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = instance;
    wc.lpszClassName = L"TApplication";
    RegisterClassW(&wc);
    CreateWindowExW(0, L"TApplication", L"TALVANE Monitor de Liga\u00e7\u00f5es", WS_POPUP, 0, 0,
                    0, 0, nullptr, nullptr, instance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    // The window is gone; a recorder that is finishing its work keeps the
    // process (and what it holds) until it is done.
    if (release) WaitForSingleObject(release, INFINITE);
  }
  if (release) CloseHandle(release);
  AppendLine(g_options.log, "end " + pid);
  if (mutex) CloseHandle(mutex);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (!ReadOptions(g_options)) return PoliteStart();
  return RecorderRun(instance);
}
