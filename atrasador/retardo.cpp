#include "atrasador/retardo.h"

#include <stdexcept>

#include "atrasador/delay.h"
#include "common/companion.h"
#include "common/companion_win.h"
#include "settings/store.h"

namespace retardo {

namespace {

constexpr char kWindowClass[] = "TMainForm";

HWND CreateHiddenWindow(HINSTANCE instance, void* form, WNDPROC procedure) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  RegisterClassA(&window_class);  // fails harmlessly if already registered
  // A message-only window: it receives the timer's messages and can never be
  // shown, enumerated or activated.
  HWND window = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, instance, form);
  if (!window) throw std::runtime_error("Error creating window");
  return window;
}

}  // namespace

void WindowTimer::Enable(UINT milliseconds) {
  enabled_ = SetTimer(owner_, id_, milliseconds, nullptr) != 0;
}

void WindowTimer::Disable() {
  if (enabled_) KillTimer(owner_, id_);
  enabled_ = false;
}

TMainForm::TMainForm(HINSTANCE instance)
    : window_(CreateHiddenWindow(instance, this, WindowProc)),
      timer1_(window_.get(), 1) {}

void TMainForm::FormCreate() {
  const settings::StoreReader store(settings::kKeyPath);
  const int32_t atraso = store.ReadNumber("Atraso");
  recorder_path_ = companion::ProgramPath(companion::ProgramFolder(),
                                          companion::kRecorderFile);
  timer1_.Enable(DelayMilliseconds(atraso));
}

void TMainForm::Timer1Timer() {
  companion::StartProgram(recorder_path_);
  timer1_.Disable();
  PostQuitMessage(0);
}

LRESULT CALLBACK TMainForm::WindowProc(HWND window, UINT message,
                                       WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form =
      reinterpret_cast<TMainForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form && message == WM_TIMER && wparam == form->timer1_.id()) {
    form->Timer1Timer();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace retardo
