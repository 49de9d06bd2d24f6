// The settings window: a skinned, frameless picture of the device with five
// pages of settings (one file each, config_<page>.cpp; config_pages.h says
// what they share). Every control stores its value the moment it changes;
// creating the window loads every stored value into the controls, which runs
// their handlers (so loaded values are written back, clamped).
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "configurador/disk/disk_page_win.h"
#include "configurador/mail/mail_test_win.h"
#include "configurador/telefones/dataset.h"
#include "configurador/telefones/dataset_win.h"
#include "configurador/telefones/db_controls_win.h"
#include "configurador/form.h"

namespace config {

class Tconfigform : public ui::Window {
 public:
  Tconfigform();
  ~Tconfigform() override;

  // Creates the window (hidden) and runs the start-up load.
  void FormCreate();
  // The password prompt, then the window becomes visible. False when the
  // user gave up in the password dialog: the window is then destroyed
  // without the close check.
  bool FormShow();

  // The folder choosers hand their result here; putting the text into the
  // field stores it as a user's change would.
  void SetPathArquivos(const std::wstring& path);
  void SetPathBd(const std::wstring& path);

  static int VersaoWindows();

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ReportError(const std::string& text) noexcept override;

 private:
  struct SpinField {
    HWND edit = nullptr;
    HWND arrows = nullptr;
    int32_t minimum = 0;
    int32_t maximum = 0;
    const char* value = nullptr;
  };
  struct RadioGroup {
    HWND group = nullptr;
    std::array<HWND, 2> items{};
    int index = -1;
    const char* value = nullptr;
  };

  void BuildControls();
  void BuildHeader();
  void BuildConfiguracoes(HWND page);
  void BuildEmail(HWND page);
  void BuildDiscos(HWND page);
  void BuildSistema(HWND page);
  void BuildTelefones(HWND page);
  HWND Label(HWND page, const char* text, int x, int y, int width, int height = 14);
  HWND CheckBox(HWND page, int id, const char* text, int x, int y, int width);
  HWND Edit(HWND page, int id, int x, int y, int width, DWORD style = 0);
  HWND Group(HWND page, const char* text, int x, int y, int width, int height);
  SpinField Spin(HWND page, int id, int x, int y, int width, int32_t minimum,
                 int32_t maximum, const char* value);
  RadioGroup Radio(HWND page, int first_id, const char* caption, const char* item0,
                   const char* item1, int x, int y, int width, const char* value);
  HWND ImageButton(HWND parent, int id, int x, int y, int width, int height);
  void AddTip(HWND control, const std::wstring& text);
  void AddTipForArea(HWND page, const RECT& area, const std::wstring& text);
  void ShowPage(int index);

  // Start-up load, steps 3 to 6.
  void Load();
  void FillBox(HWND box, bool ticked);
  void FillEdit(HWND edit, const std::string& ansi_text);
  void FillSpin(SpinField& spin, int32_t stored);
  void FillRadio(RadioGroup& radio, int32_t stored);
  void ThrowPendingError();

  // Handlers common to every page, and closing.
  void OnCommand(int id, int code, HWND control);
  void CheckBoxClick(int id);
  void EditChange(int id);
  void SpinChange(SpinField& spin);
  void SpinExit(SpinField& spin);
  void RadioClick(RadioGroup& radio);
  void suiImageButton1Click();
  bool FormCloseQuery();
  void RestartRecorder();
  void FormDestroy();
  // Page "Configurações" (config_configuracoes.cpp).
  void cbIniciaWindowsClick();
  void cbSampleRateChange();
  void HotKey1Change();
  void Button3Click();
  void BitBtn1Click();
  // Page "Email" (config_email.cpp).
  void Button2Click();
  // Page "Discos" (config_discos.cpp).
  void cbMonitorHDClick();
  void Button1Click();
  // Page "Sistema" (config_sistema.cpp).
  void cbSenhaClick();
  void edSenhaChange();
  void cbSempreLigadoClick();
  void LaunchSystemApplet(const char* applet);
  void suiImageButton5Click();
  // Page "Telefones Monitorados" (config_telefones.cpp): the database's
  // opening (end of the start-up load) and the table's insert events.
  void OpenTelefones();
  void tbTelefoneBeforeInsert();
  void tbTelefoneAfterInsert();
  db::HeldAnswer tbTelefoneHeld(const std::string& database_file);
  void Timer1Timer();
  void DrawItem(const DRAWITEMSTRUCT& item);
  bool Checked(HWND box) const;
  HWND ControlById(int id) const;
  SpinField* SpinById(int id);
  RadioGroup* RadioById(int id);

