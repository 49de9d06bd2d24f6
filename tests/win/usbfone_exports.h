// The exports of a loaded usbfone.dll, for the test programs that load the
// library themselves. Each pointer has the type the host header gives its
// export (and the header's declarations are compiled against the library's
// definitions), so a test whose calls no longer fit the library does not
// compile.
#pragma once

#include <windows.h>

#include "sdk/usbfone.h"

namespace wintest {

// member, export name
#define USBFONE_TEST_EXPORTS(X)              \
  X(start, StartDeviceDetectionProc)         \
  X(close, CloseDevice)                      \
  X(change, HandleUsbDeviceChange)           \
  X(handsfree, SetHandfree)                  \
  X(backlight, LCDBklightOn)                 \
  X(contrast, LCDContrast)                   \
  X(slcd_command, SLCDCommand)               \
  X(slcd_data, SLCDData)                     \
  X(set_size, LCDSetSize)                    \
  X(invert, LCDInvert)                       \
  X(get_dc, LCDGetDC)                        \
  X(update, LCDUpdateArea)

struct UsbfoneExports {
#define USBFONE_TEST_MEMBER(member, name) USBFONE_PFN_##name member = nullptr;
  USBFONE_TEST_EXPORTS(USBFONE_TEST_MEMBER)
#undef USBFONE_TEST_MEMBER

  // Binds every export of module by name; whether all of them were there.
  bool Bind(HMODULE module) {
    bool all = true;
#define USBFONE_TEST_BIND(member, name)                                          \
  member = reinterpret_cast<USBFONE_PFN_##name>(                                 \
      reinterpret_cast<void*>(GetProcAddress(module, #name)));                   \
  all = all && member != nullptr;
    USBFONE_TEST_EXPORTS(USBFONE_TEST_BIND)
#undef USBFONE_TEST_BIND
    return all;
  }
};

#undef USBFONE_TEST_EXPORTS

}  // namespace wintest
