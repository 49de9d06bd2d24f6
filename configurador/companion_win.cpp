/*
 * The Windows side of the companion helpers. It finds this program's path and folder, starts a
 * program through the shell, finds a top-level window by exact title and an optional
 * case-insensitive class, and posts WM_CLOSE to it. The narrow lookup converts its code-page-1252
 * texts to wide and runs the same enumeration.
 */
#include "configurador/companion_win.h"

#include <shellapi.h>

#include <vector>

#include "configurador/companion.h"

namespace companion {

std::string ModulePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(
        nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // When the path is truncated, the returned length equals the buffer size. A shorter length
    // therefore means the whole path fit, and the buffer grows 260, 520, 1040 and so on until it
    // does.
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

std::string ProgramFolder() { return FolderOf(ModulePath()); }

void StartProgram(const std::string& path) {
  ShellExecuteA(nullptr, nullptr, path.c_str(), "", nullptr, SW_SHOWNORMAL);
}

namespace {

struct WideQuery {
  const wchar_t* window_class;
  std::wstring_view title;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindowW(HWND window, LPARAM param) {
  auto* query = reinterpret_cast<WideQuery*>(param);
  wchar_t text[256];
  const int length = GetWindowTextW(window, text, 256);
  // The title must match exactly, length included. A window whose text cannot be read counts as
  // having an empty title.
  if (std::wstring_view(text, length > 0 ? length : 0) != query->title) return TRUE;
  if (query->window_class) {
    wchar_t name[256];
    const int name_length = GetClassNameW(window, name, 256);
    if (name_length <= 0 || lstrcmpiW(name, query->window_class) != 0) {
      return TRUE;
    }
  }
  query->found = window;
  // Returning FALSE stops EnumWindows, so the first match in enumeration order wins.
  return FALSE;
}

}  // namespace

HWND FindCompanionWindowW(const wchar_t* window_class, std::wstring_view title) {
  WideQuery query{window_class, title};
  EnumWindows(MatchWindowW, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

HWND FindCompanionWindow(const char* window_class, std::string_view title) {
  // The names are fixed in code page 1252, whatever the system's ANSI page.
  const auto wide = [](std::string_view text) {
    // Code page 1252 has one byte per character, so the wide text never needs more characters than
    // the input has bytes.
    std::wstring result(text.size(), L'\0');
    // The text is cut to the converted count. A failed conversion returns 0 and leaves the text
    // empty.
    result.resize(static_cast<size_t>(MultiByteToWideChar(
        1252, 0, text.data(), static_cast<int>(text.size()), result.data(),
        static_cast<int>(result.size()))));
    return result;
  };
  const std::wstring wide_class = window_class ? wide(window_class) : std::wstring();
  return FindCompanionWindowW(window_class ? wide_class.c_str() : nullptr, wide(title));
}

void PostClose(HWND window) {
  if (window) PostMessageA(window, WM_CLOSE, 0, 0);
}

}  // namespace companion
