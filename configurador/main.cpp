// configurador: the settings window of the call recorder. The program's
// entry creates the window (which loads every stored value), asks for the
// password when one is required, and runs the message loop until the window
// closes.
#include <windows.h>
#include <commctrl.h>

#include <exception>

#include "configurador/config.h"
#include "configurador/startup_profile.h"
#include "configurador/form.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  startup_profile::Mark("process created to WinMain: DLLs loaded, runtime started");
  try {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_TAB_CLASSES |
                                                       ICC_HOTKEY_CLASS | ICC_UPDOWN_CLASS |
                                                       ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    startup_profile::Mark("common controls registered");
    config::Tconfigform configform;
    configform.FormCreate();
    if (!configform.FormShow()) return 0;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      // Tab and the arrow keys move between the controls as in a dialog.
      if (configform.hwnd() && IsDialogMessageW(configform.hwnd(), &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
  } catch (const std::exception& error) {
    ui::ShowErrorBox(nullptr, ui::FromAnsi(error.what()));
    return 1;
  }
}
