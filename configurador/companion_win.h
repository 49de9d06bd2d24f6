// Starting and stopping the companion programs.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace companion {

// Full path of the running program's file.
std::string ModulePath();

// The program folder: the running program's folder, ending with a backslash.
std::string ProgramFolder();

// Starts a program as the shell would on a double click: no owner window,
// the default verb, no arguments, no working folder, shown normally. The
// result is not examined: a missing file simply starts nothing.
void StartProgram(const std::string& path);

// The first top-level window with this title and, when window_class is not
// null, this class (compared without regard to letter case). The texts are
// in code page 1252, as the companion names are written here.
HWND FindCompanionWindow(const char* window_class, std::string_view title);

// The same lookup with wide texts, so that a title outside the ASCII range
// matches in any ANSI code page.
HWND FindCompanionWindowW(const wchar_t* window_class, std::wstring_view title);

// Asks a companion program to end. A null window makes this a no-op.
void PostClose(HWND window);

}  // namespace companion
