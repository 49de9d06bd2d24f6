// configurador end to end: the real settings window under Wine, driven by
// window messages as a user would drive it (clicks, typed characters, close
// requests), with its real message boxes read off the screen, Wine's real
// registry, and stand-in companion programs that note when they start.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "configurador/SenhaConfig.h"
#include "configurador/config_ids.h"
#include "configurador/disk/disk_usage.h"
#include "configurador/disk/disk_page_win.h"
#include "configurador/utils.h"
#include "settings/store_win.h"
#include "talvane_version.h"
#include "tests/win/configurador_fixture.h"
#include "tests/win/smtp_servers.h"
#include "tests/win/win_helpers.h"


namespace {

using namespace cfgtest;

// ------------------------------------------------------------- start-up

TEST_F(ConfiguradorTest, FirstStartWithoutKeyShowsTheBooleanErrorAndDesignState) {
  Start();
  const wintest::MessageBoxView box = TakeBox();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, "'' is not a valid boolean value.");
  EXPECT_TRUE(box.error_icon);
  ASSERT_NE(WaitVisible(), nullptr);
  EXPECT_FALSE(wintest::KeyExists(HKEY_LOCAL_MACHINE, settings::kKeyPath));
  EXPECT_EQ(SendMessageA(Control(ids::kHotKey1), HKM_GETHOTKEY, 0, 0), 0x0441) << "Alt+A";
  EXPECT_EQ(TextOf(Control(ids::kSpinEdit2)), "1");
  EXPECT_EQ(SendMessageA(Control(ids::kCbSampleRate), CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_FALSE(Shown(ids::kEdSenha));
  EXPECT_FALSE(Shown(ids::kSpinEdit3));
  // The window is the device picture, 450 x 700, white corners cut away.
  RECT rect;
  GetWindowRect(form_, &rect);
  EXPECT_EQ(rect.right - rect.left, 450);
  EXPECT_EQ(rect.bottom - rect.top, 700);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(form_, region), ERROR);
  EXPECT_FALSE(PtInRegion(region, 1, 1)) << "a white corner";
  EXPECT_TRUE(PtInRegion(region, 225, 350));
  DeleteObject(region);
  // The version label, made from the build's version. (The window's icon
  // cannot be asked for from here: Wine answers neither WM_GETICON nor
  // GetClassLongPtr's icons for another process's window.)
  EXPECT_EQ(TextOf(Control(ids::kLabel13)), ui_ansi("Versão " TALVANE_VERSION_SHORT));
  // The skin drags the window where no control lies; a control does not.
  const auto hit = [&](int x, int y) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(form_, WM_NCHITTEST, 0, MAKELPARAM(rect.left + x, rect.top + y),
                        SMTO_NORMAL, 3000, &result);
    return result;
  };
  EXPECT_EQ(hit(200, 660), static_cast<DWORD_PTR>(HTCAPTION)) << "the speaker grille";
  EXPECT_EQ(hit(10, 300), static_cast<DWORD_PTR>(HTCAPTION)) << "the case's edge";
  // The clock ticks.
  EXPECT_TRUE(wintest::WaitFor(3000, [&] { return TextOf(Control(ids::kLbHora)) != "10:24:59"; }));
  // The first change of an ordinary control creates the key.
  Click(ids::kCbRingLongo);
  EXPECT_EQ(Text("RingLongo"), "-1");
  // Closing with no recorder running starts one.
  CloseAndWait();
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return Log("captador.log").size() == 1; }));
}

TEST_F(ConfiguradorTest, LoadWritesValuesBackClampedAndRunsSideEffects) {
  SeedAllValues({{"iniwin", "1"}, {"iniwin2", "true"}, {"Advertencia", "2"},
                 {"MonitorHD", "-1"}, {"HabCom", "00"}},
                {{"TempoDeleta", 30}, {"TempoSilencio", -3}, {"Atraso", 40}, {"ValorHD", 150},
                 {"TipoArquivo", 7}, {"TipoLinha", -5}, {"idSampleRate", 9}, {"TipoGrava", 1},
                 {"HotKey", 0x10000 | 0xC052}});
  StartAndShow();
  ASSERT_NE(form_, nullptr);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  struct NumberRow { const char* value; int id; int32_t stored; const char* shown; };
  const NumberRow numbers[] = {
      {"TempoDeleta", ids::kSpinEdit2, 25, "25"}, {"TempoSilencio", ids::kSpinEdit1, 0, "0"},
      {"Atraso", ids::kSeAtraso, 25, "25"},       {"ValorHD", ids::kSpinEdit3, 100, "100"}};
  for (const NumberRow& row : numbers) {
    EXPECT_EQ(Number(row.value), row.stored) << row.value;
    EXPECT_EQ(TextOf(Control(row.id)), row.shown) << row.value;
  }
  EXPECT_EQ(Number("TipoArquivo"), 1);
  EXPECT_TRUE(Ticked(ids::kRgTipoArquivo + 1)) << "MP3";
  EXPECT_EQ(Number("TipoLinha"), -5) << "nothing selected, nothing written";
  EXPECT_FALSE(Ticked(ids::kRgDigitalAnalogico) || Ticked(ids::kRgDigitalAnalogico + 1));
  EXPECT_EQ(Number("idSampleRate"), 9);
  EXPECT_EQ(SendMessageA(Control(ids::kCbSampleRate), CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_TRUE(Ticked(ids::kRgTipoGrava + 1));
  // The hot key: low 16 bits, no handler.
  EXPECT_EQ(SendMessageA(Control(ids::kHotKey1), HKM_GETHOTKEY, 0, 0), 0x0652);
  EXPECT_EQ(Number("HotKey"), 0x1C052);
  // Ticked boxes write "-1" back; unticked ones write nothing.
  EXPECT_EQ(Text("Advertencia"), "-1");
  EXPECT_EQ(Text("MonitorHD"), "-1");
  EXPECT_EQ(Text("HabCom"), "00");
  EXPECT_TRUE(Shown(ids::kSpinEdit3)) << "shown with cbMonitorHD";
  // "Inicializa com o Windows" rewrites its Run value; "Sempre Ligado"
  // rewrites its own (under HKEY_CURRENT_USER: Wine reports version 6 or
  // later) and starts the line monitor.
  EXPECT_EQ(Text("iniwin"), "-1");
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER, "TALVANE"), folder_ / "atrasador.exe");
  EXPECT_EQ(Text("iniwin2"), "-1");
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER, "vigia"), folder_ / "vigia.exe");
  EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, kRunKey, "vigia"));
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return Log("vigia.log").size() == 1; }));
  // The loaded texts are in their fields, in the ANSI code page's letters.
  EXPECT_EQ(TextOf(Control(ids::kEdPathArquivos)), "C:\\Grava\xE7\xF5" "es\\");
  EXPECT_EQ(TextOf(Control(ids::kEdRamal)), "Ramal 12");
  CloseAndWait();
}

