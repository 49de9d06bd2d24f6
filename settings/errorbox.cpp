/*
 * Shows an error's text, passed through WithFinalStop, in a message box titled by the caller that
 * blocks until closed.
 */
#include "settings/errorbox.h"

#include <windows.h>

#include <string>

#include "settings/store_values.h"

namespace settings {

void ShowErrorBox(std::string_view text, std::string_view title) {
  const std::string shown = WithFinalStop(text);
  const std::string caption(title);
  // With no owner window, MB_TASKMODAL disables every top-level window of the calling thread while
  // the box is open.
  MessageBoxA(nullptr, shown.c_str(), caption.c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace settings
