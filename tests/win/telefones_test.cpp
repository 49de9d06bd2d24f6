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

  // The one box expected now: read, pressed, gone.
  wintest::MessageBoxView Box() {
    // Generous, as for the window: the first box of a Wine session may wait
    // for Wine's desktop.
    wintest::MessageBoxView box = wintest::WaitForMessageBox(app_->id(), 40000);
    EXPECT_NE(box.window, nullptr) << "no box";
    if (box.window) {
      wintest::PressOk(box);
      Eventually([&] { return !IsWindow(box.window); });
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
  ASSERT_TRUE(Eventually([&] { return !IsWindow(box.window); }));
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

}  // namespace