TEST_F(ConfiguradorTest, MissingHotKeyStopsTheLoadThere) {
  SeedAllValues({{"iniwin", "1"}, {"PedeSenha", "-1"}}, {{"TempoDeleta", 30}}, {"HotKey"});
  Start();
  const wintest::MessageBoxView box = TakeBox();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, "Failed to get data for 'HotKey'");
  EXPECT_TRUE(box.error_icon);
  // No password is asked: the flag was never read.
  ASSERT_NE(WaitVisible(), nullptr);
  EXPECT_EQ(TextOf(Control(ids::kEdPathArquivos)), "C:\\Grava\xE7\xF5" "es\\");
  EXPECT_EQ(TextOf(Control(ids::kEdRamal)), "Ramal 12");
  EXPECT_EQ(TextOf(Control(ids::kSpinEdit2)), "1");
  EXPECT_EQ(Number("TempoDeleta"), 30);
  EXPECT_FALSE(Ticked(ids::kCbIniciaWindows));
  EXPECT_FALSE(Ticked(ids::kCbSenha));
  EXPECT_EQ(Text("iniwin"), "1");
  EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, kRunKey, "TALVANE"));
  EXPECT_EQ(TextOf(Control(ids::kEdTempoMax)), "");
  EXPECT_FALSE(IsWindowEnabled(Control(ids::kNavInsert))) << "the database stays closed";
  CloseAndWait();
}

TEST_F(ConfiguradorTest, MonitorRunValueGoesUnderTheRootOfTheWindowsVersion) {
  // Wine reports the version its settings name for this program. Windows 8.1
  // and later tell a program whose manifest names no supported Windows that
  // they are 6.2, and Wine does the same, so "win10" is version code 5 too.
  const struct {
    const char* windows;
    HKEY root;
  } cases[] = {
      {"win2k", HKEY_LOCAL_MACHINE},  // 5.0: code 3
      {"winxp", HKEY_LOCAL_MACHINE},  // 5.1: code 4
      {"vista", HKEY_CURRENT_USER},   // 6.0: code 5
      {"win7", HKEY_CURRENT_USER},    // 6.1: code 5
      {"win10", HKEY_CURRENT_USER},   // 6.2 to this program: code 5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows);
    const HKEY other = c.root == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    wintest::SetWineVersion("configurador.exe", c.windows);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) DeleteRunValue(root, "vigia");
    SeedAllValues({{"iniwin2", "-1"}});
    StartAndShow();
    EXPECT_EQ(RunValue(c.root, "vigia"), folder_ / "vigia.exe");
    EXPECT_FALSE(HasValue(other, kRunKey, "vigia"));
    // Unticking empties the value under the same root, keeps it, and closes
    // the running monitor.
    wintest::Process monitor(wintest::TestFolder() + "appwindow.exe", "", "vigia");
    ASSERT_TRUE(
        wintest::WaitFor(5000, [] { return FindWindowA("TApplication", "vigia") != nullptr; }));
    Click(ids::kCbSempreLigado);
    EXPECT_EQ(Text("iniwin2"), "0");
    EXPECT_TRUE(HasValue(c.root, kRunKey, "vigia"));
    EXPECT_EQ(RunValue(c.root, "vigia"), "");
    EXPECT_FALSE(HasValue(other, kRunKey, "vigia"));
    DWORD code = 0;
    EXPECT_TRUE(monitor.WaitExit(5000, &code)) << "the monitor was not asked to close";
    CloseAndWait();
  }
}

// ------------------------------------------------------------ password

