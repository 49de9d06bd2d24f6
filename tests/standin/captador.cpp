// Stand-in companion program for the tests and the demo (the recorder, the
// line monitor, the support program: copied under their names). Each start
// appends one line to <own name>.log in its own folder: the wall-clock time
// of the start (in 100 ns units since 1601) and the number of command-line
// arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const unsigned long long stamp =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) |
      now.dwLowDateTime;

  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string log(path, length);
  const size_t dot = log.find_last_of('.');
  if (dot != std::string::npos && dot > log.find_last_of('\\')) log.resize(dot);
  log += ".log";

  char line[96];
  const int size = std::snprintf(line, sizeof line, "%llu %d\r\n", stamp, __argc - 1);
  HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  return 0;
}
