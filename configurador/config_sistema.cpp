// The "Sistema" page: the system options, the password, the longest
// recording, the start-up delay and the three launchers.
#include "configurador/config.h"

#include <commctrl.h>

#include <string>

#include "common/companion.h"
#include "common/companion_win.h"
#include "configurador/config_ids.h"
#include "configurador/config_pages.h"
#include "configurador/startup_profile.h"
#include "configurador/utils.h"

namespace config {

namespace {

// Subclass procedure for the password box: it swallows the blocked character and hands every other
// message, and every other character, to the edit's own procedure.
LRESULT PasswordFilter(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The one character that scrambles to the zero byte would cut the stored
  // password short (the store ends a text there), so it cannot be typed.
  if (message == WM_CHAR) {
    char ansi[8] = {};
    const wchar_t typed = static_cast<wchar_t>(wparam);
    const int length = WideCharToMultiByte(CP_ACP, 0, &typed, 1, ansi, sizeof ansi, nullptr,
                                           nullptr);
    // Only a character that becomes exactly one ANSI byte is compared; one that converts to
    // several bytes, or to none, is passed on unchecked.
    if (length == 1 &&
        static_cast<uint8_t>(ansi[0]) == utils::ByteScrambledToZero(utils::kChaveSenha)) {
      return 0;
    }
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

// Lays the page out top to bottom in three groups, then the row of launchers; edSenha starts
// hidden and only cbSenhaClick shows it.
void Tconfigform::BuildSistema(HWND page) {
  cbAvisoSonoro = CheckBox(page, kCbAvisoSonoro, "Aviso Sonoro se Desconectado", 18, 24, 296);
  cbSenha = CheckBox(page, kCbSenha, "Solicitar senha para Configurar/Reproduzir", 18, 46, 296);
  edSenha = Edit(page, kEdSenha, 36, 66, 150, ES_PASSWORD);
  SendMessageW(edSenha, EM_SETPASSWORDCHAR, L'*', 0);
  // Installed before the box is shown, so every WM_CHAR typed into it goes through PasswordFilter
  // first.
  SetWindowSubclass(edSenha, ui::GuardedSubclass<PasswordFilter>, 0, 0);
  ShowWindow(edSenha, SW_HIDE);
  cbHabDTMF = CheckBox(page, kCbHabDTMF, "Habilita Identificador de Chamada", 18, 94, 296);
  cbHabIDVoz = CheckBox(page, kCbHabIDVoz, "Habilita Identificador de Chamada com voz", 18, 116,
                        296);
  cbHamCom = CheckBox(page, kCbHamCom, "Habilita Comentário Automático", 18, 138, 296);
  cbSempreLigado = CheckBox(page, kCbSempreLigado, "Sempre Ligado", 18, 160, 296);
  Group(page, "Opções do Sistema", 8, 6, 316, 180);

  Label(page, "Tempo Maxímo de gravação", 18, 214, 160);
  edTempoMax = Edit(page, kEdTempoMax, 184, 210, 56);
  Label(page, "minutos", 248, 214, 66);
  Group(page, "Tempo de Gravação", 8, 194, 316, 44);

  Label(page, "Tempo de Atraso na Inicialização", 18, 266, 190);
  seAtraso = Spin(page, kSeAtraso, 212, 262, 60, 0, 25, names::kAtraso);
  Group(page, "Tempo de Atraso", 8, 246, 316, 44);

  struct Launcher { int id; const char* label; HWND* button; };
  const Launcher launchers[] = {{kSuiImageButton3, "Sistema", &suiImageButton3},
                                {kSuiImageButton4, "Sons", &suiImageButton4},
                                {kSuiImageButton5, "Suporte", &suiImageButton5}};
  // x steps by 104, giving panels at 26, 130 and 234; each is 80 wide, so the last ends at 314,
  // inside the 316-wide groups above.
  for (int i = 0; i < 3; ++i) {
    const int x = 26 + i * 104;
    HWND panel = form::Child(page, form::kContainerClass, L"", WS_CLIPCHILDREN, x, 304, 80, 84, -1,
                           nullptr, WS_EX_STATICEDGE);
    *launchers[i].button = ImageButton(panel, launchers[i].id, 19, 8, 40, 40);
    form::Child(panel, L"STATIC", W(launchers[i].label), SS_CENTER, 2, 56, 74, 14, -1,
              font_.font());
  }
}

// The flag is written on each click, not when the window is saved; the password box's visibility
// follows the tick.
void Tconfigform::cbSenhaClick() {
  const bool ticked = Checked(cbSenha);
  ShowWindow(edSenha, ticked ? SW_SHOW : SW_HIDE);
  settings::WriteFlag(names::kPedeSenha, ticked);
}

// Runs on every change of the box, so the scrambled password is rewritten after each keystroke,
// under kKeyWithSlash, which is opened and never created.
void Tconfigform::edSenhaChange() {
  const std::string scrambled =
      utils::EmbaralhaSenha(ui::ToAnsi(form::TextOf(edSenha)), utils::kChaveSenha);
  settings::WriteText(names::kSenha, scrambled, settings::KeyCreation::kOpenOnly, kKeyWithSlash);
}

// The run entry goes under HKEY_CURRENT_USER when versao_windows_ is 5, otherwise under
// HKEY_LOCAL_MACHINE. Unticking writes an empty text there rather than deleting the value.
void Tconfigform::cbSempreLigadoClick() {
  const bool ticked = Checked(cbSempreLigado);
  const settings::StoreLocation run{versao_windows_ == 5 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                    kRunKey};
  const std::string monitor = companion::ProgramPath(program_folder_, companion::kMonitorFile);
  settings::WriteText(names::kRunMonitor, ticked ? monitor : std::string(),
                      settings::KeyCreation::kOpenOnly, run);
  settings::WriteFlag(names::kIniWin2, ticked);
  // Ticking also starts the monitor at once; unticking posts a close to its window, which is found
  // by class and title.
  if (ticked) {
    startup_profile::Mark("load up to Sempre Ligado");
    companion::StartProgram(monitor);
    startup_profile::Mark("vigia.exe started");
  } else {
    companion::PostClose(
        companion::FindCompanionWindow(companion::kApplicationClass, companion::kMonitorTitle));
  }
}

// GetSystemDirectoryA gives the folder without a trailing backslash, so applet has to begin with
// one. At most 255 characters are written into the 256-byte buffer.
void Tconfigform::LaunchSystemApplet(const char* applet) {
  char folder[256] = {};
  GetSystemDirectoryA(folder, 255);
  companion::StartProgram(std::string(folder) + applet);
}

// Starts the support program kept in the suporte folder under the program folder.
void Tconfigform::suiImageButton5Click() {
  companion::StartProgram(companion::ProgramPath(program_folder_, "suporte\\TeamViewerQS.exe"));
}

}  // namespace config
