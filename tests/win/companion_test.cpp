// Finding, closing and starting the companion programs, with real windows
// and real processes under Wine.
#include "common/companion_win.h"

#include <gtest/gtest.h>

#include "common/companion.h"
#include "tests/win/win_helpers.h"

namespace companion {
namespace {

int g_close_requests = 0;

// A plain WM_CLOSE is counted and swallowed, so the window is not destroyed and stays for the
// destructor; every other message gets the default handling.
LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wparam,
                             LPARAM lparam) {
  if (message == WM_CLOSE && wparam == 0 && lparam == 0) {
    ++g_close_requests;
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A top-level window that looks like a companion program's application
// window; its class is spelt as the framework spells it.
class StandInWindow {
 public:
  // Registers the class on each construction; for the second window the call fails because the
  // class already exists, and the window is still created from the existing class.
  explicit StandInWindow(const char* title) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = StandInProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "TApplication";
    RegisterClassA(&window_class);
    // A 10 x 10 window that is never shown, since the lookup goes by class and title only.
    window_ = CreateWindowExA(0, "TApplication", title, WS_OVERLAPPED, 0, 0,
                              10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  }
  ~StandInWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

// Dispatches whatever is queued for this thread without waiting, so a posted close reaches
// StandInProc before the count is read.
void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&message);
  }
}

TEST(CompanionWindows, FoundByTitleAndClassInAnyLetterCase) {
  const StandInWindow recorder(kRecorderTitle);
  const StandInWindow monitor(kMonitorTitle);
  ASSERT_NE(recorder.get(), nullptr);
  EXPECT_EQ(FindCompanionWindow(kApplicationClass, kRecorderTitle), recorder.get());
  EXPECT_EQ(FindCompanionWindow("TAPPLICATION", kMonitorTitle), monitor.get());
  // A null class matches a window of any class.
  EXPECT_EQ(FindCompanionWindow(nullptr, kRecorderTitle), recorder.get());
  EXPECT_EQ(FindCompanionWindow("TForm", kRecorderTitle), nullptr);
  EXPECT_EQ(FindCompanionWindow(kApplicationClass, "TALVANE Monitor de Ligacoes"),
            nullptr);
}

TEST(CompanionWindows, CloseIsAPostedCloseMessage) {
  const StandInWindow monitor(kMonitorTitle);
  g_close_requests = 0;
  PostClose(FindCompanionWindow(kApplicationClass, kMonitorTitle));
  PostClose(nullptr);  // a window that is not there: nothing happens
  PumpMessages();
  // One, not two: the post to a null window added nothing.
  EXPECT_EQ(g_close_requests, 1);
}

TEST(CompanionStart, StartsTheProgramWithoutArgumentsAndIgnoresAMissingOne) {
  const wintest::ScratchFolder folder;
  wintest::CopyInto(wintest::TestFolder() + kRecorderFile, folder / kRecorderFile);
  StartProgram(ProgramPath(folder.path(), kMonitorFile));  // not there
  StartProgram(ProgramPath(folder.path(), kRecorderFile));
  const std::string log = folder / "captador.log";
  // Polls for up to 250 x 20 ms = 5 s until the recorder has written its line.
  for (int i = 0; i < 250 && wintest::ReadLines(log).empty(); ++i) Sleep(20);
  const std::vector<std::string> lines = wintest::ReadLines(log);
  ASSERT_EQ(lines.size(), 1u);
  // The text after the first space is the argument count.
  EXPECT_EQ(lines[0].substr(lines[0].find(' ') + 1), "0");  // no arguments
}

}  // namespace
}  // namespace companion
