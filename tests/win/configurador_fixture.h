// The settings window under Wine, as the tests of its pages drive it: the
// real configurador.exe in a scratch program folder with stand-in
// companions, Wine's real registry seeded with every value, and helpers that
// find its controls and boxes and act on them as a user would (clicks,
// typed characters, close requests).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configurador/config_ids.h"
#include "settings/store_win.h"
#include "tests/win/win_helpers.h"

namespace cfgtest {


using wintest::Bytes;
namespace ids = config;

inline constexpr char kTitle[] = "Talvane Mono - Configura\xE7\xF5" "es";
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\run";
inline constexpr char kWineAppDefaults[] = "Software\\Wine\\AppDefaults\\configurador.exe";

// A UTF-8 text in the ANSI code page, as WM_GETTEXT of the A API gives it.
inline std::string ui_ansi(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
      static_cast<int>(wide.size()))));
  std::string ansi(wide.size() * 2, '\0');
  ansi.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, wide.data(),
                                                      static_cast<int>(wide.size()),
                                                      ansi.data(), static_cast<int>(ansi.size()),
                                                      nullptr, nullptr)));
  return ansi;
}

struct ChildSearch {
  int id;
  HWND found = nullptr;
};

inline BOOL CALLBACK MatchChild(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ChildSearch*>(param);
  if (GetDlgCtrlID(child) == search->id) {
    search->found = child;
    return FALSE;
  }
  return TRUE;
}

struct TopSearch {
  DWORD process_id;
  const char* window_class;
  HWND found = nullptr;
};

