{
  A small host of usbfone.dll in Pascal, the twin of ../sample/usbfone_sample.c:
  starts the library, lists the notifications it receives in its window
  (handset ready, lost, keys pressed and released) and, while the handset is
  there, shows a clock on its LCD, redrawn every second. The window also
  shows what the LCD shows. The Windows API only: no VCL, no LCL.

    UsbfoneSample.exe [/log file]

  /log appends every notification line, and "lcd HH:MM:SS" for every clock
  drawn on the LCD, to the file, one line each.

  Build with Delphi (7 and later; Win32 or Win64 platform): open this file
  as a project, or
    dcc32 UsbfoneSample.dpr             (dcc64 for 64-bit)
  (Delphi XE2 and later on the command line: dcc32 -NSWinapi;System ..., the
  unit scope names the IDE sets by default, so that Windows, Messages and
  SysUtils are found)
  with Free Pascal:
    fpc -Twin32 -Pi386 UsbfoneSample.dpr      (-Twin64 -Px86_64 for 64-bit)
  and put usbfone.dll of the same bitness beside the program. Defined
  USBFONE_DYNAMIC (-dUSBFONE_DYNAMIC), the program loads the library itself
  through UsbfoneDyn and says so when it cannot.
}
program UsbfoneSample;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$APPTYPE GUI}

uses
  Windows, Messages,
{$IFDEF USBFONE_DYNAMIC}
  SysUtils, UsbfoneDyn;
{$ELSE}
  Usbfone;
{$ENDIF}

const
  CLOCK_TIMER = 1;
  LIST_ID = 100;
  { The clock takes the top five pages of the LCD, the date the bottom
    three: each band is redrawn and sent on its own. }
  TIME_BAND_HEIGHT = 40;
  PREVIEW_SCALE = 2;
  CLASS_NAME = 'UsbfoneSample';

var
  MainWindow: HWND = 0;
  List: HWND = 0;
  LogFile: THandle = INVALID_HANDLE_VALUE;
  TimeFont: HFONT = 0;
  DateFont: HFONT = 0;
  Ready: Boolean = False;
  DateShown: Word = 0;

{ The library's device thread: hand the notification over to the window's
  thread and return at once. }
procedure OnUsbfone(Message, Param1, Param2: UINT); stdcall;
begin
  PostMessage(MainWindow, Message, WPARAM(Param1), LPARAM(Param2));
end;

{ Two digits (or Width), zero-padded: no SysUtils needed. }
function Digits(Value: Cardinal; Width: Integer): AnsiString;
begin
  Result := '';
  repeat
    Result := AnsiChar(Ord('0') + Value mod 10) + Result;
    Value := Value div 10;
  until Value = 0;
  while Length(Result) < Width do
    Result := '0' + Result;
end;

function TimeText(const Now: TSystemTime): AnsiString;
begin
  Result := Digits(Now.wHour, 2) + ':' + Digits(Now.wMinute, 2) + ':' + Digits(Now.wSecond, 2);
end;

procedure WriteLog(const Text: AnsiString);
var
  Line: AnsiString;
  Written: DWORD;
begin
  if LogFile = INVALID_HANDLE_VALUE then
    Exit;
  Line := Text + #13#10;
  WriteFile(LogFile, PAnsiChar(Line)^, Length(Line), Written, nil);
end;

