/*
 * usbfone.h: the host interface of usbfone.dll, the USB telephone handset
 * library of Talvane Mono.
 *
 * For C and C++ hosts, built with MinGW-w64 or Microsoft's compiler. Link with
 * the import library beside this header (usbfone.dll.a for MinGW, usbfone.lib
 * for Microsoft's linker; the x64 folder holds those of the 64-bit twin), or
 * load the library yourself and use the USBFONE_PFN_... pointer types.
 *
 * The library finds the handset (USB vendor 0x0416, product 0x8201, or a pair
 * you prefer), reads its keys on a thread of its own and tells your program
 * through one callback; it sends handsfree, backlight, contrast and
 * secondary-display (SLCD) commands, and copies a monochrome drawing surface
 * that you paint on to the handset's graphic LCD.
 *
 * Call order:
 *   1. Load the library (linking with the import library does it).
 *   2. Call StartDeviceDetectionProc once.
 *   3. Call HandleUsbDeviceChange from your WM_DEVICECHANGE handling.
 *   4. After the "ready" notification, send commands and draw: LCDGetDC, draw,
 *      then LCDUpdateArea for the rectangle you changed.
 *   5. Call CloseDevice before the library is unloaded, and before calling
 *      StartDeviceDetectionProc again.
 *   LCDSetSize and LCDInvert may be called at any time.
 *
 * Every function is WINAPI (stdcall on 32-bit Windows: the called function
 * removes its arguments), takes and returns 32-bit values, and is exported
 * under its undecorated name and the ordinal given beside it. No function
 * reports an error by an exception or by GetLastError.
 */
#ifndef USBFONE_H
#define USBFONE_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declarations import from usbfone.dll; define USBFONE_API as nothing before
 * including this header to call through the import library's stubs instead. */
#ifndef USBFONE_API
#define USBFONE_API __declspec(dllimport)
#endif

/* ---- notifications -------------------------------------------------------
 *
 * The callback receives the message numbers you passed to
 * StartDeviceDetectionProc, with these parameters:
 *
 *   ready      (msgDeviceReady, 0, 0)  the handset is open; about 5 s after
 *              the start, or 3 s after the handset was plugged in (the
 *              library looks for it every 5 s, and at once after
 *              HandleUsbDeviceChange).
 *   lost       (msgDeviceLost, 0, 0)   the handset went away (unplugged, or
 *              its reads failed); also sent once more when CloseDevice stops
 *              the library.
 *   key down   (msgKeyDown, code, 0)   a key was pressed. Codes from the
 *              handset's key matrix run from 1 upward, five to a row (the
 *              matrix's row bit r and column bit c give 5 * r + c + 1);
 *              codes the handset reports by itself are passed unchanged. What each code means on your
 *              handset is yours to map.
 *   key up     (msgKeyUp, code, 0)     the last matrix key pressed was
 *              released.
 *
 * The callback runs on the library's device thread, one call at a time,
 * never on yours. Return promptly, and never wait in it for the thread that
 * calls CloseDevice (no SendMessage to that thread's windows): CloseDevice
 * waits for the device thread, which makes its last "lost" call meanwhile.
 * PostMessage to your window is the safe thing to do; picking message
 * numbers from WM_APP upward lets your window procedure take them as they
 * come, with param1 and param2 as wParam and lParam.
 */
typedef void(WINAPI *USBFONE_NOTIFY_PROC)(UINT message, UINT param1, UINT param2);

/* Message numbers this SDK's sample uses; any values of your own will do. */
#define USBFONE_MSG_READY (WM_APP + 1)
#define USBFONE_MSG_LOST (WM_APP + 2)
#define USBFONE_MSG_KEY_DOWN (WM_APP + 3)
#define USBFONE_MSG_KEY_UP (WM_APP + 4)

/* The handset found when you pass no vendor id of your own. */
#define USBFONE_DEFAULT_VENDOR_ID 0x0416
#define USBFONE_DEFAULT_PRODUCT_ID 0x8201

/* ---- the LCD drawing surface ---------------------------------------------
 *
 * LCDGetDC hands out a memory device context holding a 320 x 240 monochrome
 * bitmap. It stays the library's: never delete, release or keep it beyond
 * CloseDevice (after which LCDGetDC returns NULL). It is not cleared at the
 * start: paint the background yourself. Pixels you draw black are lit on the
 * LCD.
 *
 * The LCD shows the surface's top-left corner: 132 x 64 pixels unless
 * LCDSetSize says otherwise. It is addressed in pages of 8 rows and cells of
 * 6 columns, so an update is widened to whole cells and pages; rows of a last
 * partial page are never sent. LCDUpdateArea(x, y, w, h) queues the rectangle
 * and returns at once; a width or height of 0 or less means "to the LCD's
 * edge", so LCDUpdateArea(0, 0, 0, 0) sends the whole LCD. The library's
 * display thread sends what the surface shows when it takes the rectangle,
 * not when you queued it: finish drawing before you call LCDUpdateArea.
 * Updates made before the library runs (or before its display thread has
 * started, just after StartDeviceDetectionProc) and after CloseDevice are
 * dropped. Without a handset, each report costs about one second of retries:
 * draw only between "ready" and "lost".
 */
