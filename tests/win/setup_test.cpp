// The setup program (dist/win32's, or the 64-bit build of the same script
// beside the twins in dist/win64, as this test is built) run silently under
// Wine: what it installs, the Start-menu shortcut and the Add/Remove
// Programs entry, and an uninstaller that takes back exactly that, leaving
// the recorder's files and the user's settings.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "settings/store_values.h"
#include "talvane_version.h"
#include "tests/win/win_helpers.h"

namespace {

constexpr char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TalvaneMono";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The Run keys: the user's and the machine's, in both registry views.
const std::pair<HKEY, REGSAM> kRunKeys[] = {
    {HKEY_CURRENT_USER, KEY_WOW64_64KEY}, {HKEY_CURRENT_USER, KEY_WOW64_32KEY},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}};
#ifdef _WIN64
const std::vector<std::string> kProgramFiles = {
    "configurador.exe", "atrasador.exe", "usbfone.dll", "libcrypto-3-x64.dll",
    "libssl-3-x64.dll"};
#else
const std::vector<std::string> kProgramFiles = {
    "configurador.exe", "atrasador.exe", "usbfone.dll", "libcrypto-3.dll", "libssl-3.dll"};
#endif

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Names of the files in folder, or none when it does not exist.
std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.insert(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// An open registry key, closed when it goes; view is 0 for the program's own
// registry view, or KEY_WOW64_32KEY or KEY_WOW64_64KEY.
class Key {
 public:
  Key(HKEY root, const char* path, bool create, REGSAM view = 0) {
    const LONG result =
        create ? RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key_,
                                 nullptr)
               : RegOpenKeyExA(root, path, 0, KEY_READ | view, &key_);
    if (result != ERROR_SUCCESS) key_ = nullptr;
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool SetRegText(HKEY root, const char* path, const char* name, const std::string& text,
                REGSAM view = 0) {
  Key key(root, path, true, view);
  return key.get() != nullptr &&
         RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

void DeleteRegValue(HKEY root, const char* path, const char* name, REGSAM view = 0) {
  Key key(root, path, true, view);
  if (key.get() != nullptr) RegDeleteValueA(key.get(), name);
}

std::string RegText(HKEY root, const char* path, const char* name, REGSAM view = 0) {
  Key key(root, path, false, view);
  char text[1024] = {};
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  if (key.get() == nullptr ||
      RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return "<missing>";
  }
  return text;
}

std::wstring MenuFolder() {
  wchar_t programs[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, programs), S_OK);
  return std::wstring(programs) + L"\\Talvane Mono";
}

std::wstring ShortcutPath() { return MenuFolder() + L"\\Configurações.lnk"; }

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The program a shortcut starts and the icon it shows, as the shell reads
// the .lnk file.
struct Shortcut {
  std::string target = "<unreadable>";
  std::string icon = "<unreadable>";
  int icon_index = -1;
};

Shortcut ShortcutOf(const std::wstring& path) {
  Shortcut shortcut;
  if (FAILED(CoInitialize(nullptr))) return shortcut;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IShellLinkA, reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      char program[MAX_PATH] = {};
      char icon[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        if (SUCCEEDED(link->GetPath(program, MAX_PATH, nullptr, SLGP_RAWPATH))) {
          shortcut.target = program;
        }
        if (SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &shortcut.icon_index))) {
          shortcut.icon = icon;
        }
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return shortcut;
}

std::string Lower(std::string text) {
  CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// A silent NSIS uninstaller copies itself to the temporary folder, starts the
// copy and ends: the work is done once the copies it started have ended too.
// How many there were, or -1 when one is still running after timeout_ms.
// Process ids come back: a process that names the parent's id as its parent
// but was created before the parent is an earlier program's child (one that
// a test before this one left running), not the uninstaller's.
uint64_t CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

int WaitForChildren(HANDLE parent_process, DWORD parent, DWORD timeout_ms) {
  const uint64_t parent_created = CreationTime(parent_process);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  std::vector<HANDLE> children;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more;
       more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID != parent) continue;
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               entry.th32ProcessID);
    if (!child) continue;
    if (CreationTime(child) < parent_created) {
      CloseHandle(child);
      continue;
    }
    children.push_back(child);
  }
  CloseHandle(snapshot);
  bool ended = true;
  for (HANDLE child : children) {
    ended = WaitForSingleObject(child, timeout_ms) == WAIT_OBJECT_0 && ended;
    CloseHandle(child);
  }
  return ended ? static_cast<int>(children.size()) : -1;
}

