// The page "Telefones Monitorados" end to end: the real settings window on
// real Access files made in scratch folders, driven through its grid and
// navigator by window messages and keyboard input, the files read back
// afterwards. Some tests leave their final file and the rows it must hold
// in the results folder, where Debian's mdb-export checks them natively
// (tools/check-mdb-export.sh, the next test of the run).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "configurador/config_ids.h"
#include "tests/win/configurador_fixture.h"
#include "tests/win/win_helpers.h"

namespace {

using namespace cfgtest;
using Rows = std::vector<std::string>;

constexpr char kLimit[] = "O limite de 15 telefones ja foi preenchido.";
constexpr char kNoConnection[] = "N\xE3o foi poss\xEDvel se conectar ao banco de dados.";

const int kNavigator[] = {ids::kNavFirst,  ids::kNavPrior,  ids::kNavNext,
                          ids::kNavLast,   ids::kNavInsert, ids::kNavDelete,
                          ids::kNavEdit,   ids::kNavPost,   ids::kNavCancel};

// The folder the mdb-export check reads, emptied once per run.
std::string ResultsFolder() {
  char folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableA("TALVANE_MDB_RESULTS", folder, MAX_PATH)) return {};
  std::string path(folder);
  if (path.back() != '\\') path += '\\';
  static bool emptied = false;
  if (!emptied) {
    CreateDirectoryA(path.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "*.*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          DeleteFileA((path + found.cFileName).c_str());
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    emptied = true;
  }
  return path;
}

class TelefonesTest : public ConfiguradorTest {
 protected:
  std::string Database() const { return database_folder() + "talvane.mdb"; }

  // The window on a list of `rows` telephones, on its page.
  void StartWithRows(int rows) {
    wintest::MakeTelefonesFile(Database(), rows);
    SeedAllValues();
    StartAndShow();
    ASSERT_NE(form_, nullptr);
    SendMessageA(Control(ids::kPageControl1), TCM_SETCURFOCUS, 4, 0);
    Settle();
  }

  HWND Grid() const { return Control(ids::kDBGrid1); }
  HWND Editor() const { return FindWindowExA(Grid(), nullptr, "Edit", nullptr); }

  void Key(WPARAM key) const {
    PostMessageA(Grid(), WM_KEYDOWN, key, 1);
    Settle();
  }
  // Sent one by one: the program takes a sent message before the ones
  // posted to it, so a burst of posted characters could still be queued
  // when Settle returns and the test reads the cell.
  void TypeInGrid(const std::string& characters) const {
    for (const char c : characters) {
      DWORD_PTR ignored = 0;
      SendMessageTimeoutA(Grid(), WM_CHAR, static_cast<unsigned char>(c), 1, SMTO_NORMAL, 5000,
                          &ignored);
    }
    Settle();
  }

  bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
  bool Editing() const { return Enabled(ids::kNavPost); }

  // The keyboard as the user presses it, into the grid (the modifier keys'
  // state is read by the grid, so these go through the system's input).
  void PressWithModifier(WORD modifier, WORD key) const {
    FocusForKeys(Grid());
    PressKey(modifier, false);
    PressKey(key, false);
    PressKey(key, true);
    PressKey(modifier, true);
  }

  // Focus to another control of the window, as a click there would move it.
  void FocusElsewhere() const {
    const DWORD target = GetWindowThreadProcessId(Grid(), nullptr);
    AttachThreadInput(GetCurrentThreadId(), target, TRUE);
    SetFocus(Control(ids::kPageControl1));
    AttachThreadInput(GetCurrentThreadId(), target, FALSE);
    Settle();
  }

  // The current cell's text, as its in-place editor opens on it.
  std::string Cell() const {
    Key(VK_F2);
    const std::string text = TextOf(Editor());
    Key(VK_ESCAPE);
    return text;
  }

  // What the grid shows, cell by cell, through its in-place editor.
  Rows GridRows(int count) const {
    Rows rows;
    Click(ids::kNavFirst);
    for (int i = 0; i < count; ++i) {
      std::string row;
      for (WPARAM column : {VK_HOME, VK_END}) {
        Key(column);
        Key(VK_F2);
        if (column == VK_END) row += '|';
        row += TextOf(Editor());
        Key(VK_ESCAPE);
      }
      rows.push_back(row);
      if (i + 1 < count) Click(ids::kNavNext);
    }
    return rows;
  }

  // ---- the keyboard and the mouse, as the user works them (system input)