TEST_F(ConfiguradorTest, PasswordDialogRefusesUntilTheRightPassword) {
  SeedAllValues({{"PedeSenha", "-1"}});
  wintest::SetRaw("Senha", REG_SZ,
                  Bytes(utils::EmbaralhaSenha("abc", utils::kChaveSenha) + '\0'));
  Start();
  HWND dialog = nullptr;
  ASSERT_TRUE(wintest::WaitFor(10000, [&] {
    dialog = TopWindow(app_->id(), "TSenhaConfigForm");
    return dialog && IsWindowVisible(dialog);
  }));
  HWND form = TopWindow(app_->id(), "Tconfigform");
  EXPECT_FALSE(IsWindowVisible(form)) << "the window waits for the password";
  EXPECT_EQ(TextOf(dialog), "Senha");
  RECT rect;
  GetWindowRect(dialog, &rect);
  EXPECT_EQ(rect.right - rect.left, 202);
  EXPECT_EQ(rect.bottom - rect.top, 164);
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME) << "resizable";
  EXPECT_FALSE(style & WS_SYSMENU) << "no buttons, no menu";
  HWND field = GetDlgItem(dialog, 102);
  HWND ok = GetDlgItem(dialog, 1);
  // Empty, then a password differing only in letter case.
  PostMessageA(ok, BM_CLICK, 0, 0);
  wintest::MessageBoxView box = TakeBox();
  EXPECT_EQ(box.text, "O campo senha est\xE1 em branco.");
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_FALSE(box.error_icon);
  for (const char c : std::string("ABC")) PostMessageA(field, WM_CHAR, c, 1);
  PostMessageA(ok, BM_CLICK, 0, 0);
  box = TakeBox();
  EXPECT_EQ(box.text, "Senha Incorreta, tente novamente.");
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return TextOf(field).empty(); }));
  // A close request does nothing before the password was accepted: once a
  // key posted after it shows in the field, the request has been handled.
  PostMessageA(dialog, WM_CLOSE, 0, 0);
  PostMessageA(field, WM_CHAR, 'a', 1);
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return TextOf(field) == "a"; }));
  EXPECT_TRUE(IsWindowVisible(dialog));
  // Enter in the field does what "OK" does.
  for (const char c : std::string("bc")) PostMessageA(field, WM_CHAR, c, 1);
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return TextOf(field).size() == 3; }));
  PostMessageA(field, WM_CHAR, '\r', 1);
  ASSERT_NE(WaitVisible(), nullptr);
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return !IsWindow(dialog); }));
  EXPECT_TRUE(Ticked(ids::kCbSenha));
  EXPECT_TRUE(Shown(ids::kEdSenha));
  EXPECT_EQ(TextOf(Control(ids::kEdSenha)).size(), 3u);
  CloseAndWait();
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return Log("captador.log").size() == 1; }));
}

// The dialog runs here, on this thread, so that a hook on the thread's
// messages sees every step in the order the program takes it: the window the
// dialog belongs to must not become visible while the dialog still is (on a
// slow machine both would show at once).
struct ShowOrder {
  HWND owner = nullptr;
  HWND dialog = nullptr;
  int owner_shown = 0;
  int shown_together = 0;
};
ShowOrder* g_show_order = nullptr;

