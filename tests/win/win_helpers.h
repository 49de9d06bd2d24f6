// Helpers for the tests that run the Windows code under Wine: processes,
// scratch folders, message boxes of other processes, the registry.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wintest {

// An upper time bound of a test, with the run's allowance: the factor in
// TALVANE_TIME_FACTOR (1 when unset; the 32-bit virtual machine, which runs
// everything several times slower, sets it). The waits below apply it.
DWORD Allowed(DWORD ms);

// Polls `done` every 50 ms until it holds (true) or timeout_ms (allowed)
// have passed.
template <typename Done>
bool WaitFor(DWORD timeout_ms, Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > Allowed(timeout_ms)) return false;
    Sleep(50);
  }
  return true;
}

// The export `name` of module as the function pointer type F; null when
// there is none.
template <typename F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The folder of the programs under test (dist/win64), from the command line.
const std::string& DistFolder();
// The folder of the test programs (this executable and the stand-ins).
std::string TestFolder();

// A fresh folder under %TEMP%, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();
  // With the final backslash.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// A started process; waits for nothing on destruction but kills a process
// left running so that a failing test does not leak it into the next.
class Process {
 public:
  Process(const std::string& program, const std::string& working_folder = "",
          const std::string& arguments = "");
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  // Exit code, or nothing when it still runs after timeout_ms (allowed).
  bool WaitExit(DWORD timeout_ms, DWORD* exit_code);

 private:
  PROCESS_INFORMATION info_{};
};

// Polls `done` like WaitFor while `process` runs; once it has ended, gives up
// at once (after one last look) instead of waiting out the time: what a
// process that is gone never does, waiting cannot bring.
template <typename Done>
bool WaitFor(const Process& process, DWORD timeout_ms, Done done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (WaitForSingleObject(process.handle(), 0) == WAIT_OBJECT_0) return done();
    if (GetTickCount() - start > Allowed(timeout_ms)) return false;
    Sleep(50);
  }
  return true;
}

// "still running", or "ended with exit code 0x...": for a failed wait's message.
std::string ProcessState(const Process& process);

// What a message box of another process shows.
struct MessageBoxView {
  HWND window = nullptr;
  std::string caption;
  std::string text;
  bool error_icon = false;
};

// Waits up to timeout_ms (allowed) for a dialog-class window of process_id
// and reads it; a box with an icon, up to 2 s (allowed) more until the
// screen shows the icon.
MessageBoxView WaitForMessageBox(DWORD process_id, DWORD timeout_ms);
// Presses the box's OK button as a user would.
void PressOk(const MessageBoxView& box);
// Whether process_id has any dialog-class window right now.
bool HasMessageBox(DWORD process_id);
// A top-level window of process_id of that class (visible, if asked), or null.
HWND FindProcessWindow(DWORD process_id, const char* class_name, bool visible_only = false);

// The pixels of a window as the screen shows it, row by row.
std::vector<COLORREF> ScreenPixels(HWND window);

// Runs a command line, returns what it wrote to standard output.
std::string RunAndCapture(const std::string& command_line);

// Raw registry access for setting up and checking what the store sees.
void DeleteKeyTree(HKEY root, const char* path);
bool KeyExists(HKEY root, const char* path);
void SetRaw(const char* name, DWORD type, const std::vector<uint8_t>& data);
std::vector<uint8_t> GetRaw(const char* name, DWORD* type);
std::vector<uint8_t> Bytes(const std::string& text);  // with no terminator

// The Windows version Wine reports to one program, by its file name ("win2k",
// "winxp", "vista", "win7", "win10": HKCU\Software\Wine\AppDefaults\<program>),
// and the prefix's own version for it again.
void SetWineVersion(const char* program, const char* version);
void ForgetWineVersion(const char* program);

// Lines of a file, or none when it does not exist.
std::vector<std::string> ReadLines(const std::string& path);
bool FileExists(const std::string& path);
void CopyInto(const std::string& from, const std::string& to);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The blank Access file named by TALVANE_BLANK_MDB.
std::string BlankDatabase();
// A telephones database ("telefones": Nome, Telefone) with `rows` rows
// ("Recepção", then "Contato 2" and on; numbers "11 5555-0001" and on),
// made from the blank Access file named by TALVANE_BLANK_MDB.
void MakeTelefonesFile(const std::string& path, int rows);
// Its rows as "Nome|Telefone" (UTF-8), in storage order.
std::vector<std::string> TelefonesRows(const std::string& path);
// UTF-8 texts in the ANSI code page, as another process's controls show them.
std::vector<std::string> FromUtf8ToAnsi(const std::vector<std::string>& texts);

// Wall-clock now, in the stand-in recorder's units (100 ns since 1601).
uint64_t Now();

}  // namespace wintest