  // A key pressed and let go, with Shift or Ctrl held if asked.
  static std::vector<INPUT> Stroke(WORD vk, WORD modifier = 0) {
    std::vector<INPUT> inputs;
    if (modifier) inputs.push_back(KeyInput(modifier, false));
    inputs.push_back(KeyInput(vk, false));
    inputs.push_back(KeyInput(vk, true));
    if (modifier) inputs.push_back(KeyInput(modifier, true));
    return inputs;
  }
  // Characters (UTF-8) as the keyboard delivers them, one key each.
  static std::vector<INPUT> Characters(const std::string& utf8) {
    std::vector<INPUT> inputs;
    for (const wchar_t c : Wide(utf8)) {
      for (const bool up : {false, true}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wScan = c;
        input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
        inputs.push_back(input);
      }
    }
    return inputs;
  }
  static std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                        static_cast<int>(utf8.size()), wide.data(),
                                                        static_cast<int>(wide.size()))));
    return wide;
  }
  void Input(std::vector<INPUT> inputs) const {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Settle();
  }
  void Press(WORD vk, WORD modifier = 0) const { Input(Stroke(vk, modifier)); }
  void Write(const std::string& utf8) const { Input(Characters(utf8)); }

  // Left-button clicks at a point of the screen (two make a double click).
  void MouseClicks(POINT at, int clicks) const {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = static_cast<LONG>((at.x * 65536 + width - 1) / width);
    move.mi.dy = static_cast<LONG>((at.y * 65536 + height - 1) / height);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    std::vector<INPUT> inputs{move};
    for (int i = 0; i < clicks; ++i) {
      for (const DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT button = move;
        button.mi.dwFlags = flag | MOUSEEVENTF_ABSOLUTE;
        inputs.push_back(button);
      }
    }
    Input(inputs);
  }
  void ClickButton(int id) const {
    RECT rect;
    GetWindowRect(Control(id), &rect);
    MouseClicks(POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}, 1);
  }

  // The grid's cells on the screen. The row height follows the grid's font:
  // it is read off the cell editor, which covers a cell but its border.
  enum Column { kNome, kTelefone };
  void MeasureRows() {
    Key(VK_F2);
    RECT editor;
    GetWindowRect(Editor(), &editor);
    Key(VK_ESCAPE);
    row_height_ = editor.bottom - editor.top + 3;
    ASSERT_GT(row_height_, 8);
  }
  POINT CellPoint(int row, Column column, int dx = 0) const {
    POINT at{column == kNome ? 11 + 75 : 11 + 150 + 40, row_height_ * (1 + row) + row_height_ / 2};
    at.x += dx;
    ClientToScreen(Grid(), &at);
    return at;
  }
  void ClickCell(int row, Column column, int dx = 0) const {
    MouseClicks(CellPoint(row, column, dx), 1);
  }
  RECT CellScreenRect(int row, Column column) const {
    const int left = column == kNome ? 11 : 11 + 150;
    POINT corner{left, row_height_ * (1 + row)};
    ClientToScreen(Grid(), &corner);
    return RECT{corner.x, corner.y, corner.x + (column == kNome ? 150 : 129),
                corner.y + row_height_};
  }

  // The window that has the program's keyboard focus.
  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(form_, nullptr), &info);
    return info.hwndFocus;
  }
  bool FocusInGrid() const { return Focus() == Grid() || Focus() == Editor(); }
  bool EditorShown() const { return IsWindowVisible(Editor()) != FALSE; }

  // The one box expected now: read, pressed, gone.
  wintest::MessageBoxView Box() {
    // Generous, as for the window: the first box of a Wine session may wait
    // for Wine's desktop.
    wintest::MessageBoxView box = wintest::WaitForMessageBox(app_->id(), 40000);
    EXPECT_NE(box.window, nullptr) << "no box";
    if (box.window) {
      wintest::PressOk(box);
      wintest::WaitFor(5000, [&] { return !IsWindow(box.window); });
      Settle();
    }
    return box;
  }

  // Leaves the file and the rows it must hold (in any order) for the
  // mdb-export check.
  void LeaveForMdbExport(const std::string& name, const Rows& expected) const {
    const std::string folder = ResultsFolder();
    if (folder.empty()) return;
    wintest::CopyInto(Database(), folder + name + ".mdb");
    std::ofstream csv(folder + name + ".csv", std::ios::binary);
    csv << "Nome,Telefone\n";
    for (const std::string& row : expected) {
      const size_t bar = row.find('|');
      const auto field = [](const std::string& text) {
        return text.empty() ? std::string() : "\"" + text + "\"";
      };
      csv << field(row.substr(0, bar)) << "," << field(row.substr(bar + 1)) << "\n";
    }
  }

  // The question about the recorder: read, answered with `button`, gone.
  wintest::MessageBoxView Answer(int button) {
    wintest::MessageBoxView box = wintest::WaitForMessageBox(app_->id(), 40000);
    EXPECT_NE(box.window, nullptr) << "no question";
    if (box.window) {
      yes_text_ = TextOf(GetDlgItem(box.window, IDYES));
      no_text_ = TextOf(GetDlgItem(box.window, IDNO));
      PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box.window, button)));
      wintest::WaitFor(5000, [&] { return !IsWindow(box.window); });
    }
    return box;
  }

  // A new row typed and saved with Enter, the recorder holding the file.
  void TypeRowAndSave() {
    Click(ids::kNavInsert);
    TypeInGrid("Carla");
    Key(VK_TAB);
    TypeInGrid("123");
    PostMessageA(Grid(), WM_KEYDOWN, VK_RETURN, 1);
  }

  int row_height_ = 0;
  std::string yes_text_, no_text_;
};

TEST_F(TelefonesTest, GridShowsTheTablesRowsUnderTheColumnNames) {
  StartWithRows(3);
  const Rows stored = wintest::TelefonesRows(Database());
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(GridRows(3), wintest::FromUtf8ToAnsi(stored));
  RECT grid;
  GetClientRect(Grid(), &grid);
  EXPECT_GE(grid.right, 11 + 150 + 129) << "indicator, Nome, Telefone";
  // Browsing: on the first row nothing goes back; on the last nothing on.
  Click(ids::kNavFirst);
  const bool first_row[] = {false, false, true, true, true, true, true, false, false};
  for (size_t i = 0; i < std::size(kNavigator); ++i) {
    EXPECT_EQ(Enabled(kNavigator[i]), first_row[i]) << "button " << i;
  }
  Click(ids::kNavLast);
  EXPECT_FALSE(Enabled(ids::kNavNext));
  EXPECT_TRUE(Enabled(ids::kNavPrior));
  CloseAndWait();
  EXPECT_EQ(wintest::TelefonesRows(Database()), stored) << "browsing changes nothing";
}

TEST_F(TelefonesTest, FifteenthTelephoneIsAddedAndSaved) {
  StartWithRows(14);
  Rows expected = wintest::TelefonesRows(Database());
  Click(ids::kNavInsert);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_TRUE(Editing());
  TypeInGrid("Z\xE9 Carlos");
  Key(VK_TAB);
  TypeInGrid("5551234");
  Key(VK_RETURN);
  EXPECT_FALSE(Editing()) << "saved";
  expected.push_back("Z\xC3\xA9 Carlos|5551234");
  Rows stored = wintest::TelefonesRows(Database());
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
  // Now the list is full: the next row is refused.
  PostMessageA(Grid(), WM_KEYDOWN, VK_INSERT, 1);
  EXPECT_EQ(Box().text, kLimit);
  EXPECT_FALSE(Editing());
  CloseAndWait();
  EXPECT_EQ(wintest::TelefonesRows(Database()).size(), 15u);
  LeaveForMdbExport("fifteenth", expected);
}