#define USBFONE_SURFACE_WIDTH 320
#define USBFONE_SURFACE_HEIGHT 240
#define USBFONE_LCD_DEFAULT_WIDTH 132
#define USBFONE_LCD_DEFAULT_HEIGHT 64
#define USBFONE_LCD_CELL_WIDTH 6
#define USBFONE_LCD_PAGE_HEIGHT 8

/* ---- the exports, with their ordinals -------------------------------------*/

/* @1. Starts the library: stores the callback (NULL silences every
 * notification) and the message numbers, prefers the handset with vendorId
 * and productId (low 16 bits; vendorId 0 means the default handset only),
 * creates the drawing surface and starts the library's threads. msgSpare5 to
 * msgSpare9 are stored and never used. Returns 1. */
USBFONE_API int WINAPI StartDeviceDetectionProc(
    USBFONE_NOTIFY_PROC notifyProc, UINT msgDeviceReady, UINT msgDeviceLost,
    UINT msgKeyDown, UINT msgKeyUp, UINT msgSpare5, UINT msgSpare6, UINT msgSpare7,
    UINT msgSpare8, UINT msgSpare9, UINT vendorId, UINT productId);

/* @2. Stops the library's threads (a last "lost" notification is made on the
 * way) and releases the drawing surface. Returns 1, normally within a few
 * milliseconds and never after more than about 6 s. */
USBFONE_API int WINAPI CloseDevice(void);

/* @3. Tells the library that USB devices came or went (call it from
 * WM_DEVICECHANGE; both arguments are ignored): it looks for the handset at
 * once instead of at its next 5-second scan. */
USBFONE_API void WINAPI HandleUsbDeviceChange(UINT wParam, UINT lParam);

/* Commands. Each returns 1 when it was accepted for sending, 0 when it was
 * refused; accepted does not mean the handset received it. A command waits
 * until its reports were handed to the handset (about a second per report
 * when none is open). */

/* @8. Handsfree on (non-zero) or off. */
USBFONE_API int WINAPI SetHandfree(UINT on);
/* @11. LCD backlight on (non-zero) or off. */
USBFONE_API int WINAPI LCDBklightOn(UINT on);
/* @13. LCD contrast level. */
USBFONE_API int WINAPI LCDContrast(int level);
/* @20. A command byte (low 8 bits) for the secondary display. */
USBFONE_API int WINAPI SLCDCommand(UINT command);
/* @21. Data for the secondary display: count bytes (low 8 bits) from data, to
 * address (low 8 bits). */
USBFONE_API int WINAPI SLCDData(UINT address, UINT count, const BYTE *data);

/* @10. The LCD's size in pixels, for later transfers; returns width / 6, the
 * cells per row. */
USBFONE_API int WINAPI LCDSetSize(int width, int height);
/* @12. Non-zero: later transfers show the surface turned by half a turn (for
 * a handset whose LCD is mounted upside down). Returns flag. */
USBFONE_API int WINAPI LCDInvert(int flag);
/* @14. The surface's device context, or NULL before the start and after
 * CloseDevice. */
USBFONE_API HDC WINAPI LCDGetDC(void);
/* @15. Queues the rectangle (surface pixels) for transfer to the LCD. */
USBFONE_API void WINAPI LCDUpdateArea(int x, int y, int width, int height);

/* ---- for hosts that load the library themselves ---------------------------
 * GetProcAddress(module, "StartDeviceDetectionProc"), or by ordinal with
 * MAKEINTRESOURCEA(1). */
typedef int(WINAPI *USBFONE_PFN_StartDeviceDetectionProc)(USBFONE_NOTIFY_PROC, UINT, UINT, UINT,
                                                          UINT, UINT, UINT, UINT, UINT, UINT,
                                                          UINT, UINT);
typedef int(WINAPI *USBFONE_PFN_CloseDevice)(void);
typedef void(WINAPI *USBFONE_PFN_HandleUsbDeviceChange)(UINT, UINT);
typedef int(WINAPI *USBFONE_PFN_SetHandfree)(UINT);
typedef int(WINAPI *USBFONE_PFN_LCDBklightOn)(UINT);
typedef int(WINAPI *USBFONE_PFN_LCDContrast)(int);
typedef int(WINAPI *USBFONE_PFN_SLCDCommand)(UINT);
typedef int(WINAPI *USBFONE_PFN_SLCDData)(UINT, UINT, const BYTE *);
typedef int(WINAPI *USBFONE_PFN_LCDSetSize)(int, int);
typedef int(WINAPI *USBFONE_PFN_LCDInvert)(int);
typedef HDC(WINAPI *USBFONE_PFN_LCDGetDC)(void);
typedef void(WINAPI *USBFONE_PFN_LCDUpdateArea)(int, int, int, int);

#ifdef __cplusplus
}
#endif

#endif /* USBFONE_H */
