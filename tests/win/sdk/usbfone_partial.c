/* A usbfone.dll that lacks one export, LCDUpdateArea (the last one the
 * Pascal loader binds), for the test of the loader's error: the others are
 * there by their plain names, and none is ever called. */
#include <windows.h>

#define EXPORT __declspec(dllexport)

EXPORT int WINAPI StartDeviceDetectionProc(void) { return 0; }
EXPORT int WINAPI CloseDevice(void) { return 0; }
EXPORT void WINAPI HandleUsbDeviceChange(void) {}
EXPORT int WINAPI SetHandfree(void) { return 0; }
EXPORT int WINAPI LCDBklightOn(void) { return 0; }
EXPORT int WINAPI LCDContrast(void) { return 0; }
EXPORT int WINAPI SLCDCommand(void) { return 0; }
EXPORT int WINAPI SLCDData(void) { return 0; }
EXPORT int WINAPI LCDSetSize(void) { return 0; }
EXPORT int WINAPI LCDInvert(void) { return 0; }
EXPORT HDC WINAPI LCDGetDC(void) { return NULL; }