TEST_F(TelefonesTest, CellEditorTakesNoMoreThanTheColumnHolds) {
  StartWithRows(1);
  Click(ids::kNavInsert);
  TypeInGrid(std::string(60, 'a'));
  EXPECT_EQ(TextOf(Editor()), std::string(50, 'a')) << "Nome is Text(50)";
  Key(VK_TAB);
  TypeInGrid(std::string(25, '7'));
  EXPECT_EQ(TextOf(Editor()), std::string(20, '7')) << "Telefone is Text(20)";
  Key(VK_RETURN);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  const Rows stored = wintest::TelefonesRows(Database());
  EXPECT_EQ(std::count(stored.begin(), stored.end(),
                       std::string(50, 'a') + "|" + std::string(20, '7')),
            1);
  CloseAndWait();
}

TEST_F(TelefonesTest, FullListRefusesEveryWayOfStartingARowOnce) {
  StartWithRows(15);
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  struct Way {
    const char* name;
    std::function<void()> start;
  };
  const Way ways[] = {
      {"navigator insert", [&] { PostMessageA(Control(ids::kNavInsert), BM_CLICK, 0, 0); }},
      {"Insert key", [&] { PostMessageA(Grid(), WM_KEYDOWN, VK_INSERT, 1); }},
      {"Down past the last row", [&] {
         Click(ids::kNavLast);
         PostMessageA(Grid(), WM_KEYDOWN, VK_DOWN, 1);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.start();
    const wintest::MessageBoxView box = Box();
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.text, kLimit);
    EXPECT_FALSE(box.error_icon);
    Settle();
    EXPECT_FALSE(wintest::HasMessageBox(app_->id())) << "shown once";
    EXPECT_FALSE(Editing()) << "the new row was cancelled";
    EXPECT_TRUE(Enabled(ids::kNavInsert));
  }
  // Editing an existing row works as usual.
  Click(ids::kNavFirst);
  Key(VK_END);
  TypeInGrid("9");
  Key(VK_RETURN);
  const Rows stored = wintest::TelefonesRows(Database());
  EXPECT_EQ(stored.size(), 15u);
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                          [](const std::string& row) { return row.ends_with("|9"); }),
            1);
  // After one deletion a row can be added again.
  PostMessageA(Control(ids::kNavDelete), BM_CLICK, 0, 0);
  Box();
  EXPECT_EQ(wintest::TelefonesRows(Database()).size(), 14u);
  Click(ids::kNavInsert);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_TRUE(Editing());
  CloseAndWait();
  EXPECT_NE(wintest::ReadFileBytes(Database()), before);
}

TEST_F(TelefonesTest, DeletionAsksAndOnlyOkDeletes) {
  StartWithRows(3);
  const Rows stored = wintest::TelefonesRows(Database());
  // "Cancelar" keeps the row.
  PostMessageA(Control(ids::kNavDelete), BM_CLICK, 0, 0);
  wintest::MessageBoxView box = wintest::WaitForMessageBox(app_->id(), 10000);
  ASSERT_NE(box.window, nullptr);
  EXPECT_EQ(box.caption, "Confirma\xE7\xE3o");
  EXPECT_EQ(box.text, "Apaga registro?");
  EXPECT_EQ(TextOf(GetDlgItem(box.window, IDOK)), "OK");
  EXPECT_EQ(TextOf(GetDlgItem(box.window, IDCANCEL)), "Cancelar");
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDCANCEL)));
  ASSERT_TRUE(wintest::WaitFor(5000, [&] { return !IsWindow(box.window); }));
  Settle();
  EXPECT_EQ(wintest::TelefonesRows(Database()), stored);
  // "OK" deletes the current row.
  PostMessageA(Control(ids::kNavDelete), BM_CLICK, 0, 0);
  box = Box();
  EXPECT_EQ(box.text, "Apaga registro?");
  Rows expected(stored.begin() + 1, stored.end());
  EXPECT_EQ(wintest::TelefonesRows(Database()), expected);
  // Ctrl+Delete in the grid asks the same.
  Click(ids::kNavLast);
  PressWithModifier(VK_CONTROL, VK_DELETE);
  box = Box();
  EXPECT_EQ(box.caption, "Confirma\xE7\xE3o");
  expected.pop_back();
  EXPECT_EQ(wintest::TelefonesRows(Database()), expected);
  EXPECT_EQ(GridRows(1), wintest::FromUtf8ToAnsi(expected));
  CloseAndWait();
  LeaveForMdbExport("deleted", expected);
}

TEST_F(TelefonesTest, DatabaseFolderWithoutBackslashNamesAFileBesideIt) {
  wintest::MakeTelefonesFile(Database(), 2);
  std::string without = database_folder();
  without.pop_back();
  SeedAllValues();
  wintest::SetRaw("PathBD", REG_SZ, wintest::Bytes(without + '\0'));
  Start();
  wintest::MessageBoxView box = Box();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, kNoConnection);
  EXPECT_FALSE(box.error_icon);
  box = Box();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, "N\xE3o foi poss\xEDvel encontrar o arquivo '" + without + "talvane.mdb'.");
  EXPECT_TRUE(box.error_icon);
  ASSERT_NE(WaitVisible(), nullptr);
  for (int id : kNavigator) EXPECT_FALSE(Enabled(id)) << id;
  Key(VK_INSERT);
  Key(VK_DOWN);
  TypeInGrid("x");
  EXPECT_FALSE(wintest::HasMessageBox(app_->id())) << "nothing to do on a closed table";
  EXPECT_EQ(TextOf(Editor()), "");
  CloseAndWait();
}

