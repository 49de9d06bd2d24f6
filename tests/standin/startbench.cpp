// Start-up time of window programs: from process start to its first
// visible top-level window, over several runs of each program named on the
// command line, alternating between them. Each window is then closed as a
// user would close it and the program must end before the next run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Search {
  DWORD process_id;
  HWND found = nullptr;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Milliseconds to the first visible window, or a negative number.
double RunOnce(const std::string& program) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::string command_line = "\"" + program + "\"";
  QueryPerformanceCounter(&start);
  if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return -1;
  }
  Search search{info.dwProcessId};
  double elapsed = -2;
  for (;;) {
    EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&search));
    QueryPerformanceCounter(&now);
    const double ms = 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
                      static_cast<double>(frequency.QuadPart);
    if (search.found) {
      elapsed = ms;
      break;
    }
    if (ms > 30000) break;
    Sleep(1);
  }
  if (search.found) PostMessageA(search.found, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(info.hProcess, 15000) != WAIT_OBJECT_0) {
    TerminateProcess(info.hProcess, 1);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startbench runs program.exe...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::vector<std::vector<double>> times(static_cast<size_t>(argc - 2));
  // One unmeasured start of each first: Wine's desktop and the file cache.
  for (int p = 2; p < argc; ++p) RunOnce(argv[p]);
  for (int r = 0; r < runs; ++r) {
    for (int p = 2; p < argc; ++p) times[static_cast<size_t>(p - 2)].push_back(RunOnce(argv[p]));
  }
  for (int p = 2; p < argc; ++p) {
    std::vector<double>& t = times[static_cast<size_t>(p - 2)];
    std::sort(t.begin(), t.end());
    std::printf("%-40s median %7.1f ms  min %7.1f ms  max %7.1f ms  (%d runs)\n",
                std::string(argv[p]).substr(std::string(argv[p]).find_last_of('\\') + 1).c_str(),
                t[t.size() / 2], t.front(), t.back(), runs);
  }
  return 0;
}
