#include "configurador/config.h"

#include <commctrl.h>

#include <string>
#include <utility>

#include "common/companion.h"
#include "common/companion_win.h"
#include "configurador/SenhaConfig.h"
#include "configurador/config_ids.h"
#include "configurador/config_pages.h"
#include "configurador/recorder_stop.h"
#include "configurador/skin.h"
#include "configurador/startup_profile.h"
#include "configurador/utils.h"
#include "settings/store_win.h"
#include "talvane_version.h"

namespace config {

Tconfigform* configform = nullptr;

namespace {

constexpr wchar_t kClassName[] = L"Tconfigform";
constexpr UINT_PTR kClockTimer = 1;
// The close check's turn, shared by every settings window of the session.
constexpr wchar_t kCloseCheckMutex[] = L"Local\\TalvaneConfiguradorCloseCheck";
// How long the close check lets a new recorder take to show its window.
constexpr uint32_t kNewRecorderWindowMs = 15000;

// Owns a mutex that was waited for, and gives it back.
class OwnedMutex {
 public:
  OwnedMutex() = default;
  OwnedMutex(const OwnedMutex&) = delete;
  OwnedMutex& operator=(const OwnedMutex&) = delete;
  ~OwnedMutex() { reset(); }
  void reset(HANDLE mutex = nullptr) {
    if (mutex_) ReleaseMutex(mutex_);
    mutex_ = mutex;
  }

