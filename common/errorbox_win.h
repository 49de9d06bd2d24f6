// The one place where an error nobody handled is shown to the user.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace settings {

// A modal box with the error icon, the application title as caption and the
// error's text (with the final full stop rule). Returns when it is closed.
void ShowErrorBox(std::string_view text, std::string_view title);

// The same box through the wide API, for a program whose title holds
// characters outside the ANSI code page's reach; owned by `owner` if given.
void ShowErrorBox(std::wstring_view text, std::wstring_view title, HWND owner = nullptr);

}  // namespace settings
