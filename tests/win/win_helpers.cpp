/*
 * Shared helpers for the Windows tests under Wine: time bounds scaled by an environment factor,
 * started processes that are killed if left running, reading another process's message box
 * (caption, text and whether its icon shows red on screen), capturing a command's output, raw
 * registry access and building or reading telephone databases. A message box is found by
 * enumerating one process's top-level windows for a visible dialog-class window. Its child
 * controls are then enumerated once for text and once for the icon. main keeps the first argument
 * left after gtest has taken its own flags as the dist folder; without one, DistFolder stays
 * empty.
 */
#include "tests/win/win_helpers.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/companion.h"
#include "common/companion_win.h"
#include "jet/jet.h"
#include "jet/make_table.h"
#include "settings/store_values.h"

namespace wintest {

DWORD Allowed(DWORD ms) {
  // Read once per process, on the first call. An unset, unparsable or out-of-range value gives 1,
  // and so does a value too long for the buffer, when the length returned is the size needed. For
  // example "3" makes Allowed(2000) return 6000, while "50" or "abc" leaves it at 2000.
  static const DWORD factor = [] {
    char text[16] = {};
    const DWORD length = GetEnvironmentVariableA("TALVANE_TIME_FACTOR", text, sizeof text);
    const long value = length > 0 && length < sizeof text ? strtol(text, nullptr, 10) : 1;
    return static_cast<DWORD>(value >= 1 && value <= 20 ? value : 1);
  }();
  return ms * factor;
}

namespace {

// Set only by main, always ending in a backslash when set.
std::string g_dist_folder;

// Must be called right after the failing call, since any later API call may overwrite the last
// error it reports.
void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + " failed, error " +
                             std::to_string(GetLastError()));
  }
}

std::string WindowText(HWND window) {
  char text[1024] = {};
  DWORD_PTR length = 0;
  // Another process's control: the system carries WM_GETTEXT across (not
  // SMTO_ABORTIFHUNG: a process busy for 5 s would read empty at once).
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text,
                      reinterpret_cast<LPARAM>(text), SMTO_NORMAL, Allowed(2000), &length);
  return std::string(text, length);
}

std::string ClassOf(HWND window) {
  char name[256];
  const int length = GetClassNameA(window, name, sizeof name);
  return std::string(name, length > 0 ? length : 0);
}

// Filled in by FindProcessWindow and passed to MatchWindow through the LPARAM; found stays null
// when no window matches.
struct WindowSearch {
  DWORD process_id;
  const char* class_name;
  bool visible_only;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && ClassOf(window) == search->class_name &&
      (!search->visible_only || IsWindowVisible(window))) {
    search->found = window;
    // Returning FALSE stops EnumWindows, so the first matching window enumerated wins.
    return FALSE;
  }
  return TRUE;
}

// Icons of another process cannot be inspected by handle, so the icon is
// judged by what the screen shows. Every icon of a box (error, warning,
// information, question) is mostly a strong colour on a grey or white face;
// the error icon is the red one. Each counts once it covers a fifth of the
// control's area at least.
struct IconOnScreen {
  bool shown = false;
  bool red = false;
};

// A pixel counts as coloured when it is red or its channels spread by more than 80. For example,
// (200,40,40) is both red and coloured, (30,90,220) is coloured but not red, and grey
// (128,128,128) is neither. For a 32x32 control, more than 204 of its 1024 pixels must qualify. An
// empty capture gives false for both.
IconOnScreen ReadIcon(HWND control) {
  const std::vector<COLORREF> pixels = ScreenPixels(control);
  size_t coloured = 0;
  size_t red = 0;
  for (const COLORREF pixel : pixels) {
    const int r = GetRValue(pixel), g = GetGValue(pixel), b = GetBValue(pixel);
    const bool is_red = r > 150 && g < 110 && b < 110;
    if (is_red || std::max({r, g, b}) - std::min({r, g, b}) > 80) ++coloured;
    if (is_red) ++red;
  }
  return {!pixels.empty() && coloured * 5 > pixels.size(),
          !pixels.empty() && red * 5 > pixels.size()};
}

