// The launcher's main window: never shown, it only carries the delay timer.
#pragma once

#include <windows.h>

#include <string>

#include "common/window_win.h"

namespace retardo {

// A window timer that is stopped when it goes away.
class WindowTimer {
 public:
  WindowTimer(HWND owner, UINT_PTR id) : owner_(owner), id_(id) {}
  WindowTimer(const WindowTimer&) = delete;
  WindowTimer& operator=(const WindowTimer&) = delete;
  ~WindowTimer() { Disable(); }

  // A zero interval fires at the first turn of the message loop.
  void Enable(UINT milliseconds);
  void Disable();
  UINT_PTR id() const { return id_; }

 private:
  HWND owner_;
  UINT_PTR id_;
  bool enabled_ = false;
};

class TMainForm : public ui::Window {
 public:
  // Creates the hidden window. Throws std::runtime_error when Windows
  // refuses it.
  TMainForm();

  // Reads the delay, builds the recorder's path and arms the timer. A failed
  // read raises settings::StoreError and leaves the timer unarmed.
  void FormCreate();

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  HWND CreateHiddenWindow();
  // Starts the recorder once and ends the program.
  void Timer1Timer();

  WindowTimer timer1_;  // stopped before the window (the base) goes
  std::string recorder_path_;
};

}  // namespace retardo
