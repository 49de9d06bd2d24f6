/*
 * The constructor makes the hidden window, FormCreate reads the delay and arms the timer, and
 * WinMain's message loop then delivers WM_TIMER to Handle. Timer1Timer starts the recorder, stops
 * the timer and posts the quit message that ends that loop.
 */
#include "atrasador/retardo.h"

#include <stdexcept>

#include "atrasador/delay.h"
#include "common/companion.h"
#include "common/companion_win.h"
#include "settings/store_win.h"
#include "settings/value_names.h"

namespace retardo {

namespace {

constexpr wchar_t kWindowClass[] = L"TMainForm";

}  // namespace

void WindowTimer::Enable(UINT milliseconds) {
  // enabled_ records whether SetTimer succeeded, so Disable kills only a timer that exists.
  enabled_ = SetTimer(owner_, id_, milliseconds, nullptr) != 0;
}

void WindowTimer::Disable() {
  if (enabled_) KillTimer(owner_, id_);
  enabled_ = false;
}

TMainForm::TMainForm() : timer1_(CreateHiddenWindow(), 1) {}

HWND TMainForm::CreateHiddenWindow() {
  RegisterClassOnce(kWindowClass, nullptr);
  // A message-only window: it receives the timer's messages and can never be
  // shown, enumerated or activated.
  HWND window = Create(kWindowClass, L"", 0, 0, 0, 0, 0, 0, HWND_MESSAGE);
  if (!window) throw std::runtime_error("Error creating window");
  return window;
}

void TMainForm::FormCreate() {
  const settings::StoreReader store(settings::kKeyPath);
  const int32_t atraso = store.ReadNumber(settings::names::kAtraso);
  recorder_path_ = companion::ProgramPath(companion::ProgramFolder(),
                                          companion::kRecorderFile);
  timer1_.Enable(DelayMilliseconds(atraso));
}

void TMainForm::Timer1Timer() {
  companion::StartProgram(recorder_path_);
  // Killing the timer keeps it from firing again; the quit message then ends WinMain's loop.
  timer1_.Disable();
  PostQuitMessage(0);
}

LRESULT TMainForm::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // Only this timer's id is taken here; every other message gets the base's default handling.
  if (message == WM_TIMER && wparam == timer1_.id()) {
    Timer1Timer();
    return 0;
  }
  return Window::Handle(message, wparam, lparam);
}

}  // namespace retardo