TEST_F(TelefonesTest, DatabaseWithoutTheTableShowsOnlyTheTablesError) {
  wintest::CopyInto(wintest::BlankDatabase(), Database());
  SeedAllValues();
  Start();
  const wintest::MessageBoxView box = Box();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, "A tabela 'telefones' n\xE3o existe.");
  EXPECT_TRUE(box.error_icon);
  ASSERT_NE(WaitVisible(), nullptr);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id())) << "connected: no connection message";
  for (int id : kNavigator) EXPECT_FALSE(Enabled(id)) << id;
  CloseAndWait();
}

TEST_F(TelefonesTest, KeyboardMovesBetweenRowsAndCells) {
  StartWithRows(5);
  const Rows stored = wintest::FromUtf8ToAnsi(wintest::TelefonesRows(Database()));
  const auto name = [&](size_t row) { return stored[row].substr(0, stored[row].find('|')); };
  const auto phone = [&](size_t row) { return stored[row].substr(stored[row].find('|') + 1); };
  EXPECT_EQ(Cell(), name(0));
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Cell(), name(2));
  Key(VK_TAB);
  EXPECT_EQ(Cell(), phone(2));
  Key(VK_TAB);  // past the last cell: the next row's first
  EXPECT_EQ(Cell(), name(3));
  PressWithModifier(VK_SHIFT, VK_TAB);  // back to the row before's last
  Settle();
  EXPECT_EQ(Cell(), phone(2));
  Key(VK_HOME);
  EXPECT_EQ(Cell(), name(2));
  Key(VK_NEXT);
  EXPECT_EQ(Cell(), name(4));
  Key(VK_PRIOR);
  EXPECT_EQ(Cell(), name(0));
  PressWithModifier(VK_CONTROL, VK_END);
  Settle();
  EXPECT_EQ(Cell(), name(4));
  PressWithModifier(VK_CONTROL, VK_HOME);
  Settle();
  EXPECT_EQ(Cell(), name(0));
  // Down past the last row starts a row; Up from it, untouched, drops it.
  Click(ids::kNavLast);
  Key(VK_DOWN);
  EXPECT_TRUE(Editing());
  EXPECT_EQ(Cell(), "");
  Key(VK_DOWN);
  EXPECT_TRUE(Editing()) << "no second new row below an untouched one";
  Key(VK_UP);
  EXPECT_FALSE(Editing());
  EXPECT_EQ(Cell(), name(4));
  // The Insert key starts a row before the current one; Esc drops it.
  Key(VK_INSERT);
  EXPECT_TRUE(Editing());
  Key(VK_ESCAPE);
  EXPECT_FALSE(Editing());
  CloseAndWait();
  EXPECT_EQ(wintest::FromUtf8ToAnsi(wintest::TelefonesRows(Database())), stored);
}

TEST_F(TelefonesTest, DatabaseFolderWithoutBackslashOpensTheFileBesideIt) {
  std::string without = database_folder();
  without.pop_back();
  wintest::MakeTelefonesFile(without + "talvane.mdb", 2);
  SeedAllValues();
  wintest::SetRaw("PathBD", REG_SZ, wintest::Bytes(without + '\0'));
  StartAndShow();
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_TRUE(Enabled(ids::kNavInsert));
  EXPECT_EQ(GridRows(2), wintest::FromUtf8ToAnsi(wintest::TelefonesRows(without + "talvane.mdb")));
  CloseAndWait();
}

TEST_F(TelefonesTest, RowNotPostedIsDiscardedWhenTheWindowCloses) {
  StartWithRows(2);
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  const Rows stored = wintest::TelefonesRows(Database());
  Click(ids::kNavInsert);
  TypeInGrid("Nunca");
  EXPECT_TRUE(Editing());
  CloseAndWait();
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before);
  LeaveForMdbExport("discarded", stored);
}

TEST_F(TelefonesTest, LeavingTheGridDropsOnlyAnUntouchedNewRow) {
  StartWithRows(2);
  Click(ids::kNavInsert);
  EXPECT_TRUE(Editing());
  FocusElsewhere();
  EXPECT_FALSE(Editing()) << "nothing typed: dropped";
  Click(ids::kNavInsert);
  TypeInGrid("Ana");
  FocusElsewhere();
  EXPECT_TRUE(Editing()) << "typed into: kept";
  Click(ids::kNavPost);
  EXPECT_FALSE(Editing());
  EXPECT_EQ(wintest::TelefonesRows(Database()).size(), 3u);
  // Esc drops a row being typed.
  Click(ids::kNavInsert);
  TypeInGrid("Bia");
  Key(VK_ESCAPE);
  EXPECT_FALSE(Editing());
  CloseAndWait();
  EXPECT_EQ(wintest::TelefonesRows(Database()).size(), 3u);
}

TEST_F(TelefonesTest, DatabaseInUseByAnotherProgramRefusesTheChange) {
  StartWithRows(2);
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  // Another program has the database open: Jet holds its lock file open,
  // shared with the other users of the database.
  const std::string lock = database_folder() + "talvane.ldb";
  HANDLE held = CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Click(ids::kNavInsert);
  TypeInGrid("Carla");
  Key(VK_TAB);
  TypeInGrid("123");
  PostMessageA(Grid(), WM_KEYDOWN, VK_RETURN, 1);
  wintest::MessageBoxView box = Box();
  EXPECT_TRUE(box.error_icon);
  EXPECT_NE(box.text.find("em uso por outro programa"), std::string::npos) << box.text;
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before) << "byte for byte";
  EXPECT_TRUE(Editing()) << "the row waits for correction or cancel";
  Click(ids::kNavCancel);
  EXPECT_FALSE(Editing());
  PostMessageA(Control(ids::kNavDelete), BM_CLICK, 0, 0);
  Box();  // the question
  box = Box();
  EXPECT_NE(box.text.find("em uso por outro programa"), std::string::npos) << box.text;
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before);
  // The other program ends; its lock file stays behind and blocks nothing.
  CloseHandle(held);
  Click(ids::kNavInsert);
  TypeInGrid("Carla");
  Click(ids::kNavPost);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  const Rows expected = wintest::TelefonesRows(Database());
  EXPECT_EQ(expected.size(), 3u);
  CloseAndWait();
  // No telephone typed: the field stays null.
  LeaveForMdbExport("inuse", expected);
}

