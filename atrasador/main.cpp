// atrasador: started at log-on, waits the stored delay, starts the recorder
// from its own folder and ends. It has no visible window.
#include <windows.h>

#include <exception>

#include "atrasador/retardo.h"
#include "common/companion.h"
#include "common/companion_win.h"
#include "common/errorbox_win.h"
#include "common/window_win.h"

// The caption of the error boxes: the program's own name, as it has no title.
const wchar_t* ui::ProgramTitle() {
  static const std::wstring title = ui::FromAnsi(companion::FileTitle(companion::ModulePath()));
  return title.c_str();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    retardo::TMainForm form;
    form.FormCreate();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    return 0;
  } catch (const std::exception& error) {
    // A failed read leaves nothing to wait for and no window to end the
    // program through, so it ends once the user has seen the box.
    ui::ShowErrorBox(nullptr, ui::FromAnsi(error.what()));
    return 1;
  }
}