LRESULT CALLBACK WatchShowOrder(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && g_show_order) {
    const auto& sent = *reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (sent.hwnd == g_show_order->owner && sent.message == WM_SHOWWINDOW && sent.wParam) {
      ++g_show_order->owner_shown;
      if (IsWindow(g_show_order->dialog) && IsWindowVisible(g_show_order->dialog)) {
        ++g_show_order->shown_together;
      }
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(ConfiguradorTest, RightPasswordHidesTheDialogBeforeTheWindowShows) {
  SeedAllValues({{"PedeSenha", "-1"}});
  wintest::SetRaw("Senha", REG_SZ,
                  Bytes(utils::EmbaralhaSenha("abc", utils::kChaveSenha) + '\0'));
  ShowOrder order;
  order.owner = CreateWindowExA(0, "STATIC", "settings", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(order.owner, nullptr);
  g_show_order = &order;
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchShowOrder, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  {
    SenhaConfig::TSenhaConfigForm dialog(order.owner);
    order.dialog = dialog.hwnd();
    HWND field = GetDlgItem(dialog.hwnd(), 102);
    for (const char c : std::string("abc\r")) PostMessageA(field, WM_CHAR, c, 1);
    EXPECT_TRUE(dialog.ShowModal());
  }
  UnhookWindowsHookEx(hook);
  g_show_order = nullptr;
  EXPECT_EQ(order.owner_shown, 1);
  EXPECT_EQ(order.shown_together, 0) << "the window became visible while the dialog still was";
  EXPECT_TRUE(IsWindowVisible(order.owner));
  DestroyWindow(order.owner);
}

TEST_F(ConfiguradorTest, PasswordDialogCancelaEndsWithoutTheCloseCheck) {
  SeedAllValues({{"PedeSenha", "-1"}});
  Start();
  HWND dialog = nullptr;
  ASSERT_TRUE(wintest::WaitFor(
      10000, [&] { return (dialog = TopWindow(app_->id(), "TSenhaConfigForm")); }));
  wintest::Process recorder(wintest::TestFolder() + "appwindow.exe", "", "recorder");
  PostMessageA(GetDlgItem(dialog, 101), BM_CLICK, 0, 0);
  DWORD code = 1;
  EXPECT_TRUE(app_->WaitExit(10000, &code));
  EXPECT_EQ(code, 0u);
  Sleep(300);  // a program that is not started has no event: a spell for a late one
  EXPECT_TRUE(Log("captador.log").empty());
  EXPECT_FALSE(recorder.WaitExit(0, &code)) << "the recorder was not asked to close";
}

TEST_F(ConfiguradorTest, PasswordFieldStoresScrambledOnEveryKeystroke) {
  SeedAllValues();
  StartAndShow();
  Click(ids::kCbSenha);
  EXPECT_EQ(Text("PedeSenha"), "-1");
  EXPECT_TRUE(Shown(ids::kEdSenha));
  // Closing with the box ticked and no password is refused.
  PostMessageA(form_, WM_CLOSE, 0, 0);
  const wintest::MessageBoxView box = TakeBox();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text,
            "A op\xE7\xE3o: Solicitar senha para Configurar/Reproduzir foi selecionada.\r\n"
            "E o campo senha n\xE3o pode ficar em branco");
  EXPECT_FALSE(box.error_icon);
  EXPECT_TRUE(IsWindow(form_));
  EXPECT_TRUE(Log("captador.log").empty());
  Type(ids::kEdSenha, "x");
  EXPECT_EQ(Text("Senha"), utils::EmbaralhaSenha("x", utils::kChaveSenha));
  // The character that would scramble to the zero byte is refused.
  Type(ids::kEdSenha, "\xAD" "x");
  EXPECT_EQ(Text("Senha"), utils::EmbaralhaSenha("xx", utils::kChaveSenha));
  Click(ids::kCbSenha);
  EXPECT_EQ(Text("PedeSenha"), "0");
  EXPECT_FALSE(Shown(ids::kEdSenha));
  EXPECT_EQ(Text("Senha"), utils::EmbaralhaSenha("xx", utils::kChaveSenha)) << "kept";
  CloseAndWait();
}

// ------------------------------------------------------------- closing

TEST_F(ConfiguradorTest, CloseWaitsForTheRunningRecorderThenStartsIt) {
  SeedAllValues();
  StartAndShow();
  wintest::Process recorder(wintest::TestFolder() + "appwindow.exe", "", "recorder");
  ASSERT_TRUE(wintest::WaitFor(5000, [] {
    return FindWindowW(L"TApplication", L"TALVANE Monitor de Liga\u00e7\u00f5es");
  }));
  Click(ids::kBtGrava);
  DWORD code = 0;
  EXPECT_TRUE(recorder.WaitExit(5000, &code)) << "the recorder was not asked to close";
  const uint64_t gone = wintest::Now();
  EXPECT_TRUE(app_->WaitExit(10000, &code));
  ASSERT_TRUE(wintest::WaitFor(5000, [&] { return Log("captador.log").size() == 1; }));
  const std::string line = Log("captador.log")[0];
  EXPECT_GE(std::strtoull(line.c_str(), nullptr, 10) + 1000000, gone) << "started after it went";
  EXPECT_EQ(line.substr(line.find(' ') + 1), "0") << "no arguments";
}

// The recorders users run: each behaviour below, closed by the settings
// window, leaves exactly one recorder running, and no two ever ran at once.
TEST_F(ConfiguradorTest, CloseBringsEveryRecorderBackExactlyOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool running_before;
  };
  const Case cases[] = {
      {"ends at once", {"close=at-once"}, true},
      {"ends some seconds after the request", {"close=after:2500"}, true},
      {"finishes a call for 11 s first", {"close=after:11000"}, true},
      {"refuses a second copy", {"close=after:1000", "single"}, true},
      {"holds the database", {"close=at-once", "single", "jet=" + database_folder() + "talvane.mdb"},
       true},
      {"was not running", {"close=at-once", "single"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA(recorder_events().c_str());
    RecorderBehaves(c.options);
    RecorderBounds(500, 60000);
    SeedAllValues();
    StartAndShow();
    if (c.running_before) StartRecorder();
    const int before = Recorder().starts;
    Click(ids::kBtGrava);
    DWORD code = 1;
    EXPECT_TRUE(app_->WaitExit(90000, &code)) << Recorder().Text();
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(wintest::WaitFor(20000, [&] { return RecorderWindow() != nullptr; }))
        << Recorder().Text();
    const RecorderEvents events = Recorder();
    EXPECT_EQ(events.starts, before + 1) << events.Text();
    EXPECT_EQ(events.refused, 0) << events.Text();
    EXPECT_EQ(events.most_at_once, 1) << events.Text();
    EXPECT_EQ(events.running.size(), 1u) << events.Text();
    EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
    EXPECT_TRUE(Log("captador.log").empty()) << "the options make it a recorder";
    // The new recorder ends for the next case.
    PostMessageA(RecorderWindow(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(wintest::WaitFor(20000, [&] { return Recorder().running.empty(); }))
        << Recorder().Text();
  }
}

// How many processes of this file name run now.
int RunningCopies(const char* file_name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, file_name) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// A recorder whose window goes before its process ends (it finishes its
// files first): the settings window goes off the screen and the program
// waits on, and the new recorder starts only after the old process ended.
TEST_F(ConfiguradorTest, RecorderWhoseWindowGoesFirstIsFollowedOnlyAfterItsProcessEnds) {
  RecorderBehaves({"close=release", "single", "jet=" + database_folder() + "talvane.mdb"});
  RecorderBounds(500, 90000);
  SeedAllValues();
  StartAndShow();
  StartRecorder();
  Click(ids::kSuiImageButton1);
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return RecorderWindow() == nullptr; }));
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return !IsWindowVisible(form_); }))
      << "the settings window leaves the screen while it waits";
  // Still there, answering: the program waits on without a window.
  DWORD_PTR answer = 0;
  EXPECT_NE(SendMessageTimeoutA(form_, WM_NULL, 0, 0, SMTO_NORMAL, wintest::Allowed(5000),
                                &answer),
            0);
  DWORD code = 1;
  EXPECT_FALSE(app_->WaitExit(0, &code)) << "still waiting, without a window";
  // A recorder started by now would be running, or would have logged its
  // start (and its refusal) before it ended.
  EXPECT_EQ(RunningCopies("captador.exe"), 1);
  EXPECT_EQ(Recorder().starts, 1) << Recorder().Text();
  ReleaseRecorder();
  EXPECT_TRUE(app_->WaitExit(60000, &code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return RecorderWindow() != nullptr; }));
  const RecorderEvents events = Recorder();
  ASSERT_EQ(events.lines.size(), 3u) << events.Text();
  EXPECT_EQ(events.lines[1].substr(0, 4), "end ") << events.Text();
  EXPECT_EQ(events.lines[2].substr(0, 6), "start ") << events.Text();
  EXPECT_EQ(events.refused, 0);
  EXPECT_EQ(events.most_at_once, 1);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
}

