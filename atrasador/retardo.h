// The launcher's main window: never shown, it only carries the delay timer.
#pragma once

#include <windows.h>

#include <string>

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

// A window of this program's own, destroyed with its owner object.
class OwnedWindow {
 public:
  explicit OwnedWindow(HWND window) : window_(window) {}
  OwnedWindow(const OwnedWindow&) = delete;
  OwnedWindow& operator=(const OwnedWindow&) = delete;
  ~OwnedWindow() {
    if (window_) DestroyWindow(window_);
  }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

class TMainForm {
 public:
  // Creates the hidden window. Throws std::runtime_error when Windows
  // refuses it.
  explicit TMainForm(HINSTANCE instance);
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Reads the delay, builds the recorder's path and arms the timer. A failed
  // read raises settings::StoreError and leaves the timer unarmed.
  void FormCreate();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  // Starts the recorder once and ends the program.
  void Timer1Timer();

  OwnedWindow window_;  // created first, destroyed last
  WindowTimer timer1_;
  std::string recorder_path_;
};

}  // namespace retardo
