{
  Usbfone.pas: the host interface of usbfone.dll, the USB telephone handset
  library of Talvane Mono, for Delphi (7 and later, 32- and 64-bit) and Free
  Pascal hosts. The same exports, parameters, ordinals and calling convention
  as usbfone.h, the C header beside this folder; read its comments for what
  each function does.

  Add this file to the project (Delphi: Project > Add to Project, or put its
  folder on the search path; Free Pascal: -Fu<folder>) and name Usbfone in a
  uses clause. The program then imports usbfone.dll when it starts: put the
  library of the program's bitness beside it (dist/sdk/../win32 or win64).
  To load the library yourself, at a path of your choice and with a clear
  error when it lacks an export, use the unit UsbfoneDyn instead.

  Imports are by name. Define USBFONE_BY_ORDINAL (Delphi: Project > Options,
  conditional defines; Free Pascal: -dUSBFONE_BY_ORDINAL) to import by the
  ordinals instead.

  Call order:
    1. Call StartDeviceDetectionProc once.
    2. Call HandleUsbDeviceChange from your WM_DEVICECHANGE handling.
    3. After the "ready" notification, send commands and draw: LCDGetDC,
       draw, then LCDUpdateArea for the rectangle you changed.
    4. Call CloseDevice before the program ends (or the library is
       unloaded), and before calling StartDeviceDetectionProc again.
    LCDSetSize and LCDInvert may be called at any time.

  Every function is stdcall, takes and returns 32-bit values, and reports
  no error by an exception or by GetLastError.

  Threads: the callback runs on the library's device thread, one call at a
  time, never on yours. Post a message to your window and return
  (PostMessage, never SendMessage: CloseDevice waits for that thread, which
  makes its last "lost" call meanwhile). Touch no VCL or LCL object there.
}
unit Usbfone;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  Windows;

const
  UsbfoneDll = 'usbfone.dll';

  { Set in the environment of a host run without a handset, with
    dist/sdk/handset/handset.exe running: the library then talks to that
    window, the virtual handset, instead of the USB device. }
  USBFONE_HANDSET_ENV = 'USBFONE_HANDSET';
  USBFONE_HANDSET_VIRTUAL = 'virtual';

  { Message numbers this SDK's sample uses (WM_APP + 1 to 4); any values of
    your own will do. The callback gets (message, param1, param2):
      ready     (MsgDeviceReady, 0, 0)  the handset is open;
      lost      (MsgDeviceLost, 0, 0)   it went away, and once more when
                                        CloseDevice stops the library;
      key down  (MsgKeyDown, code, 0)   a key was pressed: matrix codes 1
                                        upward (row r, column c: 5 * r + c
                                        + 1), codes the handset reports by
                                        itself unchanged;
      key up    (MsgKeyUp, code, 0)     the last matrix key was released. }
  USBFONE_MSG_READY = $8000 + 1;
  USBFONE_MSG_LOST = $8000 + 2;
  USBFONE_MSG_KEY_DOWN = $8000 + 3;
  USBFONE_MSG_KEY_UP = $8000 + 4;

  { The handset found when you pass no vendor id of your own. }
  USBFONE_DEFAULT_VENDOR_ID = $0416;
  USBFONE_DEFAULT_PRODUCT_ID = $8201;

  { LCDGetDC's surface: 320 x 240, monochrome, the library's own (never
    delete it). The LCD shows its top-left 132 x 64 pixels unless LCDSetSize
    says otherwise; updates are widened to cells of 6 columns and pages of 8
    rows. Pixels drawn black are lit. }
  USBFONE_SURFACE_WIDTH = 320;
  USBFONE_SURFACE_HEIGHT = 240;
  USBFONE_LCD_DEFAULT_WIDTH = 132;
  USBFONE_LCD_DEFAULT_HEIGHT = 64;
  USBFONE_LCD_CELL_WIDTH = 6;
  USBFONE_LCD_PAGE_HEIGHT = 8;

type
  { The notification callback. It runs on the library's thread: post a
    message to your window and return. }
  TUsbfoneNotifyProc = procedure(Message, Param1, Param2: UINT); stdcall;

{ @1. Starts the library: the callback (nil silences every notification),
  the message numbers, the preferred handset (vendorId 0: the default one).
  msgSpare5 to msgSpare9 are stored and never used. Returns 1. }
function StartDeviceDetectionProc(NotifyProc: TUsbfoneNotifyProc; MsgDeviceReady,
  MsgDeviceLost, MsgKeyDown, MsgKeyUp, MsgSpare5, MsgSpare6, MsgSpare7, MsgSpare8,
  MsgSpare9, VendorId, ProductId: UINT): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 1 {$ELSE} name 'StartDeviceDetectionProc' {$ENDIF};

{ @2. Stops the library's threads (a last "lost" notification on the way)
  and releases the surface. Returns 1, within about 6 s at most. }
function CloseDevice: Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 2 {$ELSE} name 'CloseDevice' {$ENDIF};

{ @3. Call from WM_DEVICECHANGE: the library looks for the handset at once. }
procedure HandleUsbDeviceChange(AWParam, ALParam: UINT); stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 3 {$ELSE} name 'HandleUsbDeviceChange' {$ENDIF};

{ Commands: 1 when accepted for sending, 0 when refused. }

{ @8. Handsfree on (non-zero) or off. }
function SetHandfree(OnOff: UINT): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 8 {$ELSE} name 'SetHandfree' {$ENDIF};

{ @11. LCD backlight on (non-zero) or off. }
function LCDBklightOn(OnOff: UINT): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 11 {$ELSE} name 'LCDBklightOn' {$ENDIF};

{ @13. LCD contrast level. }
function LCDContrast(Level: Integer): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 13 {$ELSE} name 'LCDContrast' {$ENDIF};

{ @20. A command byte (low 8 bits) for the secondary display. }
function SLCDCommand(Command: UINT): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 20 {$ELSE} name 'SLCDCommand' {$ENDIF};

{ @21. Count bytes (low 8 bits) from Data for the secondary display, to
  Address (low 8 bits). }
function SLCDData(Address, Count: UINT; Data: PByte): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 21 {$ELSE} name 'SLCDData' {$ENDIF};

{ @10. The LCD's size in pixels; returns Width div 6. }
function LCDSetSize(Width, Height: Integer): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 10 {$ELSE} name 'LCDSetSize' {$ENDIF};

{ @12. Non-zero: later transfers turned by half a turn. Returns Flag. }
function LCDInvert(Flag: Integer): Integer; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 12 {$ELSE} name 'LCDInvert' {$ENDIF};

{ @14. The surface's device context; 0 before the start and after
  CloseDevice. }
function LCDGetDC: HDC; stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 14 {$ELSE} name 'LCDGetDC' {$ENDIF};

{ @15. Queues the rectangle (surface pixels) for the LCD; a width or height
  of 0 or less reaches the LCD's edge. Finish drawing first. }
procedure LCDUpdateArea(X, Y, Width, Height: Integer); stdcall;
  external UsbfoneDll {$IFDEF USBFONE_BY_ORDINAL} index 15 {$ELSE} name 'LCDUpdateArea' {$ENDIF};

implementation

end.