// Settings, a Run value and the recorder's files that neither the setup
// program nor its uninstaller may touch.
class SetupProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
    ASSERT_TRUE(wintest::FileExists(wintest::DistFolder() + "talvane-setup.exe"));
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, settings::kKeyPath);
    wintest::SetRaw("Atraso", REG_DWORD, {7, 0, 0, 0});
    // With its terminator: the system would otherwise read past the buffer.
    wintest::SetRaw("DiretorioGravacao", REG_SZ,
                    wintest::Bytes(std::string("C:\\gravacoes") + '\0'));
    // Another installation's start-up value.
    run_value_ = "C:\\Talvane\\atrasador.exe";
    ASSERT_TRUE(SetRegText(HKEY_CURRENT_USER, kRunKey, "TALVANE", run_value_));
  }

  void TearDown() override {
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, settings::kKeyPath);
    for (const auto& [root, view] : kRunKeys) {
      DeleteRegValue(root, kRunKey, "TALVANE", view);
      DeleteRegValue(root, kRunKey, "vigia", view);
    }
  }

  // Installs silently into folder_name, as the setup test's user would.
  static void Install(const std::string& folder_name) {
    wintest::Process setup(wintest::DistFolder() + "talvane-setup.exe", "",
                           "/S /D=" + folder_name);
    DWORD exit_code = 1;
    ASSERT_TRUE(setup.WaitExit(120000, &exit_code));
    EXPECT_EQ(exit_code, 0u);
  }

  // Runs the uninstaller as Add/Remove Programs names it, silently.
  static void Uninstall() {
    const std::string uninstall = RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
    ASSERT_GT(uninstall.size(), 2u);
    wintest::Process uninstaller(uninstall.substr(1, uninstall.size() - 2), "", "/S");
    DWORD exit_code = 1;
    ASSERT_TRUE(uninstaller.WaitExit(120000, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    // Its copy, which does the work.
    ASSERT_EQ(WaitForChildren(uninstaller.handle(), uninstaller.id(), 120000), 1);
  }

  void ExpectSettingsUntouched() {
    DWORD type = 0;
    EXPECT_EQ(wintest::GetRaw("Atraso", &type), (std::vector<uint8_t>{7, 0, 0, 0}));
    EXPECT_EQ(wintest::GetRaw("DiretorioGravacao", &type),
              wintest::Bytes(std::string("C:\\gravacoes") + '\0'));
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kRunKey, "TALVANE"), run_value_);
  }

  std::string run_value_;
};

TEST_F(SetupProgramTest, InstallsItsFilesAndUninstallsExactlyThem) {
  struct Case {
    const char* name;
    // Files already in the chosen folder before the installation.
    std::vector<std::pair<std::string, std::string>> present;
  };
  const std::string stand_in = ReadFile(wintest::TestFolder() + "captador.exe");
  ASSERT_FALSE(stand_in.empty());
  const Case cases[] = {
      {"a new folder", {}},
      {"the recorder's folder with an older settings program",
       {{"captador.exe", stand_in},
        {"vigia.exe", "line monitor"},
        {"talvane.mdb", std::string("Standard Jet DB\0\1", 17)},
        {"configurador.exe", "an older settings program"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wintest::ScratchFolder scratch;
    const std::string folder = scratch / "Talvane Mono\\";
    const std::string folder_name = folder.substr(0, folder.size() - 1);
    std::set<std::string> kept;
    if (!c.present.empty()) {
      ASSERT_TRUE(CreateDirectoryA(folder_name.c_str(), nullptr));
    }
    for (const auto& [name, bytes] : c.present) {
      WriteFile(folder + name, bytes);
      if (std::find(kProgramFiles.begin(), kProgramFiles.end(), name) == kProgramFiles.end()) {
        kept.insert(name);
      }
    }

    const auto ExpectKeptUnchanged = [&] {
      for (const auto& [name, bytes] : c.present) {
        if (kept.count(name)) {
          EXPECT_TRUE(ReadFile(folder + name) == bytes) << name << " changed";
        }
      }
    };

    ASSERT_NO_FATAL_FAILURE(Install(folder_name));

    // The programs, byte for byte, beside what was there.
    std::set<std::string> installed = kept;
    installed.insert(kProgramFiles.begin(), kProgramFiles.end());
    installed.insert("desinstalar.exe");
    EXPECT_EQ(FolderNames(folder), installed);
    for (const std::string& name : kProgramFiles) {
      EXPECT_TRUE(ReadFile(folder + name) == ReadFile(wintest::DistFolder() + name))
          << name << " differs from the one in " << wintest::DistFolder();
    }
    ExpectKeptUnchanged();

    const auto [target, icon, icon_index] = ShortcutOf(ShortcutPath());
    EXPECT_EQ(Lower(target), Lower(folder + "configurador.exe"));
    EXPECT_EQ(Lower(icon), Lower(folder + "configurador.exe")) << "the program's own icon";
    EXPECT_EQ(icon_index, 0);

    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName"), "Talvane Mono");
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "Publisher"), TALVANE_COMPANY);
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayVersion"), TALVANE_VERSION_TEXT);
    EXPECT_EQ(Lower(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayIcon")),
              Lower(folder + "configurador.exe"));
    EXPECT_EQ(Lower(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "InstallLocation")),
              Lower(folder_name));
    const std::string uninstall = RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
    EXPECT_EQ(Lower(uninstall), Lower("\"" + folder + "desinstalar.exe\""));
    EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, kUninstallKey, "QuietUninstallString"),
              uninstall + " /S");
    ExpectSettingsUntouched();

    ASSERT_NO_FATAL_FAILURE(Uninstall());
    EXPECT_EQ(FolderNames(folder), kept);
    EXPECT_EQ(wintest::FileExists(folder_name), !kept.empty());
    ExpectKeptUnchanged();
    EXPECT_FALSE(Exists(ShortcutPath()));
    EXPECT_FALSE(Exists(MenuFolder()));
    EXPECT_FALSE(wintest::KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
    ExpectSettingsUntouched();
  }
}

}  // namespace

