// The settings program's small window layer (namespace form; the layer all
// programs share is ui): its title and message box, fonts, child-control
// creation and a modal loop for the dialogs, over the guarded window base,
// the error box and the text conversions of common/. The drawing handles'
// owners are in win/gdi.h.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/window_win.h"
#include "win/gdi.h"

namespace form {

// The application title: caption of every message box and of the error
// box (it is the program's title, common/errorbox_win.h).
const wchar_t* ApplicationTitle();

// A plain message box: application title, the text, no icon, one OK.
void ShowMessage(HWND owner, std::wstring_view text);

// "MS Sans Serif" at a pixel height (8 pt is 13 pixels at 96 dpi).
win::GdiObject MakeFont(int pixel_height, bool bold = false);

// Creates a child control with the given font.
HWND Child(HWND parent, const wchar_t* class_name, std::wstring_view text, DWORD style,
           int x, int y, int width, int height, int id, HFONT font, DWORD ex_style = 0);

// The text of a control, wide.
std::wstring TextOf(HWND control);

// Runs a modal loop for `dialog` until `*done` turns true or the dialog is
// destroyed; `owner` is disabled meanwhile. WM_QUIT is put back.
void RunModal(HWND dialog, HWND owner, const bool* done);

// Forwards the notifications of child controls (commands, notifications,
// colours, owner drawing, cursor) to the top-level window. Pages, panels
// and the like are of this class.
extern const wchar_t kContainerClass[];
void RegisterContainerClass();

}  // namespace form
