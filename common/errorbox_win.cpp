#include "common/errorbox_win.h"

#include <windows.h>

#include <string>

#include "settings/store_values.h"

namespace settings {

void ShowErrorBox(std::string_view text, std::string_view title) {
  const std::string shown = WithFinalStop(text);
  const std::string caption(title);
  MessageBoxA(nullptr, shown.c_str(), caption.c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void ShowErrorBox(std::wstring_view text, std::wstring_view title, HWND owner) {
  // The full stop rule compares with ".", which sorts the same in UTF-16.
  std::wstring shown(text);
  if (!shown.empty() && shown.back() > L'.') shown.push_back(L'.');
  const std::wstring caption(title);
  MessageBoxW(owner, shown.c_str(), caption.c_str(),
              MB_OK | MB_ICONERROR | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace settings
