/*
 * Builds and runs a small modal password prompt owned by the settings window. The constructor
 * centres the window in the work area and creates a masked edit and two owner-drawn buttons.
 * ShowModal shows the window, focuses the edit and runs the modal loop on done_. OK checks the
 * typed text against the stored password; on a match it sets accepted_ and posts WM_CLOSE, which
 * Handle lets through only once accepted_ is true. Cancela sets given_up_ and done_ directly, and
 * the destructor then leaves the owner hidden.
 */
#include "configurador/SenhaConfig.h"

#include <commctrl.h>

#include <string>

#include "configurador/utils.h"
#include "settings/store_win.h"
#include "settings/value_names.h"

namespace SenhaConfig {

namespace {

constexpr wchar_t kClassName[] = L"TSenhaConfigForm";
// Handle also reports this id through DM_GETDEFID, so it is the prompt's default button.
constexpr int kBtOK = 1;  // IDOK: Enter in the field presses it
constexpr int kBtCancela = 101;
constexpr int kEdSenha = 102;
constexpr int kWidth = 202;
constexpr int kHeight = 164;

// A green tick or a red cross in a circle, beside the button's caption.
void DrawButton(const DRAWITEMSTRUCT& item, bool tick) {
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
  // A pressed button moves its icon and caption one pixel right and down, so the face looks pushed
  // in.
  const int shift = pressed ? 1 : 0;
  // The badge centre sits 16 pixels in from the left edge, halfway down the button.
  const int cx = rect.left + 16 + shift, cy = (rect.top + rect.bottom) / 2 + shift;
  const COLORREF colour = tick ? RGB(30, 160, 60) : RGB(200, 30, 30);
  win::GdiObject brush(CreateSolidBrush(colour));
  win::GdiObject white(CreatePen(PS_SOLID, 2, RGB(255, 255, 255)));
  {
    win::SelectGuard select_brush(dc, brush.get());
    // The null pen draws the circle as a plain fill with no outline.
    win::SelectGuard select_pen(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, cx - 8, cy - 8, cx + 9, cy + 9);
  }
  {
    win::SelectGuard select_pen(dc, white.get());
    if (tick) {
      MoveToEx(dc, cx - 4, cy, nullptr);
      LineTo(dc, cx - 1, cy + 3);
      LineTo(dc, cx + 5, cy - 4);
    } else {
      MoveToEx(dc, cx - 3, cy - 3, nullptr);
      LineTo(dc, cx + 4, cy + 4);
      MoveToEx(dc, cx + 3, cy - 3, nullptr);
      LineTo(dc, cx - 4, cy + 4);
    }
  }
  // Only the first 31 characters of the caption are drawn.
  wchar_t text[32] = {};
  GetWindowTextW(item.hwndItem, text, 32);
  RECT label = rect;
  // The caption starts 26 pixels in, clear of the badge, and is centred in the remaining width.
  label.left += 26 + shift;
  label.top += shift;
  label.bottom += shift;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawTextW(dc, text, -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (item.itemState & ODS_FOCUS) {
    RECT focus = rect;
    // The focus rectangle is drawn 4 pixels inside the frame.
    InflateRect(&focus, -4, -4);
    DrawFocusRect(dc, &focus);
  }
}

// edSenhaKeyPress: Enter in the field does what "OK" does.
LRESULT EnterPressesOk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Enter reaches the edit as WM_CHAR with a carriage return. Posting OK's BN_CLICKED to the
  // parent makes Handle run btOKClick, and returning 0 keeps the character out of the edit.
  if (message == WM_CHAR && wparam == L'\r') {
    PostMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(kBtOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(GetParent(hwnd), kBtOK)));
    return 0;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

TSenhaConfigForm::TSenhaConfigForm(HWND owner) : owner_(owner) {
  // The class is registered with the button-face brush, so the window background matches the
  // buttons.
  RegisterClassOnce(kClassName, GetSysColorBrush(COLOR_BTNFACE));
  font_ = form::MakeFont(11);
  field_font_ = form::MakeFont(16);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // A resizable frame whose caption bar carries no buttons and no menu.
  Create(kClassName, L"Senha", WS_POPUP | WS_CAPTION | WS_THICKFRAME, WS_EX_DLGMODALFRAME,
         work.left + (work.right - work.left - kWidth) / 2,
         work.top + (work.bottom - work.top - kHeight) / 2, kWidth, kHeight, owner);
  form::Child(hwnd(), L"STATIC", L"Senha", SS_LEFT, 24, 8, 100, 14, -1, font_.font());
  edSenha = form::Child(hwnd(), L"EDIT", L"", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, 24, 32,
                      145, 28, kEdSenha, field_font_.font(), WS_EX_CLIENTEDGE);
  // Typed characters show as asterisks.
  SendMessageW(edSenha, EM_SETPASSWORDCHAR, L'*', 0);
  SetWindowSubclass(edSenha, ui::GuardedSubclass<EnterPressesOk>, 0, 0);
  btOK = form::Child(hwnd(), L"BUTTON", L"OK", BS_OWNERDRAW | WS_TABSTOP, 16, 80, 75, 25, kBtOK,
                   font_.font());
  btCancela = form::Child(hwnd(), L"BUTTON", L"Cancela", BS_OWNERDRAW | WS_TABSTOP, 104, 80, 75,
                        25, kBtCancela, font_.font());
  // Resets accepted_, so a new prompt never starts out accepted.
  FormCreate();
}

TSenhaConfigForm::~TSenhaConfigForm() {
  // FormDestroy: the settings window becomes visible as the dialog goes,
  // unless the program is ending.
  if (!given_up_ && owner_) {
    ShowWindow(owner_, SW_SHOWNORMAL);
  }
}

void TSenhaConfigForm::FormCreate() { accepted_ = false; }

bool TSenhaConfigForm::ShowModal() {
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  SetForegroundWindow(hwnd());
  SetFocus(edSenha);
  // The loop is handed done_. Only btCancelaClick and an accepted WM_CLOSE set it.
  form::RunModal(hwnd(), owner_, &done_);
  // As a modal form does, the dialog leaves the screen when its loop ends,
  // before the settings window is shown in its place.
  if (IsWindow(hwnd())) ShowWindow(hwnd(), SW_HIDE);
  return accepted_;
}

void TSenhaConfigForm::btOKClick() {
  const std::wstring typed = form::TextOf(edSenha);
  // An empty field gets its own message and is never compared, so accepted_ stays false.
  if (typed.empty()) {
    form::ShowMessage(hwnd(), ui::Wide("O campo senha está em branco."));
    return;
  }
  std::string stored;
  {
    // The reader lives only in this block, just long enough to fetch the stored value.
    const settings::StoreReader store(settings::kKeyPathSlash);
    // The stored text goes through utils::EmbaralhaSenha with utils::kChaveSenha before it is
    // compared.
    stored = utils::EmbaralhaSenha(store.ReadText(settings::names::kSenha), utils::kChaveSenha);
  }
  // The typed text is compared in ANSI form with the processed stored value.
  if (stored != ui::ToAnsi(typed)) {
    form::ShowMessage(hwnd(), ui::Wide("Senha Incorreta, tente novamente."));
    // A wrong password clears the field and refocuses it, so the user can type again at once.
    SetWindowTextW(edSenha, L"");
    SetFocus(edSenha);
    return;
  }
  accepted_ = true;
  // The close is posted rather than setting done_ here. That routes it through WM_CLOSE and
  // FormClose, which now passes because accepted_ is true.
  PostMessageW(hwnd(), WM_CLOSE, 0, 0);
}

void TSenhaConfigForm::btCancelaClick() {
  // given_up_ keeps the destructor from showing the owner. Because accepted_ stays false,
  // ShowModal returns false.
  given_up_ = true;
  done_ = true;
}

bool TSenhaConfigForm::FormClose() {
  // Nothing closes the dialog before the password was accepted.
  return accepted_;
}

LRESULT TSenhaConfigForm::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kBtOK && HIWORD(wparam) == BN_CLICKED) btOKClick();
      if (LOWORD(wparam) == kBtCancela && HIWORD(wparam) == BN_CLICKED) btCancelaClick();
      return 0;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // OK gets the green tick. Every other owner-drawn item, here only Cancela, gets the red
      // cross.
      DrawButton(item, item.CtlID == kBtOK);
      return TRUE;
    }
    case DM_GETDEFID:
      return MAKELRESULT(kBtOK, DC_HASDEFID);
    case WM_CLOSE:
      // A close from the frame or from Alt+F4 is ignored until the password has been accepted.
      if (FormClose()) done_ = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd(), message, wparam, lparam);
}

}  // namespace SenhaConfig