// A recorder that never ends is left running, and the user is told so; no
// second one starts beside it.
TEST_F(ConfiguradorTest, RecorderThatNeverEndsIsLeftRunningWithAMessage) {
  RecorderBehaves({"close=never", "single"});
  RecorderBounds(300, 2000);
  SeedAllValues();
  StartAndShow();
  StartRecorder();
  Click(ids::kSuiImageButton1);
  const wintest::MessageBoxView box = TakeBox();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, ui_ansi("O gravador não foi fechado e continua funcionando com as "
                              "configurações anteriores.\r\nAs novas configurações valerão "
                              "quando ele for iniciado novamente."));
  EXPECT_FALSE(box.error_icon);
  DWORD code = 1;
  EXPECT_TRUE(app_->WaitExit(20000, &code));
  EXPECT_EQ(code, 0u);
  const RecorderEvents events = Recorder();
  EXPECT_EQ(events.starts, 1) << events.Text();
  EXPECT_EQ(events.running.size(), 1u) << "the old recorder, still running";
  EXPECT_TRUE(RecorderWindow() != nullptr);
}

// The polite recorder of the other tests, when it does not end: nothing
// starts beside it either.
TEST_F(ConfiguradorTest, RecorderThatStaysIsNotJoinedByASecondOne) {
  RecorderBounds(300, 1500);
  SeedAllValues();
  StartAndShow();
  wintest::Process recorder(wintest::TestFolder() + "appwindow.exe", "", "recorder ignore");
  ASSERT_TRUE(wintest::WaitFor(5000, [] { return RecorderWindow() != nullptr; }));
  Click(ids::kSuiImageButton1);
  TakeBox();
  DWORD code = 0;
  EXPECT_TRUE(app_->WaitExit(20000, &code)) << "the wait must be bounded";
  EXPECT_TRUE(Log("captador.log").empty());
  EXPECT_FALSE(recorder.WaitExit(0, &code));
}

// Two settings windows, the second closed while the first still waits for
// the recorder: one recorder afterwards, started once.
TEST_F(ConfiguradorTest, TwoSettingsWindowsClosedInTurnStartOneRecorder) {
  RecorderBehaves({"close=release", "single"});
  RecorderBounds(500, 60000);
  SeedAllValues();
  StartAndShow();
  const HWND first = form_;
  wintest::Process second(folder_ / "configurador.exe");
  HWND second_form = nullptr;
  ASSERT_TRUE(wintest::WaitFor(40000, [&] {
    second_form = TopWindow(second.id(), "Tconfigform");
    return second_form && IsWindowVisible(second_form);
  }));
  StartRecorder();
  PostMessageA(first, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return !IsWindowVisible(first); }));
  PostMessageA(second_form, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return !IsWindowVisible(second_form); }));
  DWORD code = 1;
  EXPECT_FALSE(app_->WaitExit(0, &code)) << "the first still waits";
  EXPECT_FALSE(second.WaitExit(0, &code)) << "the second waits for its turn";
  EXPECT_EQ(Recorder().starts, 1) << Recorder().Text();
  ReleaseRecorder();
  EXPECT_TRUE(app_->WaitExit(60000, &code));
  EXPECT_TRUE(second.WaitExit(60000, &code));
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return RecorderWindow() != nullptr; }));
  const RecorderEvents events = Recorder();
  EXPECT_EQ(events.starts, 2) << events.Text();
  EXPECT_EQ(events.refused, 0) << events.Text();
  EXPECT_EQ(events.most_at_once, 1) << events.Text();
  EXPECT_EQ(events.running.size(), 1u) << events.Text();
}

TEST_F(ConfiguradorTest, DownArrowDoesNothingAndCrossCloses) {
  SeedAllValues();
  StartAndShow();
  Click(ids::kSuiImageButton2);
  Settle();
  EXPECT_TRUE(IsWindowVisible(form_));
  Click(ids::kBtCancela);
  DWORD code = 1;
  EXPECT_TRUE(app_->WaitExit(10000, &code));
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return Log("captador.log").size() == 1; }));
}

// ------------------------------------------------------------ handlers

TEST_F(ConfiguradorTest, NameFilterSwallowsTypedCharactersOnly) {
  SeedAllValues();
  StartAndShow();
  SetWindowTextA(Control(ids::kEdRamal), "");
  Settle();
  Type(ids::kEdRamal, "a/b:d\"*?<>|\\");
  EXPECT_EQ(TextOf(Control(ids::kEdRamal)), "abd\"");
  EXPECT_EQ(Text("NomeRamal"), "abd\"");
  CloseAndWait();
}

TEST_F(ConfiguradorTest, SampleRateWritesRateThenIndex) {
  SeedAllValues({}, {{"idSampleRate", 9}});
  StartAndShow();
  HWND list = Control(ids::kCbSampleRate);
  const int32_t rates[] = {8000, 11025, 22050, 44100};
  for (int index = 0; index < 4; ++index) {
    PostMessageA(list, WM_KEYDOWN, VK_DOWN, 1);
    Settle();
    EXPECT_EQ(Number("SampleRate"), rates[index]);
    EXPECT_EQ(Number("idSampleRate"), index);
  }
  CloseAndWait();
}

