// GetTickCount64 for the 32-bit programs, in place of kernel32's import.
//
// MinGW's posix threads runtime, linked statically into every program and
// into usbfone.dll, calls GetTickCount64, which Windows XP's kernel32 does
// not have; XP refuses to start a program with an import it cannot find.
// This file defines the import's pointer itself, so the linker takes no
// GetTickCount64 import from kernel32. On its first call the pointer is set
// to kernel32's own function where Windows has it (Vista and later: the very
// same count as before), and on XP to the 32-bit tick count carried into 64
// bits.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "win/tick_carry.h"

namespace {

using TickCount64 = ULONGLONG(WINAPI*)();

std::atomic<uint64_t> carried_count{0};

ULONGLONG WINAPI CarriedTickCount64() {
  return win::CarryTickCount(carried_count, [] { return static_cast<uint32_t>(GetTickCount()); });
}

ULONGLONG WINAPI FirstTickCount64();

}  // namespace

// The name the runtime's calls go through (i686 decoration: stdcall, no
// arguments). A pointer-sized store is atomic on x86, so threads that race
// on the first call each store the same function.
extern "C" {
__attribute__((used)) TickCount64 tick_count64_import __asm__("__imp__GetTickCount64@0") =
    FirstTickCount64;
}

namespace {

ULONGLONG WINAPI FirstTickCount64() {
  auto system = reinterpret_cast<TickCount64>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
  tick_count64_import = system ? system : CarriedTickCount64;
  return tick_count64_import();
}

}  // namespace
