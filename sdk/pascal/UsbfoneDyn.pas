{
  UsbfoneDyn.pas: usbfone.dll loaded by the host itself, for Delphi (7 and
  later, 32- and 64-bit) and Free Pascal hosts. The same names as the unit
  Usbfone, whose constants and callback type this unit repeats, but each
  export is a procedure variable, nil until LoadUsbfone has bound it:

    LoadUsbfone('C:\Programa\usbfone.dll');   // or LoadUsbfone for the
    try                                       // usbfone.dll Windows finds
      StartDeviceDetectionProc(...);
      ...
      CloseDevice;
    finally
      UnloadUsbfone;
    end;

  LoadUsbfone raises EUsbfoneLoadError when the library cannot be loaded,
  and when it lacks an export, naming the export and its ordinal; it then
  leaves nothing loaded. A program names either Usbfone (imported when the
  program starts) or UsbfoneDyn in its uses clause; naming both, the one
  listed last wins.

  Threads: the callback runs on the library's device thread, never on yours.
  Post a message to your window and return (PostMessage, never SendMessage:
  CloseDevice waits for that thread, which makes its last "lost" call
  meanwhile). Call CloseDevice before UnloadUsbfone: the library's threads
  run its code until then.
}
unit UsbfoneDyn;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  Windows, SysUtils, Usbfone;

const
  UsbfoneDll = Usbfone.UsbfoneDll;
  USBFONE_HANDSET_ENV = Usbfone.USBFONE_HANDSET_ENV;
  USBFONE_HANDSET_VIRTUAL = Usbfone.USBFONE_HANDSET_VIRTUAL;
  USBFONE_MSG_READY = Usbfone.USBFONE_MSG_READY;
  USBFONE_MSG_LOST = Usbfone.USBFONE_MSG_LOST;
  USBFONE_MSG_KEY_DOWN = Usbfone.USBFONE_MSG_KEY_DOWN;
  USBFONE_MSG_KEY_UP = Usbfone.USBFONE_MSG_KEY_UP;
  USBFONE_DEFAULT_VENDOR_ID = Usbfone.USBFONE_DEFAULT_VENDOR_ID;
  USBFONE_DEFAULT_PRODUCT_ID = Usbfone.USBFONE_DEFAULT_PRODUCT_ID;
  USBFONE_SURFACE_WIDTH = Usbfone.USBFONE_SURFACE_WIDTH;
  USBFONE_SURFACE_HEIGHT = Usbfone.USBFONE_SURFACE_HEIGHT;
  USBFONE_LCD_DEFAULT_WIDTH = Usbfone.USBFONE_LCD_DEFAULT_WIDTH;
  USBFONE_LCD_DEFAULT_HEIGHT = Usbfone.USBFONE_LCD_DEFAULT_HEIGHT;
  USBFONE_LCD_CELL_WIDTH = Usbfone.USBFONE_LCD_CELL_WIDTH;
  USBFONE_LCD_PAGE_HEIGHT = Usbfone.USBFONE_LCD_PAGE_HEIGHT;

type
  TUsbfoneNotifyProc = Usbfone.TUsbfoneNotifyProc;
  EUsbfoneLoadError = class(Exception);

  { The exports' types, as in usbfone.h's USBFONE_PFN_... }
  TStartDeviceDetectionProc = function(NotifyProc: TUsbfoneNotifyProc; MsgDeviceReady,
    MsgDeviceLost, MsgKeyDown, MsgKeyUp, MsgSpare5, MsgSpare6, MsgSpare7, MsgSpare8,
    MsgSpare9, VendorId, ProductId: UINT): Integer; stdcall;
  TCloseDevice = function: Integer; stdcall;
  THandleUsbDeviceChange = procedure(AWParam, ALParam: UINT); stdcall;
  TSetHandfree = function(OnOff: UINT): Integer; stdcall;
  TLCDBklightOn = function(OnOff: UINT): Integer; stdcall;
  TLCDContrast = function(Level: Integer): Integer; stdcall;
  TSLCDCommand = function(Command: UINT): Integer; stdcall;
  TSLCDData = function(Address, Count: UINT; Data: PByte): Integer; stdcall;
  TLCDSetSize = function(Width, Height: Integer): Integer; stdcall;
  TLCDInvert = function(Flag: Integer): Integer; stdcall;
  TLCDGetDC = function: HDC; stdcall;
  TLCDUpdateArea = procedure(X, Y, Width, Height: Integer); stdcall;