TEST_F(ConfiguradorTest, HotKeyStoresShortcutCodes) {
  SeedAllValues();
  StartAndShow();
  HWND field = Control(ids::kHotKey1);
  struct Row { std::vector<WORD> modifiers; WORD key; int32_t stored; };
  const Row rows[] = {
      {{VK_CONTROL, VK_MENU}, 'R', 0x52 + 0x4000 + 0x8000},
      {{}, 'R', 0x52 + 0x8000},
      {{VK_SHIFT}, 'R', 0x52 + 0x8000},
      {{VK_CONTROL, VK_SHIFT}, VK_F5, VK_F5 + 0x4000 + 0x2000},
  };
  // The hot-key field reads the modifier keys' state, so the keys go
  // through the keyboard input of the system, with the field focused.
  FocusForKeys(field);
  for (const Row& row : rows) {
    for (WORD modifier : row.modifiers) PressKey(modifier, false);
    PressKey(row.key, false);
    PressKey(row.key, true);
    for (auto m = row.modifiers.rbegin(); m != row.modifiers.rend(); ++m) PressKey(*m, true);
    Settle();
    EXPECT_EQ(Number("HotKey"), row.stored) << std::hex << row.stored << " control "
        << SendMessageA(field, HKM_GETHOTKEY, 0, 0);
  }
  CloseAndWait();
}

TEST_F(ConfiguradorTest, PlainWritersAndRadioGroups) {
  SeedAllValues({{"iniwin", "-1"}});
  StartAndShow();
  struct FlagRow { int id; const char* value; };
  const FlagRow flags[] = {
      {ids::kCbRingLongo, "RingLongo"},   {ids::kCbRingCurto, "RingCurto"},
      {ids::kCbAdvertencia, "Advertencia"}, {ids::kCbAvisoSonoro, "aviso"},
      {ids::kCbHabDTMF, "HabDTMF"},       {ids::kCbHabIDVoz, "HabIdVoz"},
      {ids::kCbHamCom, "HabCom"},         {ids::kCbTipoInicio, "EstadoJanela"},
      {ids::kCbIniciaHide, "hide"},       {ids::kCbSendMail, "SendMail"},
      {ids::kCbHardDesc, "HardDesc"},     {ids::kCbMsgGrava, "MsgGrava"},
      {ids::kCbCadTel, "CadTel"},         {ids::kCbSendGrava, "SendGrava"},
      {ids::kCbAutenticaSeguro, "AuthSeguro"},
  };
  for (const FlagRow& row : flags) {
    Click(row.id);
    EXPECT_EQ(Text(row.value), "-1") << row.value;
  }
  for (const FlagRow& row : flags) {
    Click(row.id);
    EXPECT_EQ(Text(row.value), "0") << row.value;
  }
  // "Disco": the box shows and hides the percentage field.
  Click(ids::kCbMonitorHD);
  EXPECT_EQ(Text("MonitorHD"), "-1");
  EXPECT_TRUE(Shown(ids::kSpinEdit3));
  Click(ids::kCbMonitorHD);
  EXPECT_FALSE(Shown(ids::kSpinEdit3));
  // Radio groups store the index clicked.
  struct RadioRow { int id; const char* value; };
  for (const RadioRow& row : {RadioRow{ids::kRgDigitalAnalogico, "TipoLinha"},
                              RadioRow{ids::kRgTipoGrava, "TipoGrava"},
                              RadioRow{ids::kRgTipoArquivo, "TipoArquivo"}}) {
    Click(row.id + 1);
    EXPECT_EQ(Number(row.value), 1) << row.value;
    Click(row.id);
    EXPECT_EQ(Number(row.value), 0) << row.value;
  }
  // Edits store every change, "Enviar para:" in lower case.
  Type(ids::kEdSendTo, "Ana@X.com");
  EXPECT_EQ(Text("SendTo"), "ana@x.com");
  Type(ids::kEdSenhaSMTP, "Se");
  EXPECT_EQ(Text("SenhaSMTP"), "Se");
  // Spin fields: typed numbers are stored as typed, clamped on leaving.
  SetWindowTextA(Control(ids::kSpinEdit2), "");
  Type(ids::kSpinEdit2, "3");
  EXPECT_EQ(Number("TempoDeleta"), 3);
  Type(ids::kSpinEdit2, "0");
  EXPECT_EQ(Number("TempoDeleta"), 30);
  SendMessageA(Control(ids::kSpinEdit2), WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(Number("TempoDeleta"), 25);
  EXPECT_EQ(TextOf(Control(ids::kSpinEdit2)), "25");
  SetWindowTextA(Control(ids::kSeAtraso), "0");
  EXPECT_EQ(Number("Atraso"), 0);
  // "Inicializa com o Windows" unticked: the Run value stays, empty.
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER, "TALVANE"), folder_ / "atrasador.exe");
  Click(ids::kCbIniciaWindows);
  EXPECT_EQ(Text("iniwin"), "0");
  EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, kRunKey, "TALVANE"));
  EXPECT_EQ(RunValue(HKEY_CURRENT_USER, "TALVANE"), "");
  CloseAndWait();
}

