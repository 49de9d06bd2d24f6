// Text conversions at the edge of the window API: the programs keep UTF-8 or
// ANSI text, the windows take wide text.
#pragma once

#include <string>
#include <string_view>

namespace ui {

// Wide text for the window API from UTF-8 sources.
std::wstring Wide(std::string_view utf8);
// And back, for texts that travel as UTF-8 (paths, error texts).
std::string Utf8(std::wstring_view text);
// The system's ANSI code page, as the registry stores texts, and back.
std::string ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view ansi);
// Code page 1252 whatever the system's ANSI page: the fixed names of the
// companion programs' windows are written in it.
std::wstring From1252(std::string_view text);

}  // namespace ui
