/*
 * Converts between wide text and UTF-8, the system's ANSI page or code page 1252. Each conversion
 * makes two calls: the first, with no buffer, gives the length, and the second fills a string of
 * exactly that length. Empty input returns at once.
 */
#include "common/text_win.h"

#include <windows.h>

namespace ui {

namespace {

std::wstring Widen(UINT code_page, std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(code_page, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  // A failed length query gives 0, so the result is empty and the second call writes nothing.
  std::wstring result(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      length);
  return result;
}

std::string Narrow(UINT code_page, std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(code_page, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string result(static_cast<size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      length, nullptr, nullptr);
  return result;
}

}  // namespace

std::wstring Wide(std::string_view utf8) { return Widen(CP_UTF8, utf8); }

std::string Utf8(std::wstring_view text) { return Narrow(CP_UTF8, text); }

std::string ToAnsi(std::wstring_view text) { return Narrow(CP_ACP, text); }

std::wstring FromAnsi(std::string_view ansi) { return Widen(CP_ACP, ansi); }

std::wstring From1252(std::string_view text) { return Widen(1252, text); }

}  // namespace ui
