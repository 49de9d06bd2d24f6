// What a long-running host process holds: kernel handles, GDI objects,
// threads and private bytes, counted the same way on Windows and under Wine.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace wintest {

struct ProcessResources {
  long handles = 0;
  long gdiObjects = 0;
  long threads = 0;
  size_t privateBytes = 0;
};

// This process's counts right now.
ProcessResources MeasureProcess();

// This process's threads whose name (where the system keeps thread names)
// starts with prefix.
long CountThreadsNamed(const wchar_t* prefix);

// "handles 123, GDI objects 45, threads 6, private bytes 7890 KB".
std::string Describe(const ProcessResources& resources);

}  // namespace wintest
