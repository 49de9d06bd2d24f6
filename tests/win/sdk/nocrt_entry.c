/*
 * The entry point of the sample host when it is linked the way Microsoft's
 * linker links, without any C runtime (lld-link /nodefaultlib): what the
 * runtime's start-up would do before WinMain, reduced to what the sample
 * needs.
 */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

void SampleEntry(void) {
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  ExitProcess((UINT)WinMain(GetModuleHandleA(NULL), NULL, GetCommandLineA(),
                            (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow
                                                                     : SW_SHOWDEFAULT));
}