 private:
  HANDLE mutex_ = nullptr;
};

// The plain check boxes: each writes its flag and does nothing else.
struct PlainFlag {
  int id;
  const char* value;
};
constexpr PlainFlag kPlainFlags[] = {
    {kCbAdvertencia, names::kAdvertencia}, {kCbRingLongo, names::kRingLongo},
    {kCbRingCurto, names::kRingCurto},     {kCbAvisoSonoro, names::kAviso},
    {kCbHabDTMF, names::kHabDTMF},         {kCbHabIDVoz, names::kHabIdVoz},
    {kCbHamCom, names::kHabCom},           {kCbTipoInicio, names::kEstadoJanela},
    {kCbIniciaHide, names::kHide},         {kCbSendMail, names::kSendMail},
    {kCbHardDesc, names::kHardDesc},       {kCbMsgGrava, names::kMsgGrava},
    {kCbCadTel, names::kCadTel},           {kCbSendGrava, names::kSendGrava},
    {kCbAutenticaSeguro, names::kAuthSeguro},
};

// The plain edits: each writes its whole text on every change.
struct PlainText {
  int id;
  const char* value;
};
constexpr PlainText kPlainTexts[] = {
    {kEdRamal, names::kNomeRamal},       {kEdPathArquivos, names::kPathArquivos},
    {kEdPathBd, names::kPathBD},         {kEdSendTo, names::kSendTo},
    {kEdUserSMTP, names::kUserSMTP},     {kEdSenhaSMTP, names::kSenhaSMTP},
    {kEdServerSMTP, names::kServerSMTP}, {kEdPortaSMTP, names::kPortaSMTP},
};

wchar_t DecimalSeparator() {
  wchar_t separator[4] = L".";
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4);
  return separator[0];
}

// The number fields' typed-character filter, installed as a subclass.
LRESULT SpinFilter(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CHAR && wparam >= L' ' &&
      !utils::IsSpinFieldCharacter(static_cast<char32_t>(wparam), DecimalSeparator())) {
    return 0;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

Tconfigform::Tconfigform() { configform = this; }

Tconfigform::~Tconfigform() {
  if (configform == this) configform = nullptr;
}

int Tconfigform::VersaoWindows() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;  // the 148-byte record
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const bool ok = GetVersionExA(&info) != 0;
#pragma GCC diagnostic pop
  return utils::VersionCode(ok, info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

// ---------------------------------------------------------------- building

HWND Tconfigform::Label(HWND page, const char* text, int x, int y, int width, int height) {
  return form::Child(page, L"STATIC", W(text), SS_LEFTNOWORDWRAP, x, y, width, height, -1,
                   font_.font());
}

HWND Tconfigform::CheckBox(HWND page, int id, const char* text, int x, int y, int width) {
  return form::Child(page, L"BUTTON", W(text), BS_AUTOCHECKBOX | WS_TABSTOP, x, y, width, 17, id,
                   font_.font());
}

HWND Tconfigform::Edit(HWND page, int id, int x, int y, int width, DWORD style) {
  return form::Child(page, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP | style, x, y, width, 21, id,
                   font_.font(), WS_EX_CLIENTEDGE);
}

HWND Tconfigform::Group(HWND page, const char* text, int x, int y, int width, int height) {
  HWND group = form::Child(page, L"BUTTON", W(text), BS_GROUPBOX, x, y, width, height, -1,
                         font_.font());
  // Group boxes lie below the controls they frame and paint after them
  // (transparent), or their clipped fill leaves black frames around the
  // boxes inside them.
  SetWindowPos(group, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowLongPtrW(group, GWL_EXSTYLE, GetWindowLongPtrW(group, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  return group;
}

Tconfigform::SpinField Tconfigform::Spin(HWND page, int id, int x, int y, int width,
                                         int32_t minimum, int32_t maximum, const char* value) {
  SpinField spin;
  spin.minimum = minimum;
  spin.maximum = maximum;
  spin.value = value;
  spin.edit = Edit(page, id, x, y, width);
  SetWindowTextW(spin.edit, L"1");
  SetWindowSubclass(spin.edit, ui::GuardedSubclass<SpinFilter>, 0, 0);
  spin.arrows = form::Child(page, UPDOWN_CLASSW, L"",
                          UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                          0, 0, 0, 0, id + kArrowsOffset, nullptr);
  SendMessageW(spin.arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(spin.edit), 0);
  SendMessageW(spin.arrows, UDM_SETRANGE32, static_cast<WPARAM>(minimum), maximum);
  SendMessageW(spin.arrows, UDM_SETPOS32, 0, 1);
  return spin;
}

Tconfigform::RadioGroup Tconfigform::Radio(HWND page, int first_id, const char* caption,
                                           const char* item0, const char* item1, int x, int y,
                                           int width, const char* value) {
  RadioGroup radio;
  radio.value = value;
  // The first column is as wide as its caption needs; the second takes the rest.
  const std::wstring first = W(item0);
  SIZE extent{};
  HDC dc = GetDC(page);
  {
    win::SelectGuard select(dc, font_.get());
    GetTextExtentPoint32W(dc, first.c_str(), static_cast<int>(first.size()), &extent);
  }
  ReleaseDC(page, dc);
  const int column = extent.cx + 24;
  radio.items[0] = form::Child(page, L"BUTTON", first, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP,
                             x + 8, y + 17, column, 17, first_id, font_.font());
  radio.items[1] = form::Child(page, L"BUTTON", W(item1), BS_AUTORADIOBUTTON, x + 8 + column,
                             y + 17, width - 12 - column, 17, first_id + 1, font_.font());
  radio.group = Group(page, caption, x, y, width, 42);
  return radio;
}

HWND Tconfigform::ImageButton(HWND parent, int id, int x, int y, int width, int height) {
  return form::Child(parent, L"BUTTON", L"", BS_OWNERDRAW, x, y, width, height, id, nullptr);
}

void Tconfigform::AddTip(HWND control, const std::wstring& text) {
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(control);
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(tips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Tconfigform::AddTipForArea(HWND page, const RECT& area, const std::wstring& text) {
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = page;
  tool.uId = 1;
  tool.rect = area;
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Tconfigform::BuildHeader() {
  HWND self = hwnd();
  suiImageButton1 = ImageButton(self, kSuiImageButton1, 16, 7, 33, 33);
  Image3 = form::Child(self, L"STATIC", L"", SS_OWNERDRAW, 161, 18, 81, 14, kImage3, nullptr);
  Label13 = form::Child(self, L"STATIC", W("Versão " TALVANE_VERSION_SHORT), SS_LEFTNOWORDWRAP,
                        176, 32, 64, 13, kLabel13, font_.font());
  suiImageButton2 = ImageButton(self, kSuiImageButton2, 375, 16, 23, 24);
  Image1 = form::Child(self, L"STATIC", L"", SS_OWNERDRAW, 32, 48, 25, 25, kImage1, nullptr);
  lbHora = form::Child(self, L"STATIC", L"10:24:59", SS_LEFT, 168, 50, 90, 16, kLbHora,
                     clock_font_.font());
  Image2 = form::Child(self, L"STATIC", L"", SS_OWNERDRAW, 344, 48, 46, 17, kImage2, nullptr);
  btGrava = ImageButton(self, kBtGrava, 146, 610, 22, 22);
  btCancela = ImageButton(self, kBtCancela, 232, 612, 23, 20);
  // The header labels show no focus and take no clicks: the skin drags.
  for (HWND image : {Image1, Image2, Image3}) {
    SetWindowLongPtrW(image, GWL_STYLE, GetWindowLongPtrW(image, GWL_STYLE) & ~SS_NOTIFY);
  }
}

void Tconfigform::BuildControls() {
  form::RegisterContainerClass();
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 420);
  startup_profile::Mark("tooltip window created");

  BuildHeader();
  startup_profile::Mark("header built");
  Panel1 = form::Child(hwnd(), form::kContainerClass, L"", WS_CLIPCHILDREN, 37, 72, 345, 513,
                     kPanel1, nullptr, WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT);
  RECT inside;
  GetClientRect(Panel1, &inside);
  PageControl1 = form::Child(Panel1, WC_TABCONTROLW, L"",
                           TCS_MULTILINE | WS_CLIPCHILDREN | WS_TABSTOP, 0, 0, inside.right,
                           inside.bottom, kPageControl1, font_.font());
  const char* titles[] = {"Configurações", "Email", "Discos", "Sistema",
                          "Telefones Monitorados"};
  for (int i = 0; i < 5; ++i) {
    const std::wstring title = W(titles[i]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(title.c_str());
    SendMessageW(PageControl1, TCM_INSERTITEMW, static_cast<WPARAM>(i),
                 reinterpret_cast<LPARAM>(&item));
  }
  RECT area = inside;
  SendMessageW(PageControl1, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  for (int i = 0; i < 5; ++i) {
    // The pages are siblings of the tab control, above it, so that they
    // receive their controls' notifications and pass them on.
    pages_[i] = form::Child(Panel1, form::kContainerClass, L"", WS_CLIPCHILDREN, area.left,
                          area.top, area.right - area.left, area.bottom - area.top, -1, nullptr,
                          WS_EX_CONTROLPARENT);
    SetWindowPos(pages_[i], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  startup_profile::Mark("page control built");
  BuildConfiguracoes(pages_[0]);
  startup_profile::Mark("page Configurações built");
  BuildEmail(pages_[1]);
  startup_profile::Mark("page Email built");
  BuildDiscos(pages_[2]);
  startup_profile::Mark("page Discos built");
  BuildSistema(pages_[3]);
  startup_profile::Mark("page Sistema built");
  BuildTelefones(pages_[4]);
  startup_profile::Mark("page Telefones Monitorados built");
  ShowPage(0);
}

void Tconfigform::ShowPage(int index) {
  SendMessageW(PageControl1, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  for (int i = 0; i < 5; ++i) ShowWindow(pages_[i], i == index ? SW_SHOW : SW_HIDE);
}

// ----------------------------------------------------------- start-up load

void Tconfigform::FormCreate() {
  RegisterClassOnce(kClassName, nullptr, CS_DBLCLKS);
  skin_ = skin::DrawDevice();
  startup_profile::Mark("skin drawn");
  font_ = form::MakeFont(11);
  bold_font_ = form::MakeFont(11, true);
  clock_font_ = form::MakeFont(13, true);
  black_brush_ = win::GdiObject(CreateSolidBrush(RGB(0, 0, 0)));
  startup_profile::Mark("fonts and brush made");

  // Centred on the desktop.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + (work.right - work.left - skin::kWidth) / 2;
  const int y = work.top + (work.bottom - work.top - skin::kHeight) / 2;
  Create(kClassName, W("Configurações").c_str(),
         WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
         x < 0 ? 0 : x, y < 0 ? 0 : y, skin::kWidth, skin::kHeight, nullptr);
  startup_profile::Mark("window created");
  SetWindowRgn(hwnd(), skin::RegionOf(skin_.bitmap()), FALSE);
  startup_profile::Mark("window region set");
  // The program's icon in both sizes the shell asks for (task bar, Alt+Tab),
  // each drawn at its own size rather than shrunk from the class icon.
  for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
    const int size = GetSystemMetrics(metric);
    SendMessageW(hwnd(), WM_SETICON, which,
                 reinterpret_cast<LPARAM>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                     IMAGE_ICON, size, size, LR_SHARED)));
  }
  startup_profile::Mark("window icons loaded");
  BuildControls();
  SetTimer(hwnd(), kClockTimer, 1000, nullptr);

  versao_windows_ = VersaoWindows();
  program_folder_ = companion::ProgramFolder();
  loading_ = true;
  pending_error_.reset();
  try {
    Load();
  } catch (const std::exception& error) {
    // The load stops at the failing value; the rest keeps its design state
    // and the database stays closed.
    loading_ = false;
    pending_error_.reset();
    ReportError(error.what());
    return;
  }
  loading_ = false;
  startup_profile::Mark("stored values loaded");
  OpenTelefones();
  startup_profile::Mark("telephones database opened");
}

void Tconfigform::ThrowPendingError() {
  if (pending_error_) {
    const std::string text = *pending_error_;
    pending_error_.reset();
    throw settings::StoreError(text);
  }
}

void Tconfigform::ReportError(const std::string& text) noexcept {
  if (loading_) {
    // An edit's change handler failed while the load filled it: the load
    // must stop there, so the error goes back to it.
    if (!pending_error_) pending_error_ = text;
    return;
  }
  ui::ShowErrorBox(IsWindowVisible(hwnd()) ? hwnd() : nullptr, ui::FromAnsi(text));
}

// A check box starts unticked, so only a loaded tick is a change: it runs
// the box's click handler as the user's click would.
void Tconfigform::FillBox(HWND box, bool ticked) {
  if (!ticked) return;
  SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
  CheckBoxClick(GetDlgCtrlID(box));
}

// Setting a non-empty text changes the edit, which runs its change handler.
void Tconfigform::FillEdit(HWND edit, const std::string& ansi_text) {
  if (ansi_text.empty()) return;
  SetWindowTextW(edit, ui::FromAnsi(ansi_text).c_str());
  ThrowPendingError();
}

// The field shows 1 until loaded; another number, once forced into the
// range, is a change and runs the field's change handler.
void Tconfigform::FillSpin(SpinField& spin, int32_t stored) {
  const int32_t value = utils::Clamp(stored, spin.minimum, spin.maximum);
  if (value == 1) return;
  SetWindowTextW(spin.edit, std::to_wstring(value).c_str());
  ThrowPendingError();
}

void Tconfigform::FillRadio(RadioGroup& radio, int32_t stored) {
  const int32_t index = utils::ClampRadioIndex(stored, 2);
  if (index < 0) return;
  for (int i = 0; i < 2; ++i) {
    SendMessageW(radio.items[i], BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  RadioClick(radio);
}

void Tconfigform::Load() {
  bool ini_win = false, hide = false, aviso = false;
  {
    const settings::StoreReader store(settings::kKeyPathSlash);
    ini_win = store.ReadFlag(names::kIniWinAsLoaded);
    hide = store.ReadFlag(names::kHideAsLoaded);
    aviso = store.ReadFlag(names::kAviso);
    store.ReadText(names::kEmpresa);
    FillEdit(edPathArquivos, store.ReadText(names::kPathArquivos));
    FillEdit(edRamal, store.ReadText(names::kNomeRamal));
    // The hot-key field and the sample-rate list run no handler when set.
    const uint16_t shortcut = static_cast<uint16_t>(store.ReadNumber(names::kHotKey) & 0xFFFF);
    SendMessageW(HotKey1, HKM_SETHOTKEY, utils::HotKeyControlFromShortcut(shortcut), 0);
    FillSpin(SpinEdit2, store.ReadNumber(names::kTempoDeleta));
    FillBox(cbSenha, store.ReadFlag(names::kPedeSenha));
    pede_senha_ = store.ReadFlag(names::kPedeSenha);
    FillEdit(edSenha, utils::EmbaralhaSenha(store.ReadText(names::kSenha), utils::kChaveSenha));
    const auto sample = utils::SampleRateIndexFromStored(store.ReadNumber(names::kIdSampleRate));
    SendMessageW(cbSampleRate, CB_SETCURSEL, sample ? static_cast<WPARAM>(*sample) : WPARAM(-1),
                 0);
    FillRadio(rgTipoArquivo, store.ReadNumber(names::kTipoArquivo));
    FillBox(cbSendMail, store.ReadFlag(names::kSendMail));
    FillEdit(edSendTo, store.ReadText(names::kSendTo));
    FillEdit(edSenhaSMTP, store.ReadText(names::kSenhaSMTP));
    FillEdit(edUserSMTP, store.ReadText(names::kUserSMTP));
    FillEdit(edServerSMTP, store.ReadText(names::kServerSMTP));
    FillEdit(edPortaSMTP, store.ReadText(names::kPortaSMTP));
    FillBox(cbAutenticaSeguro, store.ReadFlag(names::kAuthSeguro));
    FillBox(cbSendGrava, store.ReadFlag(names::kSendGrava));
    FillBox(cbMsgGrava, store.ReadFlag(names::kMsgGrava));
    FillBox(cbHardDesc, store.ReadFlag(names::kHardDesc));
    FillSpin(SpinEdit3, store.ReadNumber(names::kValorHD));
    FillRadio(rgDigitalAnalogico, store.ReadNumber(names::kTipoLinha));
    FillSpin(SpinEdit1, store.ReadNumber(names::kTempoSilencio));
    FillBox(cbMonitorHD, store.ReadFlag(names::kMonitorHD));
    AddTip(cbMonitorHD, W("Esta opção só pode ser utilizada nos discos locais.\r\n"
                          "Quando selecionar um caminho de rede não será possivel monitorar."));
    FillEdit(edTempoMax, store.ReadText(names::kTempoMax));
    FillBox(cbHabDTMF, store.ReadFlag(names::kHabDTMF));
    FillBox(cbHamCom, store.ReadFlag(names::kHabCom));
    FillBox(cbHabIDVoz, store.ReadFlag(names::kHabIdVoz));
    FillSpin(seAtraso, store.ReadNumber(names::kAtraso));
    FillBox(cbSempreLigado, store.ReadFlag(names::kIniWin2));
    FillEdit(edPathBd, store.ReadText(names::kPathBDAsLoaded));
    FillBox(cbAdvertencia, store.ReadFlag(names::kAdvertencia));
    FillBox(cbCadTel, store.ReadFlag(names::kCadTelAsLoaded));
    FillBox(cbRingLongo, store.ReadFlag(names::kRingLongo));
    FillBox(cbRingCurto, store.ReadFlag(names::kRingCurto));
    if (Checked(cbMonitorHD)) {
      ShowWindow(SpinEdit3.edit, SW_SHOW);
      ShowWindow(SpinEdit3.arrows, SW_SHOW);
    }
    if (Checked(cbSenha)) ShowWindow(edSenha, SW_SHOW);
    FillRadio(rgTipoGrava, store.ReadNumber(names::kTipoGrava));
    FillBox(cbTipoInicio, store.ReadFlag(names::kEstadoJanela));
  }
  FillBox(cbIniciaWindows, ini_win);
  FillBox(cbIniciaHide, hide);
  FillBox(cbAvisoSonoro, aviso);
}

// ------------------------------------------------------------------ showing

bool Tconfigform::FormShow() {
  if (pede_senha_) {
    SenhaConfig::TSenhaConfigForm dialog(hwnd());
    if (!dialog.ShowModal()) {
      // Given up: the program ends without the close check.
      DestroyWindow(hwnd());
      return false;
    }
  }
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  startup_profile::Mark("window shown");
  // Group boxes are painted before the boxes they frame; one full repaint
  // once everything is in place leaves no stale pixels behind them.
  RedrawWindow(hwnd(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SetForegroundWindow(hwnd());
  startup_profile::Mark("first paint done");
  startup_profile::Write();
  return true;
}

// ------------------------------------------------------------------ handlers

bool Tconfigform::Checked(HWND box) const {
  return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

HWND Tconfigform::ControlById(int id) const {
  for (HWND page : pages_) {
    if (HWND control = GetDlgItem(page, id)) return control;
  }
  return nullptr;
}

Tconfigform::SpinField* Tconfigform::SpinById(int id) {
  for (SpinField* spin : {&SpinEdit2, &SpinEdit1, &SpinEdit3, &seAtraso}) {
    if (GetDlgCtrlID(spin->edit) == id) return spin;
  }
  return nullptr;
}

Tconfigform::RadioGroup* Tconfigform::RadioById(int id) {
  for (RadioGroup* radio : {&rgDigitalAnalogico, &rgTipoGrava, &rgTipoArquivo}) {
    if (GetDlgCtrlID(radio->items[0]) == id || GetDlgCtrlID(radio->items[1]) == id) return radio;
  }
  return nullptr;
}

void Tconfigform::CheckBoxClick(int id) {
  switch (id) {
    case kCbSenha: return cbSenhaClick();
    case kCbMonitorHD: return cbMonitorHDClick();
    case kCbIniciaWindows: return cbIniciaWindowsClick();
    case kCbSempreLigado: return cbSempreLigadoClick();
    default: break;
  }
  for (const PlainFlag& flag : kPlainFlags) {
    if (flag.id == id) {
      settings::WriteFlag(flag.value, Checked(ControlById(id)));
      return;
    }
  }
}

void Tconfigform::EditChange(int id) {
  if (id == kEdSenha) return edSenhaChange();
  if (id == kEdTempoMax) {
    // The longest-recording writer opens the key as it is, never creating it.
    settings::WriteText(names::kTempoMax, ui::ToAnsi(form::TextOf(edTempoMax)),
                        settings::KeyCreation::kOpenOnly, kKeyWithSlash);
    return;
  }
  for (const PlainText& text : kPlainTexts) {
    if (text.id == id) {
      settings::WriteText(text.value, ui::ToAnsi(form::TextOf(ControlById(id))));
      return;
    }
  }
}

void Tconfigform::SpinChange(SpinField& spin) {
  const int32_t number =
      utils::SpinFieldNumber(ui::ToAnsi(form::TextOf(spin.edit)), spin.minimum);
  settings::WriteNumber(spin.value, number);
}

void Tconfigform::SpinExit(SpinField& spin) {
  // A number typed outside the range is brought into it when the field is
  // left; the new text is a change and is stored as such.
  const int32_t number =
      utils::SpinFieldNumber(ui::ToAnsi(form::TextOf(spin.edit)), spin.minimum);
  const int32_t clamped = utils::Clamp(number, spin.minimum, spin.maximum);
  const std::wstring text = std::to_wstring(clamped);
  if (form::TextOf(spin.edit) != text) SetWindowTextW(spin.edit, text.c_str());
}

void Tconfigform::RadioClick(RadioGroup& radio) {
  int index = -1;
  for (int i = 0; i < 2; ++i) {
    if (Checked(radio.items[i])) index = i;
  }
  if (index < 0 || (index == radio.index && !loading_)) return;
  radio.index = index;
  settings::WriteNumber(radio.value, index);
}

// ----------------------------------------------------------------- closing

void Tconfigform::suiImageButton1Click() { PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

bool Tconfigform::FormCloseQuery() {
  if (Checked(cbSenha) && form::TextOf(edSenha).empty()) {
    form::ShowMessage(hwnd(), W("A opção: Solicitar senha para Configurar/Reproduzir foi "
                              "selecionada.\r\nE o campo senha não pode ficar em branco"));
    return false;
  }
  RestartRecorder();
  return true;
}

// Steps 2 to 4 of the close check: the running recorder is asked to end,
// and once its window is gone and its process has ended, a new one starts
// and reads the settings as they are now. Never two recorders at once:
// a recorder that does not end within the bound is left running, and the
// user is told that it still has the previous settings.
void Tconfigform::RestartRecorder() {
  // Every change of this window was stored before this moment.
  const uint64_t asked = companion::SystemTimeNow();
  companion::PaintingWait wait(companion::RecorderWaitBoundsOfSession(),
                               [this] { ShowWindow(hwnd(), SW_HIDE); });
  // One close check at a time: a second settings window closed while the
  // first one waits takes its turn after the first has started the new
  // recorder. A turn that never comes (a check stuck elsewhere) is not
  // waited for beyond two whole waits.
  win::UniqueHandle turn(CreateMutexW(nullptr, FALSE, kCloseCheckMutex));
  OwnedMutex owned;
  if (turn.valid() && wait.ForObject(turn.get(), 2 * wait.bounds().give_up_after_ms + 30000)) {
    owned.reset(turn.get());
  }
  // A recorder started after this window's last change (by the settings
  // window closed before this one) already runs with these settings.
  const RecorderStop stop = StopRecorder(wait, asked);
  if (stop == RecorderStop::kNewer) return;
  if (stop == RecorderStop::kStillRunning) {
    // A message box of its own, brought to the front: the window may have
    // left the screen long ago, and the user must see this one.
    const std::wstring text =
        W("O gravador não foi fechado e continua funcionando com as configurações "
          "anteriores.\r\nAs novas configurações valerão quando ele for iniciado novamente.");
    MessageBoxW(IsWindowVisible(hwnd()) ? hwnd() : nullptr, text.c_str(), form::ApplicationTitle(),
                MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
    return;
  }
  win::UniqueHandle started = companion::StartProgramProcess(
      companion::ProgramPath(program_folder_, companion::kRecorderFile));
  if (started) {
    // Until its window is there (or it ended), so that the next close
    // check, in this turn's order, finds it.
    wait.Until(
        [&] {
          return companion::RecorderWindowExists() ||
                 WaitForSingleObject(started.get(), 0) == WAIT_OBJECT_0;
        },
        kNewRecorderWindowMs);
  }
}

void Tconfigform::FormDestroy() {
  // A row still being edited or inserted is dropped, not saved.
  tbTelefone.Close();
  ADOConnection1.Close();
  KillTimer(hwnd(), kClockTimer);
  if (tips_) DestroyWindow(tips_);
  tips_ = nullptr;
}

void Tconfigform::Timer1Timer() {
  wchar_t text[64] = {};
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, text, 64) > 0) {
    SetWindowTextW(lbHora, text);
  }
}

// ---------------------------------------------------------------- messages

void Tconfigform::DrawItem(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT& rect = item.rcItem;
  // The skin behind the control, then its picture.
  POINT origin{0, 0};
  MapWindowPoints(item.hwndItem, hwnd(), &origin, 1);
  HWND parent = GetParent(item.hwndItem);
  if (parent == hwnd()) {
    win::MemoryDc source(dc);
    win::SelectGuard select(source.get(), skin_.get());
    BitBlt(dc, 0, 0, rect.right, rect.bottom, source.get(), origin.x, origin.y, SRCCOPY);
  } else {
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
  }
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  switch (item.CtlID) {
    case kSuiImageButton1: return skin::DrawPicture(dc, rect, skin::Picture::kPower, pressed);
    case kSuiImageButton2: return skin::DrawPicture(dc, rect, skin::Picture::kDownArrow, pressed);
    case kImage1: return skin::DrawPicture(dc, rect, skin::Picture::kHandset, false);
    case kImage2: return skin::DrawPicture(dc, rect, skin::Picture::kUsb, false);
    case kImage3: return skin::DrawPicture(dc, rect, skin::Picture::kGreenBar, false);
    case kBtGrava: return skin::DrawPicture(dc, rect, skin::Picture::kSave, pressed);
    case kBtCancela: return skin::DrawPicture(dc, rect, skin::Picture::kCross, pressed);
    case kSuiImageButton3: return skin::DrawPicture(dc, rect, skin::Picture::kSystem, pressed);
    case kSuiImageButton4: return skin::DrawPicture(dc, rect, skin::Picture::kSounds, pressed);
    case kSuiImageButton5: return skin::DrawPicture(dc, rect, skin::Picture::kSupport, pressed);
    default: {
      // The colour keys of the disk figures.
      win::GdiObject brush(CreateSolidBrush(
          static_cast<COLORREF>(GetWindowLongPtrW(item.hwndItem, GWLP_USERDATA))));
      FillRect(dc, &rect, brush.brush());
      return;
    }
  }
}

void Tconfigform::OnCommand(int id, int code, HWND control) {
  if (code == BN_CLICKED || code == BN_DOUBLECLICKED) {
    if (RadioGroup* radio = RadioById(id)) return RadioClick(*radio);
    switch (id) {
      case kSuiImageButton1:
      case kBtGrava:
      case kBtCancela:
        return suiImageButton1Click();
      case kSuiImageButton2:
        return;  // the down arrow does nothing
      case kButton1: return Button1Click();
      case kButton2: return Button2Click();
      case kButton3: return Button3Click();
      case kBitBtn1: return BitBtn1Click();
      case kSuiImageButton3: return LaunchSystemApplet("\\sysdm.cpl");
      case kSuiImageButton4: return LaunchSystemApplet("\\mmsys.cpl");
      case kSuiImageButton5: return suiImageButton5Click();
      default: break;
    }
    if (code == BN_CLICKED && control &&
        (GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
      return CheckBoxClick(id);
    }
    return;
  }
  if (code == EN_CHANGE) {
    if (id == kHotKey1) return HotKey1Change();
    if (SpinField* spin = SpinById(id)) return SpinChange(*spin);
    return EditChange(id);
  }
  if (code == EN_KILLFOCUS) {
    if (SpinField* spin = SpinById(id)) return SpinExit(*spin);
    return;
  }
  if (code == CBN_SELCHANGE && id == kCbSampleRate) return cbSampleRateChange();
}

LRESULT Tconfigform::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->hwndFrom == PageControl1 && header->code == TCN_SELCHANGE) {
        ShowPage(static_cast<int>(SendMessageW(PageControl1, TCM_GETCURSEL, 0, 0)));
      }
      return 0;
    }
    case WM_DRAWITEM:
      DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      HWND control = reinterpret_cast<HWND>(lparam);
      if (control == lbHora || control == Label13) {
        SetTextColor(dc, control == lbHora ? RGB(192, 192, 192) : RGB(60, 220, 90));
        SetBkColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(black_brush_.brush());
      }
      [[fallthrough]];
    }
    case WM_CTLCOLORBTN: {
      // Labels, boxes and groups lie on the pages' button-face background.
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR: {
      HWND control = reinterpret_cast<HWND>(wparam);
      if (control == suiImageButton3 || control == suiImageButton4 ||
          control == suiImageButton5) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));
        return TRUE;
      }
      if (control != hwnd()) return FALSE;
      break;
    }
    case WM_NCHITTEST: {
      // The skin itself, where no control lies, drags the window.
      const LRESULT hit = DefWindowProcW(hwnd(), message, wparam, lparam);
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd(), &paint);
      win::MemoryDc source(dc);
      win::SelectGuard select(source.get(), skin_.get());
      BitBlt(dc, 0, 0, skin::kWidth, skin::kHeight, source.get(), 0, 0, SRCCOPY);
      EndPaint(hwnd(), &paint);
      return 0;
    }
    case WM_TIMER:
      if (wparam == kClockTimer) Timer1Timer();
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the control that had the keyboard focus when the
      // window was left (for a message box, or another program) has it again
      // when the window is back, instead of the window itself.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd(), focus)) last_focus_ = focus;
      } else if (!HIWORD(wparam) && last_focus_ && IsWindow(last_focus_) &&
                 IsChild(hwnd(), last_focus_) && IsWindowVisible(last_focus_) &&
                 IsWindowEnabled(last_focus_)) {
        SetFocus(last_focus_);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (FormCloseQuery()) DestroyWindow(hwnd());
      return 0;
    case WM_DESTROY:
      FormDestroy();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd(), message, wparam, lparam);
}

}  // namespace config