TEST_F(ConfiguradorTest, WritersWithoutKeyCreation) {
  Start();
  TakeBox();
  ASSERT_NE(WaitVisible(), nullptr);
  PostMessageA(Control(ids::kEdTempoMax), WM_CHAR, '5', 1);
  wintest::MessageBoxView box = TakeBox();
  EXPECT_EQ(box.text, "Failed to set data for 'TempoMax'");
  EXPECT_TRUE(box.error_icon);
  EXPECT_EQ(TextOf(Control(ids::kEdTempoMax)), "5") << "the field keeps the change";
  EXPECT_FALSE(wintest::KeyExists(HKEY_LOCAL_MACHINE, settings::kKeyPath));
  // Unticking "Inicializa com o Windows" creates the key.
  Click(ids::kCbIniciaWindows);
  Click(ids::kCbIniciaWindows);
  EXPECT_EQ(Text("iniwin"), "0");
  Type(ids::kEdTempoMax, "0");
  EXPECT_EQ(Text("TempoMax"), "50");
  CloseAndWait();
}

TEST_F(ConfiguradorTest, MissingRunKeyFailsAfterOrBeforeTheSettingsWrite) {
  SeedAllValues();
  StartAndShow();
  wintest::DeleteKeyTree(HKEY_CURRENT_USER, kRunKey);  // SetUp makes it again
  // "Inicializa com o Windows": the flag is written first, then the Run
  // value fails.
  PostClick(ids::kCbIniciaWindows);
  wintest::MessageBoxView box = TakeBox();
  EXPECT_EQ(box.text, "Failed to set data for 'TALVANE'");
  EXPECT_TRUE(box.error_icon);
  EXPECT_EQ(Text("iniwin"), "-1");
  EXPECT_TRUE(Ticked(ids::kCbIniciaWindows)) << "the box keeps its state";
  // "Sempre Ligado": the Run value comes first, so nothing else happens.
  PostClick(ids::kCbSempreLigado);
  box = TakeBox();
  EXPECT_EQ(box.text, "Failed to set data for 'vigia'");
  EXPECT_EQ(Text("iniwin2"), "0");
  Sleep(300);  // a program that is not started has no event: a spell for a late one
  EXPECT_TRUE(Log("vigia.log").empty());
  EXPECT_FALSE(wintest::KeyExists(HKEY_CURRENT_USER, kRunKey)) << "never created";
  CloseAndWait();
}

TEST_F(ConfiguradorTest, SupportButtonStartsTheProgramInItsSubfolder) {
  SeedAllValues();
  CreateDirectoryA((folder_ / "suporte").c_str(), nullptr);
  wintest::CopyInto(wintest::TestFolder() + "captador.exe",
                    folder_ / "suporte\\TeamViewerQS.exe");
  StartAndShow();
  Click(ids::kSuiImageButton5);
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return Log("suporte\\TeamViewerQS.log").size() == 1; }));
  CloseAndWait();
}

// ------------------------------------------------------ folder choosers