{ A line in the window's list, and in the log. }
procedure Note(const Text: AnsiString);
var
  Now: TSystemTime;
  Line: AnsiString;
  Index: LRESULT;
begin
  GetLocalTime(Now);
  Line := TimeText(Now) + '  ' + Text;
  Index := SendMessageA(List, LB_ADDSTRING, 0, LPARAM(PAnsiChar(Line)));
  if Index >= 0 then
    SendMessageA(List, LB_SETTOPINDEX, WPARAM(Index), 0);
  WriteLog(Text);
end;

procedure DrawBand(DC: HDC; Top, Height: Integer; Font: HFONT; const Text: AnsiString);
var
  Band: TRect;
  Previous: HGDIOBJ;
begin
  SetRect(Band, 0, Top, USBFONE_LCD_DEFAULT_WIDTH, Top + Height);
  PatBlt(DC, Band.Left, Band.Top, Band.Right - Band.Left, Band.Bottom - Band.Top, WHITENESS);
  Previous := SelectObject(DC, Font);
  SetTextColor(DC, RGB(0, 0, 0));
  SetBkMode(DC, TRANSPARENT);
  DrawTextA(DC, PAnsiChar(Text), -1, Band, DT_CENTER or DT_VCENTER or DT_SINGLELINE or DT_NOPREFIX);
  SelectObject(DC, Previous);
end;

{ Draws the time (and the date when it changed) on the library's surface
  and queues the changed bands for the LCD. }
procedure DrawClock;
var
  DC: HDC;
  Now: TSystemTime;
  Text: AnsiString;
begin
  DC := LCDGetDC;
  if (DC = 0) or not Ready then
    Exit;
  GetLocalTime(Now);
  Text := TimeText(Now);
  DrawBand(DC, 0, TIME_BAND_HEIGHT, TimeFont, Text);
  LCDUpdateArea(0, 0, USBFONE_LCD_DEFAULT_WIDTH, TIME_BAND_HEIGHT);
  if Now.wDay <> DateShown then
  begin
    DrawBand(DC, TIME_BAND_HEIGHT, USBFONE_LCD_DEFAULT_HEIGHT - TIME_BAND_HEIGHT, DateFont,
      Digits(Now.wDay, 2) + '/' + Digits(Now.wMonth, 2) + '/' + Digits(Now.wYear, 4));
    LCDUpdateArea(0, TIME_BAND_HEIGHT, 0, 0); { to the LCD's edges }
    DateShown := Now.wDay;
  end;
  WriteLog('lcd ' + Text);
  InvalidateRect(MainWindow, nil, False);
end;

{ What the LCD shows, twice its size, above the list. }
procedure PaintPreview(Target: HDC);
const
  Width = USBFONE_LCD_DEFAULT_WIDTH * PREVIEW_SCALE;
  Height = USBFONE_LCD_DEFAULT_HEIGHT * PREVIEW_SCALE;
var
  Surface: HDC;
begin
  Surface := LCDGetDC;
  Rectangle(Target, 9, 9, 11 + Width, 11 + Height);
  if (Surface <> 0) and Ready then
  begin
    SetTextColor(Target, RGB(0, 0, 0));
    SetBkColor(Target, RGB(200, 220, 160));
    StretchBlt(Target, 10, 10, Width, Height, Surface, 0, 0, USBFONE_LCD_DEFAULT_WIDTH,
      USBFONE_LCD_DEFAULT_HEIGHT, SRCCOPY);
  end
  else
    PatBlt(Target, 10, 10, Width, Height, WHITENESS);
end;

function CreateLcdFont(Height, Weight: Integer): HFONT;
begin
  Result := CreateFontA(Height, 0, 0, 0, Weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
    CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, 'Tahoma');
end;

function WindowProc(Window: HWND; Message: UINT; W: WPARAM; L: LPARAM): LRESULT; stdcall;
var
  Paint: TPaintStruct;
  DC: HDC;
begin
  Result := 0;
  case Message of
    WM_CREATE:
      begin
        MainWindow := Window;
        List := CreateWindowExA(WS_EX_CLIENTEDGE, 'LISTBOX', nil,
          WS_CHILD or WS_VISIBLE or WS_VSCROLL or LBS_NOINTEGRALHEIGHT, 0, 0, 0, 0, Window,
          HMENU(LIST_ID), HInstance, nil);
        SendMessageA(List, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), 0);
        TimeFont := CreateLcdFont(-24, FW_BOLD);
        DateFont := CreateLcdFont(-14, FW_NORMAL);
        { Notifications as window messages; vendor 0: the default handset. }
        StartDeviceDetectionProc(OnUsbfone, USBFONE_MSG_READY, USBFONE_MSG_LOST,
          USBFONE_MSG_KEY_DOWN, USBFONE_MSG_KEY_UP, 0, 0, 0, 0, 0, 0, 0);
        SetTimer(Window, CLOCK_TIMER, 1000, nil);
        Note('biblioteca iniciada, procurando o aparelho');
      end;
    WM_SIZE:
      MoveWindow(List, 10, 20 + USBFONE_LCD_DEFAULT_HEIGHT * PREVIEW_SCALE,
        LoWord(L) - 20, HiWord(L) - 30 - USBFONE_LCD_DEFAULT_HEIGHT * PREVIEW_SCALE, True);
    WM_PAINT:
      begin
        DC := BeginPaint(Window, Paint);
        PaintPreview(DC);
        EndPaint(Window, Paint);
      end;
    WM_TIMER:
      if W = CLOCK_TIMER then
        DrawClock;
    WM_DEVICECHANGE:
      begin
        { The library looks for the handset at once instead of at its next scan. }
        HandleUsbDeviceChange(UINT(W), UINT(L));
        Result := 1;
      end;
    USBFONE_MSG_READY:
      begin
        Ready := True;
        DateShown := 0;
        Note('aparelho pronto');
        LCDBklightOn(1);
        DrawClock;
      end;
    USBFONE_MSG_LOST:
      begin
        Ready := False;
        Note('aparelho perdido');
        InvalidateRect(Window, nil, False);
      end;
    USBFONE_MSG_KEY_DOWN:
      Note('tecla ' + Digits(Cardinal(W), 1) + ' pressionada');
    USBFONE_MSG_KEY_UP:
      Note('tecla ' + Digits(Cardinal(W), 1) + ' solta');
    WM_DESTROY:
      begin
        KillTimer(Window, CLOCK_TIMER);
        { Its last "lost" call posts to a window that is gone: harmless. }
        CloseDevice;
        DeleteObject(TimeFont);
        DeleteObject(DateFont);
        PostQuitMessage(0);
      end;
  else
    Result := DefWindowProcA(Window, Message, W, L);
  end;
end;

procedure OpenLog;
var
  I: Integer;
begin
  for I := 1 to ParamCount - 1 do
    if lstrcmpi(PChar(ParamStr(I)), '/log') = 0 then
      LogFile := CreateFile(PChar(ParamStr(I + 1)), FILE_APPEND_DATA,
        FILE_SHARE_READ or FILE_SHARE_WRITE, nil, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
end;

var
  WindowClass: TWndClassA;
  Msg: TMsg;
  Window: HWND;
begin
{$IFDEF USBFONE_DYNAMIC}
  try
    LoadUsbfone; { usbfone.dll beside the program }
  except
    on E: Exception do
    begin
      MessageBox(0, PChar(E.Message), 'usbfone.dll', MB_ICONERROR);
      Halt(1);
    end;
  end;
{$ENDIF}
  OpenLog;
  FillChar(WindowClass, SizeOf(WindowClass), 0);
  WindowClass.lpfnWndProc := @WindowProc;
  WindowClass.hInstance := HInstance;
  WindowClass.hCursor := LoadCursor(0, IDC_ARROW);
  WindowClass.hIcon := LoadIcon(0, IDI_APPLICATION);
  WindowClass.hbrBackground := HBRUSH(COLOR_BTNFACE + 1);
  WindowClass.lpszClassName := CLASS_NAME;
  if RegisterClassA(WindowClass) = 0 then
    Halt(1);
  Window := CreateWindowExA(0, CLASS_NAME, 'usbfone.dll: exemplo de programa hospedeiro',
    WS_OVERLAPPEDWINDOW, Integer(CW_USEDEFAULT), Integer(CW_USEDEFAULT), 380, 420, 0, 0,
    HInstance, nil);
  if Window = 0 then
    Halt(1);
  ShowWindow(Window, CmdShow);
  UpdateWindow(Window);
  while GetMessageA(Msg, 0, 0, 0) do
  begin
    TranslateMessage(Msg);
    DispatchMessageA(Msg);
  end;
{$IFDEF USBFONE_DYNAMIC}
  UnloadUsbfone;
{$ENDIF}
  if LogFile <> INVALID_HANDLE_VALUE then
    CloseHandle(LogFile);
  Halt(Msg.wParam);
end.