inline BOOL CALLBACK MatchTop(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TopSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (owner == search->process_id && lstrcmpA(name, search->window_class) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

inline HWND TopWindow(DWORD process_id, const char* window_class) {
  TopSearch search{process_id, window_class};
  EnumWindows(MatchTop, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::string TextOf(HWND window) {
  char text[512] = {};
  DWORD_PTR length = 0;
  // Not SMTO_ABORTIFHUNG: a window still busy starting up on a slow machine
  // counts as hung after 5 s, and the text would read empty at once.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_NORMAL, wintest::Allowed(3000), &length);
  return std::string(text, length);
}

inline std::string Text(const std::string& name) {
  settings::StoreReader store;
  return store.ReadText(name);
}

inline int32_t Number(const std::string& name) {
  settings::StoreReader store;
  return store.ReadNumber(name);
}

inline bool HasValue(HKEY root, const char* path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool found = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

inline std::string RunValue(HKEY root, const char* name) {
  settings::StoreReader run(kRunKey, root);
  return run.ReadText(name);
}

inline void DeleteRunValue(HKEY root, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, kRunKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
}

// Every value of the store, as a recorder in use would have them, the
// database folder given.
inline void SeedStore(const std::string& database_folder,
                      const std::map<std::string, std::string>& flags_override = {},
                      const std::map<std::string, int32_t>& numbers_override = {},
                      const std::vector<std::string>& leave_out = {}) {
  std::map<std::string, std::string> flags = {
      {"iniwin", "0"},     {"hide", "0"},      {"aviso", "0"},       {"PedeSenha", "0"},
      {"SendMail", "0"},   {"AuthSeguro", "0"}, {"SendGrava", "0"},  {"MsgGrava", "0"},
      {"HardDesc", "0"},   {"MonitorHD", "0"}, {"HabDTMF", "0"},     {"HabCom", "0"},
      {"HabIdVoz", "0"},   {"iniwin2", "0"},   {"Advertencia", "0"}, {"CadTel", "0"},
      {"RingLongo", "0"},  {"RingCurto", "0"}, {"EstadoJanela", "0"}};
  std::map<std::string, int32_t> numbers = {
      {"HotKey", 0x8041}, {"TempoDeleta", 1}, {"idSampleRate", 0}, {"TipoArquivo", 0},
      {"ValorHD", 1},     {"TipoLinha", 0},   {"TempoSilencio", 1}, {"Atraso", 1},
      {"TipoGrava", 0}};
  std::map<std::string, std::string> texts = {
      {"Empresa", "Sonvara"}, {"PathArquivos", "C:\\Grava\xE7\xF5" "es\\"},
      {"NomeRamal", "Ramal 12"}, {"TempoMax", "60"}, {"PathBD", database_folder}};
  for (const auto& [name, value] : flags_override) flags[name] = value;
  for (const auto& [name, value] : numbers_override) numbers[name] = value;
  const auto left_out = [&](const std::string& name) {
    for (const std::string& out : leave_out) {
      if (out == name) return true;
    }
    return false;
  };
  for (const auto& [name, value] : flags) {
    if (!left_out(name)) wintest::SetRaw(name.c_str(), REG_SZ, Bytes(value + '\0'));
  }
  for (const auto& [name, value] : numbers) {
    if (left_out(name)) continue;
    std::vector<uint8_t> data(4);
    memcpy(data.data(), &value, 4);
    wintest::SetRaw(name.c_str(), REG_DWORD, data);
  }
  for (const auto& [name, value] : texts) {
    if (!left_out(name)) wintest::SetRaw(name.c_str(), REG_SZ, Bytes(value + '\0'));
  }
}

// What the stand-in recorder logged: "start <pid>", "end <pid>",
// "refused <pid>", in the order they happened.
struct RecorderEvents {
  std::vector<std::string> lines;
  int starts = 0;           // copies that started (refused ones included)
  int refused = 0;          // copies that gave way to one already running
  int most_at_once = 0;     // recorders running at the same time, at most
  std::vector<DWORD> running;  // started, not ended nor refused

  static RecorderEvents Read(const std::string& path) {
    RecorderEvents events;
    events.lines = wintest::ReadLines(path);
    std::vector<std::pair<std::string, DWORD>> parsed;
    std::vector<DWORD> gave_way;
    for (const std::string& line : events.lines) {
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      const DWORD pid = static_cast<DWORD>(std::strtoul(line.c_str() + space + 1, nullptr, 10));
      parsed.emplace_back(line.substr(0, space), pid);
      if (parsed.back().first == "refused") gave_way.push_back(pid);
    }
    const auto refused = [&](DWORD pid) {
      return std::find(gave_way.begin(), gave_way.end(), pid) != gave_way.end();
    };
    for (const auto& [what, pid] : parsed) {
      if (what == "start") {
        ++events.starts;
        // A copy that gave way was never a recorder beside the other.
        if (refused(pid)) continue;
        events.running.push_back(pid);
        events.most_at_once = std::max(events.most_at_once, static_cast<int>(events.running.size()));
      } else if (what == "refused") {
        ++events.refused;
      } else if (what == "end") {
        events.running.erase(std::remove(events.running.begin(), events.running.end(), pid),
                             events.running.end());
      }
    }
    return events;
  }
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + "; ";
    return text;
  }
};

// The recorder's window, as the close check looks for it.
inline HWND RecorderWindow() {
  return FindWindowW(L"TApplication", L"TALVANE Monitor de Liga\u00e7\u00f5es");
}

class ConfiguradorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, settings::kKeyPath);
    wintest::DeleteKeyTree(HKEY_CURRENT_USER, kWineAppDefaults);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      HKEY key = nullptr;
      RegCreateKeyExA(root, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
      if (key) RegCloseKey(key);
      DeleteRunValue(root, "TALVANE");
      DeleteRunValue(root, "vigia");
    }
    wintest::CopyInto(wintest::DistFolder() + "configurador.exe", folder_ / "configurador.exe");
    for (const char* name : {"captador.exe", "vigia.exe"}) {
      wintest::CopyInto(wintest::TestFolder() + "captador.exe", folder_ / name);
    }
    // The telephones database the seeded settings name, with an empty list.
    CreateDirectoryA(database_folder().c_str(), nullptr);
    wintest::MakeTelefonesFile(database_folder() + "talvane.mdb", 0);
  }

  // The database folder of the seeded settings, with its backslash.
  std::string database_folder() const { return folder_ / "dados\\"; }

  void SeedAllValues(const std::map<std::string, std::string>& flags_override = {},
                     const std::map<std::string, int32_t>& numbers_override = {},
                     const std::vector<std::string>& leave_out = {}) {
    SeedStore(database_folder(), flags_override, numbers_override, leave_out);
  }
  void TearDown() override {
    // Recorders the test left running end here, not in the next test.
    if (GetFileAttributesA(recorder_events().c_str()) != INVALID_FILE_ATTRIBUTES) {
      if (release_) SetEvent(release_);
      for (DWORD pid : RecorderEvents::Read(recorder_events()).running) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (process) {
          TerminateProcess(process, 9);
          WaitForSingleObject(process, 5000);
          CloseHandle(process);
        }
      }
    }
    if (release_) CloseHandle(release_);
    release_ = nullptr;
    SetEnvironmentVariableA("TALVANE_RECORDER_HIDE_MS", nullptr);
    SetEnvironmentVariableA("TALVANE_RECORDER_GIVE_UP_MS", nullptr);
    if (app_) {
      // Whatever a test left open: end it without a trace in the next test.
      DWORD code = 0;
      if (!app_->WaitExit(0, &code)) TerminateProcess(app_->handle(), 9);
      app_.reset();
    }
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, settings::kKeyPath);
    wintest::DeleteKeyTree(HKEY_CURRENT_USER, kWineAppDefaults);
  }

  void Start() { app_ = std::make_unique<wintest::Process>(folder_ / "configurador.exe"); }

  // Starts the program and waits for its window to show (no box expected).
  HWND StartAndShow() {
    Start();
    return WaitVisible();
  }

  HWND WaitVisible() {
    HWND form = nullptr;
    // Generous: the first window of a Wine session also brings up Wine's
    // desktop, which takes seconds; later starts take tens of milliseconds.
    EXPECT_TRUE(wintest::WaitFor(40000, [&] {
      form = TopWindow(app_->id(), "Tconfigform");
      return form && IsWindowVisible(form);
    })) << "the settings window did not show: " << form << " style "
                << std::hex << (form ? GetWindowLongA(form, GWL_STYLE) : 0) << " box "
                << wintest::HasMessageBox(app_->id()) << " dialog "
                << TopWindow(app_->id(), "TSenhaConfigForm");
    form_ = form;
    return form;
  }

  // The error box shown at start-up, read and closed.
  wintest::MessageBoxView TakeBox() {
    // Generous: the first window of a Wine session waits for Wine's desktop.
    wintest::MessageBoxView box = wintest::WaitForMessageBox(app_->id(), 40000);
    EXPECT_NE(box.window, nullptr) << "no message box";
    if (box.window) {
      wintest::PressOk(box);
      wintest::WaitFor(5000, [&] { return !IsWindow(box.window); });
    }
    return box;
  }

  HWND Control(int id) const {
    ChildSearch search{id};
    EnumChildWindows(form_, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  void Click(int id) const {
    DWORD_PTR ignored = 0;
    ASSERT_NE(Control(id), nullptr) << id;
    SendMessageTimeoutA(Control(id), BM_CLICK, 0, 0, SMTO_NORMAL, wintest::Allowed(5000), &ignored);
  }
  void PostClick(int id) const { PostMessageA(Control(id), BM_CLICK, 0, 0); }

  // Shown on its page (the page itself may be hidden).
  bool Shown(int id) const { return (GetWindowLongA(Control(id), GWL_STYLE) & WS_VISIBLE) != 0; }

  bool Ticked(int id) const {
    return SendMessageA(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

  // Characters typed into a control, one WM_CHAR each, then a round trip
  // so that they have all been handled.
  void Type(int id, const std::string& characters) const {
    for (const char c : characters) {
      PostMessageA(Control(id), WM_CHAR, static_cast<unsigned char>(c), 1);
    }
    Settle();
  }

  // Gives the keyboard focus to a control of the program's window, for keys
  // sent through the system's input (controls that read the modifier keys'
  // state need those, not posted messages).
  void FocusForKeys(HWND control) const {
    SetForegroundWindow(form_);
    const DWORD target = GetWindowThreadProcessId(control, nullptr);
    AttachThreadInput(GetCurrentThreadId(), target, TRUE);
    SetFocus(control);
    AttachThreadInput(GetCurrentThreadId(), target, FALSE);
    Settle();
  }

  // One key going down or up, as the system's keyboard input takes it.
  static INPUT KeyInput(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
  }
  static void PressKey(WORD vk, bool up) {
    INPUT input = KeyInput(vk, up);
    SendInput(1, &input, sizeof input);
  }

  // A posted message followed by a sent one: when the send returns, the
  // program has gone through its queue up to the sent message.
  void Settle() const {
    for (int i = 0; i < 3; ++i) {
      DWORD_PTR ignored = 0;
      PostMessageA(form_, WM_NULL, 0, 0);
      Sleep(30);
      SendMessageTimeoutA(form_, WM_NULL, 0, 0, SMTO_NORMAL, wintest::Allowed(3000), &ignored);
    }
  }

  std::vector<std::string> Log(const char* name) const { return wintest::ReadLines(folder_ / name); }

  // Closes the window by a system close request; the program must end.
  void CloseAndWait() {
    PostMessageA(form_, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(app_->WaitExit(15000, &code)) << "the program did not end";
    EXPECT_EQ(code, 0u);
  }

  // ---- the recorder as real ones behave (tests/standin/captador.cpp)

  // Makes the program folder's captador.exe a recorder that behaves so
  // (its options, one a line), logging to recorder_events().
  void RecorderBehaves(const std::vector<std::string>& options) {
    std::string text = "log=" + recorder_events() + "\r\n";
    for (const std::string& option : options) text += option + "\r\n";
    if (!release_) {
      // Each test's own event, for close=release.
      release_name_ = "TalvaneTestRelease" + std::to_string(GetCurrentProcessId()) + "_" +
                      std::to_string(GetTickCount());
      release_ = CreateEventA(nullptr, TRUE, FALSE, release_name_.c_str());
    }
    text += "release=" + release_name_ + "\r\n";
    HANDLE file = CreateFileA((folder_ / "captador.cfg").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  // The close check's bounds, shortened for the program started next.
  static void RecorderBounds(DWORD hide_after_ms, DWORD give_up_after_ms) {
    SetEnvironmentVariableA("TALVANE_RECORDER_HIDE_MS", std::to_string(hide_after_ms).c_str());
    SetEnvironmentVariableA("TALVANE_RECORDER_GIVE_UP_MS",
                            std::to_string(give_up_after_ms).c_str());
  }
  // Starts the recorder as the user's log-on would, and waits for its window.
  void StartRecorder() {
    const size_t before = Recorder().lines.size();
    recorder_ = std::make_unique<wintest::Process>(folder_ / "captador.exe");
    ASSERT_TRUE(wintest::WaitFor(
        20000, [&] { return Recorder().lines.size() > before && RecorderWindow(); }))
        << Recorder().Text();
  }
  // Lets a recorder that closes on release end.
  void ReleaseRecorder() const { SetEvent(release_); }
  std::string recorder_events() const { return folder_ / "recorder.events"; }
  RecorderEvents Recorder() const { return RecorderEvents::Read(recorder_events()); }

  wintest::ScratchFolder folder_;
  std::unique_ptr<wintest::Process> app_;
  std::unique_ptr<wintest::Process> recorder_;
  HANDLE release_ = nullptr;
  std::string release_name_;
  HWND form_ = nullptr;
};


}  // namespace cfgtest
