// The programs' one error box: where an error that no handler caught, or an
// error a program reports on purpose, is shown to the user. Every program
// and page shows its errors through ShowErrorBox; the other message boxes
// are questions and notices (tools/check-layout.sh lists them).
#pragma once

#include <windows.h>

#include <string_view>

namespace ui {

// The program's title: the caption of its error box. Each program that
// uses this layer defines it once.
const wchar_t* ProgramTitle();

// A modal box with the error icon, the program's title as caption and the
// error's text (with the final full stop rule, common/final_stop.h); owned
// by `owner` when given, else modal to the calling thread's windows.
// Returns when it is closed. Never throws: without memory for the full
// stop's copy, the text is shown as it came (cut at 1023 characters).
void ShowErrorBox(HWND owner, std::wstring_view text) noexcept;

}  // namespace ui
