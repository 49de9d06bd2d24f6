// The guard every window, subclass and hook procedure runs its handler in,
// with real windows driven by messages: what a handler lets escape ends that
// handler, reaches the nearest window of the base at or above it, and the
// procedure answers 0; the window goes on working. And the thread guard, on
// real threads: what a thread's body lets escape is shown in the error box
// and the thread ends.
#include "common/window_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/win/win_helpers.h"
#include "win/unique_handle.h"

namespace ui {
namespace {

constexpr UINT kPlanted = WM_APP + 0x51;
constexpr LRESULT kHandled = 7;

// What the handlers run on kPlanted.
std::function<void()> g_plant;

// A top-level window of the base that keeps the texts it is given to show.
class Host : public Window {
 public:
  Host() {
    RegisterClassOnce(L"GuardTestHost", nullptr);
    Create(L"GuardTestHost", L"", WS_OVERLAPPED, 0, 0, 0, 200, 100, nullptr);
  }
  std::vector<std::string> reports;

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message != kPlanted) return Window::Handle(message, wparam, lparam);
    g_plant();
    return kHandled;
  }
  void ReportError(const std::string& text) noexcept override { reports.push_back(text); }
};

LRESULT PlantingFilter(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kPlanted) return DefSubclassProc(window, message, wparam, lparam);
  g_plant();
  return kHandled;
}

const struct {
  const char* escaping;
  std::function<void()> plant;
  const char* reported;
} kCases[] = {
    {"a std::exception", [] { throw std::runtime_error("Falha plantada"); }, "Falha plantada"},
    {"anything else", [] { throw 42; }, "Unexpected error"},
};

TEST(ConfiguradorWindowGuard, AWindowReportsWhatItsHandlerLetsEscape) {
  for (const auto& planted : kCases) {
    SCOPED_TRACE(planted.escaping);
    Host host;
    ASSERT_NE(host.hwnd(), nullptr);
    g_plant = planted.plant;
    EXPECT_EQ(SendMessageW(host.hwnd(), kPlanted, 0, 0), 0);
    EXPECT_EQ(host.reports, std::vector<std::string>{planted.reported});
    g_plant = [] {};
    EXPECT_EQ(SendMessageW(host.hwnd(), kPlanted, 0, 0), kHandled);
    EXPECT_EQ(host.reports.size(), 1u);
  }
}

TEST(ConfiguradorWindowGuard, AControlsSubclassReportsThroughTheWindowItLiesIn) {
  for (const auto& planted : kCases) {
    SCOPED_TRACE(planted.escaping);
    Host host;
    // The edit lies in a panel that is no window of the base.
    HWND panel = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 100, 50, host.hwnd(),
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 80, 20, panel, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(SetWindowSubclass(edit, GuardedSubclass<PlantingFilter>, 0, 0));
    g_plant = planted.plant;
    EXPECT_EQ(SendMessageW(edit, kPlanted, 0, 0), 0);
    EXPECT_EQ(host.reports, std::vector<std::string>{planted.reported});
    g_plant = [] {};
    EXPECT_EQ(SendMessageW(edit, kPlanted, 0, 0), kHandled);
    SetWindowTextW(edit, L"ainda edita");
    wchar_t text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_STREQ(text, L"ainda edita");
    RemoveWindowSubclass(edit, GuardedSubclass<PlantingFilter>, 0);
  }
}

// What the planted thread's body runs.
std::function<void()> g_thread_plant;

DWORD WINAPI PlantedThread(void*) {
  return GuardThread([] {
    g_thread_plant();
    return DWORD{5};
  });
}

TEST(ConfiguradorWindowGuard, AThreadShowsWhatItsBodyLetsEscapeAndEnds) {
  const struct {
    const char* escaping;
    std::function<void()> plant;
    const char* shown;  // the error box's text, with its full stop
  } cases[] = {
      {"a std::exception", [] { throw std::runtime_error("Falha plantada"); }, "Falha plantada."},
      {"anything else", [] { throw 42; }, "Unexpected error."},
  };
  for (const auto& planted : cases) {
    SCOPED_TRACE(planted.escaping);
    g_thread_plant = planted.plant;
    const win::UniqueHandle thread(CreateThread(nullptr, 0, PlantedThread, nullptr, 0, nullptr));
    ASSERT_TRUE(thread.valid());
    const wintest::MessageBoxView box = wintest::WaitForMessageBox(GetCurrentProcessId(), 5000);
    ASSERT_NE(box.window, nullptr) << "no error box";
    EXPECT_EQ(box.caption, "Talvane Mono - Configura\xE7\xF5" "es");
    EXPECT_EQ(box.text, planted.shown);
    EXPECT_TRUE(box.error_icon);
    wintest::PressOk(box);
    ASSERT_EQ(WaitForSingleObject(thread.get(), wintest::Allowed(5000)), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 1u) << "the thread's code after an escape";
  }
  // A body that ends normally gives its own code and shows nothing.
  g_thread_plant = [] {};
  const win::UniqueHandle thread(CreateThread(nullptr, 0, PlantedThread, nullptr, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread.get(), wintest::Allowed(5000)), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 5u);
  EXPECT_FALSE(wintest::HasMessageBox(GetCurrentProcessId()));
}

}  // namespace
}  // namespace ui
