/*
 * Records start-up step times against the process's creation and appends them once to a file.
 * State is created on first use and reads the environment variable once. When the variable is set,
 * it lines the performance counter up with the creation time. Mark stores at most 64 counter
 * readings, and Write prints them once.
 */
#include "configurador/startup_profile.h"

#include <windows.h>

#include <cstdio>

namespace startup_profile {

namespace {

constexpr int kMaxMarks = 64;

struct Mark {
  const char* step;
  LARGE_INTEGER at;
};

struct Profile {
  bool enabled = false;
  bool written = false;
  char file[MAX_PATH] = {};
  // The process's creation on the performance counter's scale.
  LONGLONG created = 0;
  LARGE_INTEGER frequency{};
  Mark marks[kMaxMarks];
  int count = 0;
};

Profile& State() {
  static Profile profile = [] {
    Profile made;
    const DWORD length = GetEnvironmentVariableA("TALVANE_STARTUP_PROFILE", made.file, MAX_PATH);
    // A length of 0 means the variable is unset or empty. A length of MAX_PATH or more is the size
    // GetEnvironmentVariableA asks for when the name does not fit, so the profile stays disabled.
    if (length == 0 || length >= MAX_PATH) return made;
    made.enabled = true;
    QueryPerformanceFrequency(&made.frequency);
    // The counter does not reach back to the process's creation: take the
    // wall clock's distance to it, at one moment on both clocks.
    FILETIME creation, exit, kernel, user, now;
    LARGE_INTEGER counter;
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    QueryPerformanceCounter(&counter);
    const auto ticks = [](const FILETIME& time) {
      return static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
    };
    const LONGLONG since_creation = ticks(now) - ticks(creation);  // 100 ns units
    // Converts 100 ns units to counter ticks. For example, at a frequency of 10,000,000 and 0.25 s
    // since creation, 2,500,000 ticks are subtracted from the current counter.
    made.created = counter.QuadPart - since_creation * made.frequency.QuadPart / 10000000;
    return made;
  }();
  return profile;
}

}  // namespace

void Mark(const char* step) {
  Profile& profile = State();
  // Marks past the 64th are dropped.
  if (!profile.enabled || profile.count == kMaxMarks) return;
  profile.marks[profile.count].step = step;
  QueryPerformanceCounter(&profile.marks[profile.count].at);
  ++profile.count;
}

void Write() {
  Profile& profile = State();
  if (!profile.enabled || profile.written) return;
  // This is set before the open, so a file that cannot be opened also ends all writing.
  profile.written = true;
  FILE* out = std::fopen(profile.file, "a");
  if (out == nullptr) return;
  const auto ms = [&](LONGLONG ticks) {
    return 1000.0 * static_cast<double>(ticks) / static_cast<double>(profile.frequency.QuadPart);
  };
  LONGLONG previous = profile.created;
  for (int i = 0; i < profile.count; ++i) {
    const LONGLONG at = profile.marks[i].at.QuadPart;
    // The first column is the time since the previous mark; for the first mark it is the time
    // since creation. The second column is the time since creation.
    std::fprintf(out, "%8.1f %8.1f  %s\n", ms(at - previous), ms(at - profile.created),
                 profile.marks[i].step);
    previous = at;
  }
  std::fprintf(out, "\n");
  std::fclose(out);
}

}  // namespace startup_profile