constexpr char kStopRecorder[] =
    "O banco de dados est\xE1 aberto pelo gravador (TALVANE Monitor de Liga\xE7\xF5" "es). "
    "Para gravar a altera\xE7\xE3o \xE9 preciso fechar o gravador agora; ele ser\xE1 iniciado "
    "novamente quando esta janela for fechada.\r\n\r\nFechar o gravador e gravar a "
    "altera\xE7\xE3o?";

// The recorder keeps the database open for as long as it runs. "Sim" stops
// it and saves the row; the close check starts it again, once.
TEST_F(TelefonesTest, RecorderHoldingTheDatabaseIsStoppedOnYesAndTheRowSaved) {
  StartWithRows(2);
  RecorderBehaves({"close=at-once", "single", "jet=" + Database()});
  StartRecorder();
  const std::string lock = database_folder() + "talvane.ldb";
  ASSERT_NE(GetFileAttributesA(lock.c_str()), INVALID_FILE_ATTRIBUTES) << "held as Jet holds it";
  TypeRowAndSave();
  const wintest::MessageBoxView box = Answer(IDYES);
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_EQ(box.text, kStopRecorder);
  EXPECT_EQ(yes_text_, "&Sim");
  EXPECT_EQ(no_text_, "&N\xE3o");
  ASSERT_TRUE(wintest::WaitFor(60000, [&] { return !Editing(); })) << Recorder().Text();
  EXPECT_FALSE(wintest::HasMessageBox(app_->id())) << "nothing refused";
  const Rows expected = wintest::TelefonesRows(Database());
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "Carla|123"), expected.end());
  EXPECT_EQ(GetFileAttributesA(lock.c_str()), INVALID_FILE_ATTRIBUTES) << "released";
  RecorderEvents events = Recorder();
  EXPECT_EQ(events.starts, 1) << events.Text();
  EXPECT_TRUE(events.running.empty()) << events.Text();
  CloseAndWait();
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return RecorderWindow() != nullptr; }));
  events = Recorder();
  EXPECT_EQ(events.starts, 2) << events.Text();
  EXPECT_EQ(events.refused, 0) << events.Text();
  EXPECT_EQ(events.most_at_once, 1) << events.Text();
  LeaveForMdbExport("recorder_yes", expected);
}

// "Não": nothing written, nothing more said, the row waits; the recorder
// runs on until the window closes.
TEST_F(TelefonesTest, RecorderHoldingTheDatabaseKeepsRunningOnNo) {
  StartWithRows(2);
  RecorderBehaves({"close=at-once", "single", "jet=" + Database()});
  StartRecorder();
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  TypeRowAndSave();
  EXPECT_EQ(Answer(IDNO).text, kStopRecorder);
  Settle();
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_TRUE(Editing()) << "the row waits for correction or cancel";
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before) << "byte for byte";
  EXPECT_EQ(Recorder().running.size(), 1u) << Recorder().Text();
  Click(ids::kNavCancel);
  CloseAndWait();
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return RecorderWindow() != nullptr; }));
  const RecorderEvents events = Recorder();
  EXPECT_EQ(events.starts, 2) << events.Text();
  EXPECT_EQ(events.most_at_once, 1) << events.Text();
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before);
}

// Another holder beside the recorder (Access, another computer): once the
// recorder has ended the file is still held, and the change is refused as
// before, the file untouched.
TEST_F(TelefonesTest, DatabaseStillHeldAfterTheRecorderEndedRefusesTheChange) {
  RecorderBounds(300, 3000);
  StartWithRows(2);
  RecorderBehaves({"close=at-once", "single", "jet=" + Database()});
  StartRecorder();
  const std::string lock = database_folder() + "talvane.ldb";
  HANDLE other = CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  TypeRowAndSave();
  EXPECT_EQ(Answer(IDYES).text, kStopRecorder);
  const wintest::MessageBoxView box = Box();
  EXPECT_TRUE(box.error_icon);
  EXPECT_NE(box.text.find("em uso por outro programa"), std::string::npos) << box.text;
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before) << "byte for byte";
  EXPECT_TRUE(Editing());
  EXPECT_TRUE(Recorder().running.empty()) << Recorder().Text();
  CloseHandle(other);
  Click(ids::kNavCancel);
  CloseAndWait();
  ASSERT_TRUE(wintest::WaitFor(20000, [&] { return RecorderWindow() != nullptr; }));
  EXPECT_EQ(Recorder().starts, 2) << Recorder().Text();
}

TEST_F(TelefonesTest, FileChangedByAnotherProgramIsReloadedAndTheChangeRefused) {
  StartWithRows(2);
  // Another program rewrites the list meanwhile.
  wintest::MakeTelefonesFile(Database(), 3);
  const std::vector<uint8_t> theirs = wintest::ReadFileBytes(Database());
  Click(ids::kNavInsert);
  TypeInGrid("Dora");
  Key(VK_RETURN);
  const wintest::MessageBoxView box = Box();
  EXPECT_TRUE(box.error_icon);
  EXPECT_NE(box.text.find("foi alterado por outro programa"), std::string::npos) << box.text;
  EXPECT_EQ(wintest::ReadFileBytes(Database()), theirs);
  EXPECT_TRUE(Editing()) << "the row waits for correction or cancel";
  Click(ids::kNavCancel);
  EXPECT_EQ(GridRows(3), wintest::FromUtf8ToAnsi(wintest::TelefonesRows(Database())))
      << "the list shows the file as it now stands";
  Click(ids::kNavInsert);
  TypeInGrid("Dora");
  Click(ids::kNavPost);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_EQ(wintest::TelefonesRows(Database()).size(), 4u);
  CloseAndWait();
}