// The box's icon control, when it shows one.
BOOL CALLBACK FindIcon(HWND child, LPARAM param) {
  // Skips anything but a visible icon-style Static that actually has an icon set; the first one
  // that passes is stored and ends the enumeration.
  if (ClassOf(child) != "Static" ||
      (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON ||
      !IsWindowVisible(child) || SendMessageA(child, STM_GETICON, 0, 0) == 0) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

BOOL CALLBACK ReadText(HWND child, LPARAM param) {
  auto* view = reinterpret_cast<MessageBoxView*>(param);
  // Every non-icon Static is read and the enumeration never stops early, so when several carry
  // text the last non-empty one enumerated wins.
  if (ClassOf(child) != "Static" ||
      (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    return TRUE;
  }
  const std::string text = WindowText(child);
  if (!text.empty()) view->text = text;
  return TRUE;
}

}  // namespace

const std::string& DistFolder() { return g_dist_folder; }

std::string TestFolder() { return companion::ProgramFolder(); }

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH];
  Check(GetTempPathA(MAX_PATH, temp) > 0, "GetTempPath");
  // Shared by every ScratchFolder in the process; with the process id it keeps names unique within
  // a run.
  static int counter = 0;
  // Names left behind by an aborted run are skipped, never reused.
  for (;;) {
    path_ = std::string(temp) + "talvane-test-" +
            std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter) + "\\";
    if (CreateDirectoryA(path_.c_str(), nullptr)) return;
    // Only a name clash leads to another try with the next number; any other failure throws.
    Check(GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectory");
  }
}

ScratchFolder::~ScratchFolder() {
  // SHFileOperation wants a double-zero-terminated list.
  std::string from = path_.substr(0, path_.size() - 1);
  from.push_back('\0');
  SHFILEOPSTRUCTA operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NO_UI;
  SHFileOperationA(&operation);
}

Process::Process(const std::string& program, const std::string& working_folder,
                 const std::string& arguments) {
  // The program is quoted so a path with spaces stays one argument. The buffer is passed non-const
  // because CreateProcessA may write into it.
  std::string command_line = "\"" + program + "\"";
  if (!arguments.empty()) command_line += " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  Check(CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr,
                       FALSE, 0, nullptr,
                       working_folder.empty() ? nullptr : working_folder.c_str(),
                       &startup, &info_) != 0,
        "CreateProcess");
}

Process::~Process() {
  // Only a process still running is killed, with exit code 99. The 5 s wait for it to go is not
  // scaled by Allowed.
  if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

// exit_code is left untouched when this returns false.
bool Process::WaitExit(DWORD timeout_ms, DWORD* exit_code) {
  if (WaitForSingleObject(info_.hProcess, Allowed(timeout_ms)) != WAIT_OBJECT_0) {
    return false;
  }
  GetExitCodeProcess(info_.hProcess, exit_code);
  return true;
}

std::string ProcessState(const Process& process) {
  // Any result but signalled, a failed wait included, reads as running. An exit code of 1 prints
  // as "ended with exit code 0x00000001".
  if (WaitForSingleObject(process.handle(), 0) != WAIT_OBJECT_0) return "still running";
  DWORD code = 0;
  GetExitCodeProcess(process.handle(), &code);
  char text[48];
  std::snprintf(text, sizeof text, "ended with exit code 0x%08lX", static_cast<unsigned long>(code));
  return text;
}

MessageBoxView WaitForMessageBox(DWORD process_id, DWORD timeout_ms) {
  MessageBoxView view;
  const DWORD start = GetTickCount();
  HWND box = nullptr;
  // Polls every 20 ms; the unsigned tick difference stays correct across a tick-count wraparound.
  // On timeout the view is returned with a null window.
  while (!box && GetTickCount() - start < Allowed(timeout_ms)) {
    box = FindProcessWindow(process_id, "#32770", true);
    if (!box) Sleep(20);
  }
  if (!box) return view;
  view.window = box;
  view.caption = WindowText(box);
  EnumChildWindows(box, ReadText, reinterpret_cast<LPARAM>(&view));
  HWND icon = nullptr;
  EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&icon));
  if (icon != nullptr) {
    // The box may not be on the screen yet (painted, then carried to the
    // display): its icon is judged once the screen shows it.
    UpdateWindow(box);
    IconOnScreen seen;
    // seen keeps the last reading, so a box whose icon never shows within the wait reports
    // error_icon from that last, unshown reading.
    WaitFor(2000, [&] { return (seen = ReadIcon(icon)).shown; });
    view.error_icon = seen.red;
  }
  return view;
}

