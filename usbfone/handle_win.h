// The library's kernel-object owners: the handle owner shared with the other
// programs, and a critical section.
#pragma once

#include <windows.h>

#include "win/unique_handle.h"

namespace usbfone {

using win::UniqueHandle;

// A critical section that lives as long as its owner.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

}  // namespace usbfone