namespace {

// "Inicializa com o Windows" ticked leaves a "TALVANE" Run value that starts
// the installed atrasador.exe: the uninstaller takes it away wherever it
// names that program, and leaves every value that starts something else.
TEST_F(SetupProgramTest, UninstallTakesAwayTheStartUpValueOfItsOwnFolderOnly) {
  struct Value {
    HKEY root;
    REGSAM view;
    std::string text;  // before the uninstallation
    bool kept;
  };
  struct Round {
    const char* name;
    std::vector<Value> (*values)(const std::string& folder);
  };
  const Round rounds[] = {
      {"as the settings window writes it, quoted, short",
       [](const std::string& folder) {
         char short_path[MAX_PATH] = {};
         GetShortPathNameA((folder + "atrasador.exe").c_str(), short_path, MAX_PATH);
         EXPECT_NE(Lower(short_path), Lower(folder + "atrasador.exe")) << "a long folder name";
         return std::vector<Value>{
             {HKEY_CURRENT_USER, KEY_WOW64_64KEY, folder + "atrasador.exe", false},
             {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "\"" + folder + "atrasador.exe\"", false},
             {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, short_path, false}};
       }},
      {"another folder's, upper case, unticked",
       [](const std::string& folder) {
         std::string upper = folder + "atrasador.exe";
         CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
         return std::vector<Value>{
             {HKEY_CURRENT_USER, KEY_WOW64_64KEY, "C:\\Talvane\\atrasador.exe", true},
             {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, upper, false},
             {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "", true}};
       }},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    wintest::ScratchFolder scratch;
    const std::string folder = scratch / "Talvane Mono\\";
    ASSERT_NO_FATAL_FAILURE(Install(folder.substr(0, folder.size() - 1)));
    const std::vector<Value> values = round.values(folder);
    for (const Value& value : values) {
      ASSERT_TRUE(SetRegText(value.root, kRunKey, "TALVANE", value.text, value.view));
    }
    // The line monitor's value stays whatever it names.
    const std::string vigia = folder + "vigia.exe";
    ASSERT_TRUE(SetRegText(HKEY_CURRENT_USER, kRunKey, "vigia", vigia));

    ASSERT_NO_FATAL_FAILURE(Uninstall());
    for (const Value& value : values) {
      EXPECT_EQ(RegText(value.root, kRunKey, "TALVANE", value.view),
                value.kept ? value.text : "<missing>")
          << (value.root == HKEY_CURRENT_USER ? "HKCU " : "HKLM ")
          << (value.view == KEY_WOW64_32KEY ? "32" : "64") << "-bit view: " << value.text;
    }
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, kRunKey, "vigia"), vigia);
    DWORD type = 0;
    EXPECT_EQ(wintest::GetRaw("Atraso", &type), (std::vector<uint8_t>{7, 0, 0, 0}));
  }
}

}  // namespace