void PressOk(const MessageBoxView& box) {
  // Posted rather than sent, so the caller is not blocked while the box's own thread handles the
  // click; the lParam carries the OK button's handle as a real click would.
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDOK)));
}

bool HasMessageBox(DWORD process_id) {
  return FindProcessWindow(process_id, "#32770", true) != nullptr;
}

HWND FindProcessWindow(DWORD process_id, const char* class_name, bool visible_only) {
  WindowSearch search{process_id, class_name, visible_only};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<COLORREF> ScreenPixels(HWND window) {
  RECT rect;
  // Pixels are copied from the screen, not from the window itself, so whatever covers the
  // rectangle is what is read. The result holds width times height entries, or none for an empty
  // rectangle.
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  std::vector<COLORREF> pixels;
  if (width <= 0 || height <= 0) return pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  pixels.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels.push_back(GetPixel(memory, x, y));
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

std::string RunAndCapture(const std::string& command_line) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  Check(CreatePipe(&read_end, &write_end, &inherit, 0) != 0, "CreatePipe");
  // Only the write end is inherited, so the child holds no handle to the read end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  // Standard error goes to the same pipe, so the returned text interleaves both streams.
  startup.hStdError = write_end;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info{};
  // A writable copy, because CreateProcessA may modify the command line. With no application name,
  // the program is taken from the command line itself.
  std::string line = command_line;
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr,
                                      TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                      &startup, &info);
  // The parent's write end must be closed before reading: otherwise ReadFile never sees the pipe
  // end and the loop blocks after the child exits.
  CloseHandle(write_end);
  std::string output;
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      output.append(buffer, got);
    }
    // The 10 s wait is not scaled by Allowed, and the output already read is returned even if the
    // child is still running.
    WaitForSingleObject(info.hProcess, 10000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(read_end);
  Check(started != 0, "CreateProcess");
  return output;
}

// Removes the key with all its subkeys; the result is ignored, so a missing key is not an error.
void DeleteKeyTree(HKEY root, const char* path) { SHDeleteKeyA(root, path); }

static std::string WineAppDefaults(const char* program) {
  return std::string("Software\\Wine\\AppDefaults\\") + program;
}

void SetWineVersion(const char* program, const char* version) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, WineAppDefaults(program).c_str(), 0, nullptr,
                                0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (result == ERROR_SUCCESS) {
    result = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                            static_cast<DWORD>(lstrlenA(version) + 1));
    RegCloseKey(key);
  }
  if (result != ERROR_SUCCESS) {
    throw std::runtime_error("Wine's version for " + std::string(program) + ": error " +
                             std::to_string(result));
  }
}

void ForgetWineVersion(const char* program) {
  DeleteKeyTree(HKEY_CURRENT_USER, WineAppDefaults(program).c_str());
}