TEST_F(TelefonesTest, FailedWriteLeavesTheFileAndNoTemporaryFileBehind) {
  StartWithRows(2);
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  // Another program reads the file and lets nobody delete or rename over
  // it meanwhile: the finished copy cannot take its place.
  HANDLE reader = CreateFileA(Database().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  Click(ids::kNavInsert);
  TypeInGrid("Eva");
  Key(VK_RETURN);
  const wintest::MessageBoxView box = Box();
  EXPECT_TRUE(box.error_icon);
  EXPECT_NE(box.text.find("N\xE3o foi poss\xEDvel gravar o arquivo"), std::string::npos)
      << box.text;
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before);
  EXPECT_FALSE(wintest::FileExists(Database() + ".gravando"));
  EXPECT_TRUE(Editing());
  CloseHandle(reader);
  Key(VK_RETURN);
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_EQ(wintest::TelefonesRows(Database()).size(), 3u);
  CloseAndWait();
}

// A virus scanner, a backup or an indexer opens the database for a moment,
// as such programs do: for reading, sharing it for reading and writing, not
// for deletion. A rename over the file fails while it is open (on Wine
// whatever its sharing).
HANDLE OpenAsAScanner(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The scanner takes the file before the row is posted and lets go a moment
// after the save began (its temporary file written): the save waits it out.
// The database is hidden, as some installations keep it: it stays hidden.
TEST_F(TelefonesTest, FileHeldForAMomentByAnotherProgramIsWaitedOutAndTheRowSaved) {
  StartWithRows(2);
  ASSERT_TRUE(SetFileAttributesA(Database().c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  const std::string temporary = Database() + ".gravando";
  HANDLE scanner = OpenAsAScanner(Database());
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  // What the scanner saw, read after it let go.
  bool save_began = false, unchanged_while_held = false, temporary_while_held = false;
  std::thread holder([&] {
    save_began = wintest::WaitFor(30000, [&] { return wintest::FileExists(temporary); });
    if (save_began) Sleep(300);  // the scanner's hold itself, simulated: no event ends it
    unchanged_while_held = wintest::ReadFileBytes(Database()) == before;
    temporary_while_held = wintest::FileExists(temporary);
    CloseHandle(scanner);
  });
  Click(ids::kNavInsert);
  TypeInGrid("Rui");
  Key(VK_TAB);
  TypeInGrid("456");
  PostMessageA(Grid(), WM_KEYDOWN, VK_RETURN, 1);
  holder.join();
  EXPECT_TRUE(save_began) << "no temporary file";
  EXPECT_TRUE(unchanged_while_held) << "replaced while held";
  EXPECT_TRUE(temporary_while_held) << "the save did not wait";
  EXPECT_TRUE(wintest::WaitFor(20000, [&] { return !Editing(); })) << "saved";
  Settle();
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_FALSE(wintest::FileExists(temporary));
  const Rows expected = wintest::TelefonesRows(Database());
  EXPECT_EQ(expected.size(), 3u);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "Rui|456"), expected.end());
  EXPECT_NE(GetFileAttributesA(Database().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
      << "the database keeps its attributes";
  CloseAndWait();
  LeaveForMdbExport("held_moment", expected);
}

// Held past the wait: the save gives up with the system's reason, the file
// byte for byte as it was and no temporary file left; once the scanner has
// let go the row saves.
TEST_F(TelefonesTest, FileHeldPastTheWaitRefusesTheChangeAndLeavesTheFile) {
  StartWithRows(2);
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  HANDLE scanner = OpenAsAScanner(Database());
  ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
  Click(ids::kNavInsert);
  TypeInGrid("Sara");
  PostMessageA(Grid(), WM_KEYDOWN, VK_RETURN, 1);
  const wintest::MessageBoxView box = Box();
  EXPECT_EQ(box.caption, kTitle);
  EXPECT_TRUE(box.error_icon);
  EXPECT_EQ(box.text, "N\xE3o foi poss\xEDvel gravar o arquivo '" + Database() +
                          "' (substituir): Access denied (5). O arquivo n\xE3o foi alterado.");
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before) << "byte for byte";
  EXPECT_FALSE(wintest::FileExists(Database() + ".gravando"));
  EXPECT_TRUE(Editing()) << "the row waits for correction or cancel";
  CloseHandle(scanner);
  Key(VK_RETURN);
  EXPECT_FALSE(Editing());
  EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
  EXPECT_EQ(wintest::TelefonesRows(Database()).size(), 3u);
  CloseAndWait();
}

// ------------------------------------------------------------- cell editing

// The cell editor as users drive it, through the system's keyboard and mouse:
// every way of opening it, of typing into it and of ending the row. Each path
// checks the text the editor shows while typing, the file after the row is
// saved (or its bytes, untouched, after Esc), and the cell as the grid then
// shows it; each window's final file goes to the mdb-export check.
class GridEditingTest : public TelefonesTest {
 protected:
  enum class Opener { kF2, kEnter, kSecondClick, kTyping, kDoubleClick };
  enum class Ending { kNavigatorPost, kLeaveRow, kTabPastLastCell, kEscape };

  struct Step {
    std::string characters;  // UTF-8, or a key:
    WORD key = 0;
    WORD modifier = 0;
  };
  struct Typing {
    const char* name;
    std::vector<Step> steps;  // the first types a character
    bool pauses;              // a moment between keys, as a slow typist
    std::string result;       // UTF-8, whatever the cell held before
  };

  static const std::vector<Typing>& Typings() {
    static const std::vector<Typing> typings = {
        {"at once", {{"\xC3\x83\xC3\xA7\xC3\xA9 12"}}, false, "\xC3\x83\xC3\xA7\xC3\xA9 12"},
        {"with pauses", {{"98 76-5"}}, true, "98 76-5"},
        {"editing keys inside the text",
         {{"abde"}, {"", VK_LEFT}, {"", VK_LEFT}, {"c"},             // abcde
          {"", VK_HOME}, {"", VK_DELETE}, {"A"},                     // Abcde
          {"", VK_END}, {"", VK_BACK}, {"\xC3\x89"},                 // AbcdÉ
          {"", VK_LEFT}, {"", VK_RIGHT}, {"", VK_RIGHT}, {"x"}},     // AbcdÉx
         false, "Abcd\xC3\x89x"},
        {"a selection replaced",
         {{"ABCDEF"}, {"", VK_LEFT, VK_SHIFT}, {"", VK_LEFT, VK_SHIFT}, {"", VK_LEFT, VK_SHIFT},
          {"\xC3\xA9"},                                              // ABCé
          {"", VK_HOME}, {"", VK_RIGHT, VK_SHIFT}, {"", VK_RIGHT, VK_SHIFT},
          {"\xC3\x87"}},                                             // ÇCé
         false, "\xC3\x87" "C\xC3\xA9"},
    };
    return typings;
  }

  static const char* Name(Opener opener) {
    const char* names[] = {"F2", "Enter", "second click", "typing", "double click"};
    return names[static_cast<int>(opener)];
  }
  static const char* Name(Ending ending) {
    const char* names[] = {"navigator post", "leaving the row", "Tab past the last cell", "Esc"};
    return names[static_cast<int>(ending)];
  }

  void StartEditing(int rows) {
    StartWithRows(rows);
    MeasureRows();
    FocusForKeys(Grid());
    rows_ = wintest::TelefonesRows(Database());
  }
  std::string Phone(int row) const {
    const std::string& text = rows_[static_cast<size_t>(row)];
    return text.substr(text.find('|') + 1);
  }
  std::string NameOf(int row) const {
    const std::string& text = rows_[static_cast<size_t>(row)];
    return text.substr(0, text.find('|'));
  }

  void Type(const Typing& typing, bool first_already_typed) {
    for (size_t i = 0; i < typing.steps.size(); ++i) {
      const Step& step = typing.steps[i];
      std::vector<INPUT> inputs =
          step.key ? Stroke(step.key, step.modifier) : Characters(step.characters);
      if (i == 0 && first_already_typed) inputs.erase(inputs.begin(), inputs.begin() + 2);
      if (!typing.pauses) {
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        continue;
      }
      for (size_t k = 0; k < inputs.size(); k += 2) {
        SendInput(2, &inputs[k], sizeof(INPUT));
        Sleep(150);
      }
    }
    Settle();
  }

  // One path on the Telefone cell of `row`.
  void EditPath(Opener opener, const Typing& typing, Ending ending, int row) {
    SCOPED_TRACE(std::string(Name(opener)) + " / " + typing.name + " / " + Name(ending) +
                 " / row " + std::to_string(row));
    const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
    ClickCell(row, kNome);
    switch (opener) {
      case Opener::kF2: Press(VK_END); Press(VK_F2); break;
      case Opener::kEnter: Press(VK_END); Press(VK_RETURN); break;
      case Opener::kSecondClick:
        ClickCell(row, kTelefone);
        EXPECT_FALSE(EditorShown()) << "the first click only selects the cell";
        ClickCell(row, kTelefone, 30);
        break;
      case Opener::kTyping: {
        Press(VK_END);
        // The first character, typed into the grid itself, opens the editor.
        const std::vector<INPUT> first = Characters(typing.steps.front().characters);
        Input({first[0], first[1]});
        break;
      }
      case Opener::kDoubleClick: MouseClicks(CellPoint(row, kTelefone), 2); break;
    }
    EXPECT_TRUE(EditorShown()) << "opened";
    EXPECT_EQ(Focus(), Editor());
    Type(typing, opener == Opener::kTyping);
    const std::string shown = ui_ansi(typing.result);
    EXPECT_TRUE(wintest::WaitFor(2000, [&] { return TextOf(Editor()) == shown; }))
        << "the editor shows " << TextOf(Editor());
    switch (ending) {
      case Ending::kNavigatorPost: ClickButton(ids::kNavPost); break;
      case Ending::kLeaveRow: Press(row % 2 ? VK_UP : VK_DOWN); break;
      case Ending::kTabPastLastCell: Press(VK_TAB); break;
      case Ending::kEscape: Press(VK_ESCAPE); break;
    }
    EXPECT_FALSE(Editing()) << "the row was saved or dropped";
    EXPECT_FALSE(wintest::HasMessageBox(app_->id()));
    if (ending == Ending::kEscape) {
      EXPECT_EQ(wintest::ReadFileBytes(Database()), before) << "Esc leaves every byte";
    } else {
      rows_[static_cast<size_t>(row)] = NameOf(row) + "|" + typing.result;
    }
    EXPECT_EQ(wintest::TelefonesRows(Database()), rows_);
    // The cell as the grid now shows it.
    ClickCell(row, kNome);
    Key(VK_END);
    EXPECT_EQ(Cell(), ui_ansi(Phone(row)));
  }

  // Every typing and ending after one way of opening, in one window, each
  // path on a row of its own: the final file holds what every path saved.
  void EveryPathOpenedBy(Opener opener) {
    StartEditing(17);
    int row = 1;
    for (const Typing& typing : Typings()) {
      for (Ending ending : {Ending::kNavigatorPost, Ending::kLeaveRow, Ending::kTabPastLastCell,
                            Ending::kEscape}) {
        EditPath(opener, typing, ending, row++);
        if (HasFatalFailure()) return;
      }
    }
    CloseAndWait();
    EXPECT_EQ(wintest::TelefonesRows(Database()), rows_);
    std::string name = std::string("editing_") + Name(opener);
    std::replace(name.begin(), name.end(), ' ', '_');
    LeaveForMdbExport(name, rows_);
  }

  Rows rows_;  // the file's rows as they must be, UTF-8
};

TEST_F(GridEditingTest, OpenedByF2) { EveryPathOpenedBy(Opener::kF2); }
TEST_F(GridEditingTest, OpenedByEnter) { EveryPathOpenedBy(Opener::kEnter); }
TEST_F(GridEditingTest, OpenedBySecondClick) { EveryPathOpenedBy(Opener::kSecondClick); }
TEST_F(GridEditingTest, OpenedByTyping) { EveryPathOpenedBy(Opener::kTyping); }
TEST_F(GridEditingTest, OpenedByDoubleClick) { EveryPathOpenedBy(Opener::kDoubleClick); }

// The editor goes with the current cell, or closes; what was typed stays in
// the cell it was typed into.
TEST_F(GridEditingTest, OpenEditorFollowsTheCurrentCell) {
  StartEditing(4);
  // Untouched after F2, then Tab: the editor moves to the next cell with
  // that cell's text, and typing goes there.
  ClickCell(1, kNome);
  Press(VK_F2);
  ASSERT_TRUE(EditorShown());
  Press(VK_TAB);
  if (EditorShown()) {
    RECT editor;
    GetWindowRect(Editor(), &editor);
    const RECT cell = CellScreenRect(1, kTelefone);
    EXPECT_TRUE(editor.left >= cell.left && editor.right <= cell.right &&
                editor.top >= cell.top && editor.bottom <= cell.bottom)
        << "the editor stayed at " << editor.left << "," << editor.top;
    EXPECT_EQ(TextOf(Editor()), ui_ansi(Phone(1)));
  }
  Write("77");
  // Shift+Tab back to the name, typed into, then Tab again to the number.
  Press(VK_TAB, VK_SHIFT);
  Write("Bob");
  EXPECT_EQ(TextOf(Editor()), "Bob");
  Press(VK_TAB);
  Write("1");
  ClickButton(ids::kNavPost);
  rows_[1] = "Bob|1";
  EXPECT_EQ(wintest::TelefonesRows(Database()), rows_);

  // A click on the other cell of the row being typed into: what was typed
  // stays in its cell, and typing goes to the clicked one.
  ClickCell(2, kNome);
  Write("Cid");
  ClickCell(2, kTelefone);
  Write("55");
  Press(VK_DOWN);
  rows_[2] = "Cid|55";
  EXPECT_EQ(wintest::TelefonesRows(Database()), rows_);

  // Arrows with the editor open leave the row: the editor closes, the text
  // was saved in its own row, and the editor opens again on the new row.
  ClickCell(0, kNome);
  Press(VK_END);
  Press(VK_F2);
  Write("321");
  Press(VK_DOWN);
  EXPECT_FALSE(EditorShown());
  Write("4");
  Press(VK_UP);
  rows_[0] = NameOf(0) + "|321";
  rows_[1] = "Bob|4";
  EXPECT_EQ(wintest::TelefonesRows(Database()), rows_);
  CloseAndWait();
  LeaveForMdbExport("editing_follows", rows_);
}

// After every box the page raises, the keyboard is back in the grid, on the
// row the user was on (or the one after a deleted row).
TEST_F(GridEditingTest, FocusReturnsToTheGridAfterEveryBox) {
  StartEditing(15);
  ClickCell(3, kNome);
  // The limit message.
  Press(VK_INSERT);
  EXPECT_EQ(Box().text, kLimit);
  EXPECT_TRUE(FocusInGrid()) << Focus();
  EXPECT_EQ(Cell(), ui_ansi(NameOf(3)));
  // The deletion question, cancelled, from the navigator.
  ClickButton(ids::kNavDelete);
  wintest::MessageBoxView box = wintest::WaitForMessageBox(app_->id(), 10000);
  ASSERT_NE(box.window, nullptr);
  PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box.window, IDCANCEL)));
  ASSERT_TRUE(wintest::WaitFor(5000, [&] { return !IsWindow(box.window); }));
  Settle();
  EXPECT_TRUE(FocusInGrid()) << Focus();
  Press(VK_DOWN);  // the keys work at once
  EXPECT_EQ(Cell(), ui_ansi(NameOf(4)));
  // The deletion question answered "OK", from the keyboard.
  Press(VK_DELETE, VK_CONTROL);
  EXPECT_EQ(Box().text, "Apaga registro?");
  rows_.erase(rows_.begin() + 4);
  EXPECT_EQ(wintest::TelefonesRows(Database()), rows_);
  EXPECT_TRUE(FocusInGrid()) << Focus();
  EXPECT_EQ(Cell(), ui_ansi(NameOf(4))) << "the row after the deleted one";
  Press(VK_UP);
  EXPECT_EQ(Cell(), ui_ansi(NameOf(3)));

  // A save refused by the file (another program holds the database): the
  // error box, then the keyboard is back where the user typed.
  const std::string lock = database_folder() + "talvane.ldb";
  HANDLE held = CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::vector<uint8_t> before = wintest::ReadFileBytes(Database());
  Press(VK_END);
  Write("000");
  ClickButton(ids::kNavPost);
  box = Box();
  EXPECT_TRUE(box.error_icon);
  EXPECT_EQ(Focus(), Editor()) << "typing goes on in the editor";
  Write("1");
  EXPECT_EQ(TextOf(Editor()), "0001");
  Press(VK_RETURN);
  box = Box();
  EXPECT_TRUE(box.error_icon);
  EXPECT_TRUE(FocusInGrid()) << Focus();
  EXPECT_TRUE(Editing()) << "the row waits for correction or cancel";
  Press(VK_ESCAPE);
  EXPECT_FALSE(Editing());
  EXPECT_EQ(wintest::ReadFileBytes(Database()), before);
  CloseHandle(held);
  CloseAndWait();
}

}  // namespace