TEST_F(ConfiguradorTest, FolderChooserOkAppendsABackslashAndCancelaChangesNothing) {
  SeedAllValues();
  StartAndShow();
  struct Row { int button; int field; const char* value; };
  const Row rows[] = {{ids::kButton3, ids::kEdPathArquivos, "PathArquivos"},
                      {ids::kBitBtn1, ids::kEdPathBd, "PathBD"}};
  char desktop[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
  for (const Row& row : rows) {
    const std::string before = Text(row.value);
    PostClick(row.button);
    HWND chooser = nullptr;
    ASSERT_TRUE(wintest::WaitFor(
        5000, [&] { return (chooser = TopWindow(app_->id(), "TSelecDiretorioForm")); }));
    EXPECT_EQ(TextOf(chooser), "Selecione");
    RECT rect;
    GetWindowRect(chooser, &rect);
    EXPECT_EQ(rect.left, 326);
    EXPECT_EQ(rect.top, 116);
    EXPECT_EQ(rect.right - rect.left, 382);
    EXPECT_EQ(rect.bottom - rect.top, 489);
    PostMessageA(GetDlgItem(chooser, 104), BM_CLICK, 0, 0);  // "Cancela"
    ASSERT_TRUE(wintest::WaitFor(5000, [&] { return !IsWindow(chooser); }));
    EXPECT_EQ(Text(row.value), before);

    PostClick(row.button);
    // Shown: built whole, its buttons there (the window is listed while its
    // controls are still being made).
    ASSERT_TRUE(wintest::WaitFor(5000, [&] {
      chooser = TopWindow(app_->id(), "TSelecDiretorioForm");
      return chooser && IsWindowVisible(chooser);
    }));
    PostMessageA(GetDlgItem(chooser, 103), BM_CLICK, 0, 0);  // "OK"
    ASSERT_TRUE(wintest::WaitFor(5000, [&] { return !IsWindow(chooser); }));
    Settle();
    EXPECT_EQ(Text(row.value), std::string(desktop) + "\\") << row.value;
    EXPECT_EQ(TextOf(Control(row.field)), std::string(desktop) + "\\");
  }
  CloseAndWait();
}

// ------------------------------------------------------------- pages

// Pixels of the slices' hues in a control as the screen shows it.
std::pair<int, int> BlueAndFuchsiaOnScreen(HWND control) {
  int blue = 0;
  int fuchsia = 0;
  for (const COLORREF pixel : wintest::ScreenPixels(control)) {
    const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
    if (b - g > 60 && b - r > 60) ++blue;
    if (r - g > 60 && b - g > 60 && std::abs(r - b) < 40) ++fuchsia;
  }
  return {blue, fuchsia};
}

TEST_F(ConfiguradorTest, CalcularShowsTheChosenDrivesFiguresAndPie) {
  SeedAllValues();
  StartAndShow();
  ASSERT_NE(form_, nullptr);
  // The disk page in front, as a click on its tab would bring it.
  HWND tabs = Control(ids::kPageControl1);
  SendMessageA(tabs, TCM_SETCURFOCUS, 2, 0);
  const int figures[] = {ids::kLbTotalSpace, ids::kLbTotalGiga, ids::kLbUsedSpace,
                         ids::kLbUsadoGiga, ids::kLbFreeSpace, ids::kLbFreeGiga};
  for (int id : figures) EXPECT_EQ(TextOf(Control(id)), "") << "empty before the first press";
  EXPECT_EQ(BlueAndFuchsiaOnScreen(Control(ids::kChart1)), std::make_pair(0, 0));

  // Choose a drive as the user would: by its item in the list.
  const auto choose = [&](char letter) {
    HWND driver = Control(ids::kDriver);
    const LRESULT count = SendMessageA(driver, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      char text[MAX_PATH] = {};
      SendMessageA(driver, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      if (text[0] == letter) {
        SendMessageA(driver, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return true;
      }
    }
    return false;
  };
  const disk::Separators separators = disk::UserSeparators();
  for (char letter : {'c', 'z'}) {
    SCOPED_TRACE(letter);
    ASSERT_TRUE(choose(letter));
    Click(ids::kButton1);
    Settle();
    const char root[] = {letter, ':', '\\', 0};
    ULARGE_INTEGER available{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(root, &available, &total, nullptr));
    EXPECT_EQ(TextOf(Control(ids::kLbTotalGiga)),
              ui_ansi(disk::GigaFigure(static_cast<double>(total.QuadPart), separators)));
    EXPECT_EQ(TextOf(Control(ids::kLbTotalSpace)),
              ui_ansi(disk::BytesFigure(static_cast<double>(total.QuadPart), separators)));
    for (int id : figures) EXPECT_NE(TextOf(Control(id)), "") << id;
    const auto [blue, fuchsia] = BlueAndFuchsiaOnScreen(Control(ids::kChart1));
    const double used = 1.0 - static_cast<double>(available.QuadPart) / total.QuadPart;
    ASSERT_GT(blue + fuchsia, 1000) << "a pie on the page";
    EXPECT_NEAR(static_cast<double>(blue) / (blue + fuchsia), used, 0.1);
  }
  CloseAndWait();
}

// The settings window built with drives that do not answer their volume
// query until the test lets them: it shows all the same, lists every drive
// by its letter and puts the name in when the answer comes.
TEST_F(ConfiguradorTest, WindowShowsWhileNoDriveAnswersItsVolumeQuery) {
  HANDLE answer = CreateEventW(nullptr, TRUE, FALSE, L"TalvaneTestVolumeAnswer");
  ASSERT_NE(answer, nullptr);
  wintest::CopyInto(wintest::TestFolder() + "configurador_stalled_drive.exe",
                    folder_ / "configurador.exe");
  SeedAllValues();
  StartAndShow();
  ASSERT_NE(form_, nullptr);
  HWND driver = Control(ids::kDriver);
  const auto item = [&](LRESULT index) {
    wchar_t text[MAX_PATH] = {};
    SendMessageW(driver, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    std::string ascii;  // drive letters and the test's names are plain ASCII
    for (const wchar_t* c = text; *c; ++c) ascii += static_cast<char>(*c);
    return ascii;
  };
  const LRESULT count = SendMessageA(driver, CB_GETCOUNT, 0, 0);
  ASSERT_GE(count, 2);
  LRESULT c_item = -1;
  for (LRESULT i = 0; i < count; ++i) {
    EXPECT_EQ(item(i).size(), 2u) << item(i);
    if (item(i) == "c:") c_item = i;
  }
  ASSERT_GE(c_item, 0);
  // The window answers meanwhile: a setting is stored at once.
  Click(ids::kCbHabDTMF);
  EXPECT_EQ(Text("HabDTMF"), Ticked(ids::kCbHabDTMF) ? "-1" : "0");

  SetEvent(answer);
  EXPECT_TRUE(wintest::WaitFor(5000, [&] { return item(c_item) == "c: Parado"; })) << item(c_item);
  CloseHandle(answer);
  CloseAndWait();
}

TEST_F(ConfiguradorTest, TesteSendsTheMessageThroughThePagesAccount) {
  ASSERT_NE(smtptest::Port("login"), 0) << "no SMTP servers for this test";
  SeedAllValues();
  StartAndShow();
  ASSERT_NE(form_, nullptr);
  const std::pair<int, std::string> fields[] = {
      {ids::kEdSendTo, "ana@x.com"}, {ids::kEdUserSMTP, "joao"}, {ids::kEdSenhaSMTP, "s3nha"},
      {ids::kEdServerSMTP, "127.0.0.1"},
      {ids::kEdPortaSMTP, std::to_string(smtptest::Port("login"))}};
  for (const auto& [id, text] : fields) {
    SendMessageA(Control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  Settle();
  EXPECT_EQ(Text("UserSMTP"), "joao");
  const size_t before = smtptest::MessagesReceived();
  PostClick(ids::kButton2);  // the test holds the window until its box is closed
  const wintest::MessageBoxView box = wintest::WaitForMessageBox(app_->id(), 20000);
  ASSERT_NE(box.window, nullptr);
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, "E-mail enviado com sucesso!!!");
  EXPECT_FALSE(box.error_icon);
  wintest::PressOk(box);
  EXPECT_EQ(smtptest::MessagesReceived(), before + 1);
  CloseAndWait();
}

}  // namespace