bool KeyExists(HKEY root, const char* path) {
  HKEY key = nullptr;
  // Any failure to open, a denied access included, reads as absent.
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void SetRaw(const char* name, DWORD type, const std::vector<uint8_t>& data) {
  HKEY key = nullptr;
  // The settings key under HKEY_LOCAL_MACHINE is created when missing. The bytes are stored as
  // given, with no terminator added.
  Check(RegCreateKeyExA(HKEY_LOCAL_MACHINE, settings::kKeyPath, 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS,
        "RegCreateKeyEx");
  const LONG result = RegSetValueExA(key, name, 0, type, data.data(),
                                     static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  Check(result == ERROR_SUCCESS, "RegSetValueEx");
}

std::vector<uint8_t> GetRaw(const char* name, DWORD* type) {
  HKEY key = nullptr;
  Check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, settings::kKeyPath, 0, KEY_READ,
                      &key) == ERROR_SUCCESS,
        "RegOpenKeyEx");
  // Values larger than 1024 bytes make the query fail and throw; otherwise the buffer shrinks to
  // the stored size.
  std::vector<uint8_t> data(1024);
  DWORD size = static_cast<DWORD>(data.size());
  const LONG result = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
  RegCloseKey(key);
  Check(result == ERROR_SUCCESS, "RegQueryValueEx");
  data.resize(size);
  return data;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // Strips a trailing carriage return so CRLF and LF files read alike. A missing file fails the
    // first getline and yields no lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void CopyInto(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite an existing target.
  Check(CopyFileA(from.c_str(), to.c_str(), FALSE) != 0,
        ("CopyFile " + from).c_str());
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

std::string BlankDatabase() {
  char blank[MAX_PATH] = {};
  // Throws when the variable is unset or empty.
  Check(GetEnvironmentVariableA("TALVANE_BLANK_MDB", blank, MAX_PATH) > 0,
        "TALVANE_BLANK_MDB");
  return blank;
}

void MakeTelefonesFile(const std::string& path, int rows) {
  const std::string blank = BlankDatabase();
  // The first name needs the compressed text's whole byte range.
  std::vector<std::pair<std::u16string, std::u16string>> list;
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i + 1);
    const std::u16string number(n.begin(), n.end());
    // Row i is named "Contato " with i+1, except the first row. Numbers are padded to four digits,
    // so i = 11 gives "11 5555-0012". The ASCII digits widen one character at a time.
    list.emplace_back(i == 0 ? u"Recep\u00e7\u00e3o" : u"Contato " + number,
                      u"11 5555-" + std::u16string(4 - number.size(), u'0') + number);
  }
  const std::vector<uint8_t> image = jet::MakeTelefonesDatabase(ReadFileBytes(blank), list);
  // trunc makes a shorter image replace, not overlay, an existing file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  Check(out.good(), ("writing " + path).c_str());
}

std::vector<std::string> TelefonesRows(const std::string& path) {
  auto database = jet::Database::Open(ReadFileBytes(path));
  jet::Table& table = database->OpenTable(u"telefones");
  const int nome = table.FindColumn(u"Nome");
  const int telefone = table.FindColumn(u"Telefone");
  // A null value gives an empty text. The first conversion call only measures the UTF-8 size and
  // the second fills the buffer.
  const auto utf8 = [](const jet::Value& value) {
    if (!value) return std::string();
    const std::wstring wide(value->begin(), value->end());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                        size, nullptr, nullptr);
    return text;
  };
  std::vector<std::string> rows;
  for (const jet::Row& row : table.ReadRows()) {
    rows.push_back(utf8(row.values[static_cast<size_t>(nome)]) + "|" +
                   utf8(row.values[static_cast<size_t>(telefone)]));
  }
  return rows;
}

std::vector<std::string> FromUtf8ToAnsi(const std::vector<std::string>& texts) {
  std::vector<std::string> result;
  for (const std::string& text : texts) {
    // UTF-8 never needs more UTF-16 units than it has bytes, so the byte count is enough room.
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
        static_cast<int>(wide.size()))));
    // Twice the wide length allows for double-byte code pages. A failed conversion returns 0 and
    // leaves an empty string.
    std::string ansi(wide.size() * 2, '\0');
    ansi.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, wide.data(),
                                                        static_cast<int>(wide.size()), ansi.data(),
                                                        static_cast<int>(ansi.size()), nullptr,
                                                        nullptr)));
    result.push_back(ansi);
  }
  return result;
}

uint64_t Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Joins the two 32-bit halves of the FILETIME into one 64-bit count.
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

}  // namespace wintest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc > 1) {
    wintest::g_dist_folder = argv[1];
    // The trailing backslash lets callers append file names directly.
    if (wintest::g_dist_folder.back() != '\\') wintest::g_dist_folder += '\\';
  }
  return RUN_ALL_TESTS();
}
