// The password dialog: asks for the access password before the settings
// window can be used, and will not close until the right one is typed.
// "Cancela" gives up, which ends the program.
#pragma once

#include <windows.h>

#include "configurador/form.h"

namespace SenhaConfig {

class TSenhaConfigForm : public ui::Window {
 public:
  explicit TSenhaConfigForm(HWND owner);
  ~TSenhaConfigForm() override;

  // Shows the dialog modally. True once the password was accepted, false
  // when the user gave up with "Cancela".
  bool ShowModal();

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void FormCreate();
  void btOKClick();
  void btCancelaClick();
  bool FormClose();

  HWND owner_;
  win::GdiObject font_;
  win::GdiObject field_font_;
  HWND edSenha = nullptr;
  HWND btOK = nullptr;
  HWND btCancela = nullptr;
  bool accepted_ = false;
  bool given_up_ = false;
  bool done_ = false;
};

}  // namespace SenhaConfig
