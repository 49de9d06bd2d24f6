// Compiled in both sub-builds and never linked: the SDK's header and the
// library's own definitions of its exports in one translation unit, so a
// function whose argument or result types, calling convention or linkage
// differ between the two is a compile error (a conflicting declaration of a
// C function), and so is a pointer type that does not match its function.
#define USBFONE_API
#include "sdk/usbfone.h"

#include <type_traits>

#include "usbfone/exports_win.cpp"

#define SAME_TYPE(name) \
  static_assert(std::is_same_v<decltype(&name), USBFONE_PFN_##name>, #name)
SAME_TYPE(StartDeviceDetectionProc);
SAME_TYPE(CloseDevice);
SAME_TYPE(HandleUsbDeviceChange);
SAME_TYPE(SetHandfree);
SAME_TYPE(LCDBklightOn);
SAME_TYPE(LCDContrast);
SAME_TYPE(SLCDCommand);
SAME_TYPE(SLCDData);
SAME_TYPE(LCDSetSize);
SAME_TYPE(LCDInvert);
SAME_TYPE(LCDGetDC);
SAME_TYPE(LCDUpdateArea);
static_assert(std::is_same_v<USBFONE_NOTIFY_PROC, usbfone::HostNotifyProc>);
