/*
 * The caption comes from ProgramTitle and the text gets its final stop. If either throws, the
 * system's caption or a stack copy of the text cut at 1023 characters is used instead, so the
 * fallback allocates nothing. Without an owner the box is task-modal.
 */
#include "common/errorbox_win.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "common/final_stop.h"

namespace ui {

void ShowErrorBox(HWND owner, std::wstring_view text) noexcept {
  const wchar_t* caption = nullptr;  // the system's own "Error" if the title fails
  try {
    caption = ProgramTitle();
  } catch (...) {
  }
  std::wstring shown;
  wchar_t as_it_came[1024];
  const wchar_t* shown_text = as_it_came;
  try {
    shown = WithFinalStop(text);
    shown_text = shown.c_str();
  } catch (...) {
    const size_t length = std::min(text.size(), std::size(as_it_came) - 1);
    text.copy(as_it_came, length);
    as_it_came[length] = L'\0';
  }
  MessageBoxW(owner, shown_text, caption, MB_OK | MB_ICONERROR | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace ui