var
  StartDeviceDetectionProc: TStartDeviceDetectionProc;
  CloseDevice: TCloseDevice;
  HandleUsbDeviceChange: THandleUsbDeviceChange;
  SetHandfree: TSetHandfree;
  LCDBklightOn: TLCDBklightOn;
  LCDContrast: TLCDContrast;
  SLCDCommand: TSLCDCommand;
  SLCDData: TSLCDData;
  LCDSetSize: TLCDSetSize;
  LCDInvert: TLCDInvert;
  LCDGetDC: TLCDGetDC;
  LCDUpdateArea: TLCDUpdateArea;

{ Loads the library (a name Windows looks for, or a path) and binds every
  export by name; raises EUsbfoneLoadError, leaving nothing loaded, when it
  cannot. Loading again first unloads. }
procedure LoadUsbfone(const Path: string = UsbfoneDll);
{ Unloads the library and sets every export back to nil. Call CloseDevice
  first when StartDeviceDetectionProc was called. }
procedure UnloadUsbfone;
function UsbfoneLoaded: Boolean;

implementation

var
  Module: HMODULE = 0;

procedure Clear;
begin
  StartDeviceDetectionProc := nil;
  CloseDevice := nil;
  HandleUsbDeviceChange := nil;
  SetHandfree := nil;
  LCDBklightOn := nil;
  LCDContrast := nil;
  SLCDCommand := nil;
  SLCDData := nil;
  LCDSetSize := nil;
  LCDInvert := nil;
  LCDGetDC := nil;
  LCDUpdateArea := nil;
end;

procedure UnloadUsbfone;
begin
  Clear;
  if Module <> 0 then
    FreeLibrary(Module);
  Module := 0;
end;

function UsbfoneLoaded: Boolean;
begin
  Result := Module <> 0;
end;

{ The export of that name and ordinal; raises when the library lacks it. }
function Bind(const Path: string; Name: PAnsiChar; Ordinal: Integer): Pointer;
begin
  Result := GetProcAddress(Module, Name);
  if Result = nil then
    raise EUsbfoneLoadError.CreateFmt('%s: the export %s (ordinal %d) is missing',
      [Path, string(AnsiString(Name)), Ordinal]);
end;

procedure LoadUsbfone(const Path: string);
var
  Error: DWORD;
begin
  UnloadUsbfone;
  Module := LoadLibrary(PChar(Path));
  if Module = 0 then
  begin
    Error := GetLastError;
    raise EUsbfoneLoadError.CreateFmt('%s could not be loaded: %s (error %d)',
      [Path, SysErrorMessage(Error), Error]);
  end;
  try
    @StartDeviceDetectionProc := Bind(Path, 'StartDeviceDetectionProc', 1);
    @CloseDevice := Bind(Path, 'CloseDevice', 2);
    @HandleUsbDeviceChange := Bind(Path, 'HandleUsbDeviceChange', 3);
    @SetHandfree := Bind(Path, 'SetHandfree', 8);
    @LCDBklightOn := Bind(Path, 'LCDBklightOn', 11);
    @LCDContrast := Bind(Path, 'LCDContrast', 13);
    @SLCDCommand := Bind(Path, 'SLCDCommand', 20);
    @SLCDData := Bind(Path, 'SLCDData', 21);
    @LCDSetSize := Bind(Path, 'LCDSetSize', 10);
    @LCDInvert := Bind(Path, 'LCDInvert', 12);
    @LCDGetDC := Bind(Path, 'LCDGetDC', 14);
    @LCDUpdateArea := Bind(Path, 'LCDUpdateArea', 15);
  except
    UnloadUsbfone;
    raise;
  end;
end;

end.