  win::GdiObject skin_;
  win::GdiObject font_;
  win::GdiObject bold_font_;
  win::GdiObject clock_font_;
  win::GdiObject black_brush_;
  HWND tips_ = nullptr;

  // Program-wide state of the start-up load.
  int versao_windows_ = 0;
  std::string program_folder_;
  bool pede_senha_ = false;
  // While the load runs, an error raised by a handler that a control ran on
  // its own (an edit's change) is kept here and stops the load.
  bool loading_ = false;
  std::optional<std::string> pending_error_;

  // Header and frame.
  HWND suiImageButton1 = nullptr, suiImageButton2 = nullptr, Image1 = nullptr,
       Image2 = nullptr, Image3 = nullptr, Label13 = nullptr, lbHora = nullptr,
       Panel1 = nullptr, PageControl1 = nullptr, btGrava = nullptr, btCancela = nullptr;
  std::array<HWND, 5> pages_{};
  // Page "Configurações".
  HWND edRamal = nullptr, HotKey1 = nullptr, edPathArquivos = nullptr, Button3 = nullptr,
       edPathBd = nullptr, BitBtn1 = nullptr, cbSampleRate = nullptr, cbAdvertencia = nullptr,
       cbRingLongo = nullptr, cbRingCurto = nullptr, cbIniciaWindows = nullptr,
       cbTipoInicio = nullptr, cbIniciaHide = nullptr;
  SpinField SpinEdit2, SpinEdit1;
  RadioGroup rgDigitalAnalogico, rgTipoGrava, rgTipoArquivo;
  // Page "Email".
  HWND cbSendMail = nullptr, cbHardDesc = nullptr, cbMsgGrava = nullptr, cbCadTel = nullptr,
       cbSendGrava = nullptr, edSendTo = nullptr, edUserSMTP = nullptr, edSenhaSMTP = nullptr,
       edServerSMTP = nullptr, edPortaSMTP = nullptr, cbAutenticaSeguro = nullptr,
       Button2 = nullptr;
  // Page "Discos".
  HWND Driver = nullptr, Button1 = nullptr, cbMonitorHD = nullptr;
  HWND lbTotalSpace = nullptr, lbTotalGiga = nullptr, lbUsedSpace = nullptr,
       lbUsadoGiga = nullptr, lbFreeSpace = nullptr, lbFreeGiga = nullptr;
  std::unique_ptr<disk::DriveChooser> driver_;
  std::unique_ptr<disk::PieChart> Chart1;
  SpinField SpinEdit3;
  // The page's mail client, made at the first test and kept with the window
  // (a connection a failed test leaves open is still there for the next).
  std::unique_ptr<mail::TestMail> mail_test_;
  // Page "Sistema".
  HWND cbAvisoSonoro = nullptr, cbSenha = nullptr, edSenha = nullptr, cbHabDTMF = nullptr,
       cbHabIDVoz = nullptr, cbHamCom = nullptr, cbSempreLigado = nullptr,
       edTempoMax = nullptr, suiImageButton3 = nullptr, suiImageButton4 = nullptr,
       suiImageButton5 = nullptr;
  SpinField seAtraso;
  // Page "Telefones Monitorados". The dataset outlives the grid and the
  // navigator that observe it (members go in reverse order).
  db::WindowsFiles database_files_;
  db::Connection ADOConnection1{database_files_};
  db::TableDataset tbTelefone{ADOConnection1, u"telefones"};
  std::unique_ptr<dbui::DBGrid> grid_;
  std::unique_ptr<dbui::DBNavigator> navigator_;
  HWND DBGrid1 = nullptr, DBNavigator1 = nullptr;
  // Set when an insert found the list full, cleared when that insert has
  // been undone.
  bool limite_ = false;
  // The control that had the keyboard focus when the window was last left.
  HWND last_focus_ = nullptr;
};

// The program's one settings window, for the folder choosers.
extern Tconfigform* configform;

}  // namespace config
