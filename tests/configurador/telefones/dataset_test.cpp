// The telephones page's connection and table dataset against real Access
// files through the real Jet layer: copies of the Access-written fixtures in
// temporary folders, read back from disk after every change.
#include "configurador/telefones/dataset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

#include "tests/native/fixture_dir.h"

namespace {

namespace fs = std::filesystem;

// An unopened stream yields an empty range, so a missing file reads as no bytes.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // Truncating means writing no bytes leaves an empty file, which is how the lock files below are
  // made.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The file system with what the tests need to play the other programs: a
// lock file held open, and a replacement that fails.
class TestFiles : public db::FileAccess {
 public:
  std::vector<uint8_t> Read(const std::string& path) override {
    // Read throws the same message the dataset test expects for a missing file.
    if (!fs::exists(path)) throw db::Error("Não foi possível encontrar o arquivo '" + path + "'.");
    return ReadAll(path);
  }
  void Replace(const std::string& path, const std::vector<uint8_t>& image) override {
    // Every call is counted, including one that fails. Tests therefore use replaces == 0 to show
    // that no write was even tried.
    ++replaces;
    if (fail_replace) throw db::Error("disco cheio");
    // The image is written to a sibling file first and then renamed over the target. A reader
    // never sees a half-written database.
    const std::string temporary = path + ".gravando";
    WriteAll(temporary, image);
    fs::rename(temporary, path);
  }
  bool InUse(const std::string& path) override {
    // A lock file counts as held only while it exists and a test has listed it in held. A lock
    // file left on disk but not listed is free.
    return fs::exists(path) && held.count(path) > 0;
  }
  // These are the paths the test treats as held open by another program.
  std::set<std::string> held;
  bool fail_replace = false;
  int replaces = 0;
};

// A fresh folder with a copy of a fixture as talvane.mdb.
class DatasetTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing a folder.
    folder_ = fs::temp_directory_path() /
              ("talvane-dataset-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers from an earlier run under the same name are removed before the copy.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = (folder_ / "talvane.mdb").string();
    fs::copy_file(fs::path(JetFixtureDir()) / "delTestV2000.mdb", file_);
    // The copy may keep the fixture's read-only mode. Without write permission, every Post would
    // fail.
    fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);
    connection_.SetConnectionString(
        db::TelefonesConnectionString(folder_.string() + "/"));
    // The log records the state and record count as BeforeInsert sees them, then the state after
    // the insert. With cancel_after_insert_ set, AfterInsert undoes the new row.
    dataset_.BeforeInsert = [this] {
      log_.push_back("before " + std::string(db::StateName(dataset_.state())) + " " +
                     std::to_string(dataset_.RecordCount()));
    };
    dataset_.AfterInsert = [this] {
      log_.push_back("after " + std::string(db::StateName(dataset_.state())));
      if (cancel_after_insert_) dataset_.Cancel();
    };
  }
  void TearDown() override {
    fs::remove_all(folder_);
    // What a test wrote beside the folder, as a path without its separator
    // names it.
    fs::remove(folder_.string() + "talvane.mdb");
  }

  // The rows as a fresh reader finds them in the file: "a|b" each.
  std::vector<std::string> RowsOnDisk() const {
    // The file is reopened from its bytes, independent of connection_. This shows what the last
    // write really left on disk, with null values as empty fields.
    auto database = jet::Database::Open(ReadAll(file_));
    jet::Table& table = database->OpenTable(u"Table");
    std::vector<std::string> rows;
    for (const jet::Row& row : table.ReadRows()) {
      std::string line;
      for (size_t i = 0; i < row.values.size(); ++i) {
        if (i) line += '|';
        if (row.values[i]) line += Narrow(*row.values[i]);
      }
      rows.push_back(line);
    }
    return rows;
  }

  std::vector<std::string> RowsShown() const {
    std::vector<std::string> rows;
    for (int r = 0; r < dataset_.RowCount(); ++r) {
      // Only the first two columns are shown. Because RowCount includes a row being inserted, a
      // new row shows as "|".
      rows.push_back(Narrow(dataset_.Text(r, 0)) + "|" + Narrow(dataset_.Text(r, 1)));
    }
    return rows;
  }

  static std::string Narrow(const std::u16string& text) {
    // Each UTF-16 unit keeps only its low byte, which is enough for the ASCII text these tests
    // use.
    return std::string(text.begin(), text.end());
  }

  fs::path folder_;
  std::string file_;
  TestFiles files_;
  // Members are built in declaration order, and each one takes the one before it. files_ must
  // therefore come before connection_, and connection_ before dataset_.
  db::Connection connection_{files_};
  db::TableDataset dataset_{connection_, u"Table"};
  std::vector<std::string> log_;
  bool cancel_after_insert_ = false;
};

using Rows = std::vector<std::string>;

// ----------------------------------------------------- connection string

TEST(ConnectionStringTest, PiecesAndRefusals) {
  EXPECT_EQ(db::TelefonesConnectionString("C:\\Talvane\\"),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Talvane\\talvane.mdb;"
            "Persist Security Info=False");
  // A folder without its backslash names a file beside it.
  const db::ConnectionString beside =
      db::ParseConnectionString(db::TelefonesConnectionString("D:\\dados"));
  // Without a trailing backslash, the folder and the file name are joined directly.
  EXPECT_EQ(beside.data_source, "D:\\dadostalvane.mdb");
  EXPECT_EQ(beside.provider, "Microsoft.Jet.OLEDB.4.0");
  EXPECT_FALSE(beside.persist_security_info);
  const db::ConnectionString loose =
      db::ParseConnectionString(" provider = microsoft.jet.oledb.4.0 ; DATA SOURCE=x.mdb;");
  EXPECT_EQ(loose.data_source, "x.mdb");

  struct Refused { const char* text; const char* error; };
  const Refused refused[] = {
      {"Provider=SQLOLEDB;Data Source=x.mdb",
       "O provedor 'SQLOLEDB' não está registrado neste computador."},
      {"Data Source=x.mdb", "A cadeia de conexão não indica o provedor do banco de dados."},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False",
       "A cadeia de conexão não indica o arquivo do banco de dados."},
      {"", "A cadeia de conexão não indica o provedor do banco de dados."},
  };
  // Each refused string must throw db::Error with this exact text. An empty string reports the
  // missing provider.
  for (const Refused& row : refused) {
    try {
      db::ParseConnectionString(row.text);
      ADD_FAILURE() << row.text;
    } catch (const db::Error& error) {
      EXPECT_STREQ(error.what(), row.error) << row.text;
    }
  }
}

TEST(ConnectionStringTest, LockFileBesideTheDatabase) {
  // The extension is replaced by .ldb, and a name without one gets .ldb appended. A dot in a
  // folder name is not mistaken for an extension.
  EXPECT_EQ(db::LockFileOf("C:\\Talvane\\talvane.mdb"), "C:\\Talvane\\talvane.ldb");
  EXPECT_EQ(db::LockFileOf("/tmp/a.b/talvane"), "/tmp/a.b/talvane.ldb");
}

// -------------------------------------------------------------- opening

TEST_F(DatasetTest, MissingFileAndWrongFolderAreRefusedNamingTheFile) {
  // Without a separator the connection string names a file beside the folder, and the error quotes
  // that path.
  connection_.SetConnectionString(db::TelefonesConnectionString(folder_.string()));
  const std::string beside = folder_.string() + "talvane.mdb";
  try {
    dataset_.Open();
    FAIL() << "opened";
  } catch (const db::Error& error) {
    EXPECT_EQ(std::string(error.what()), "Não foi possível encontrar o arquivo '" + beside + "'.");
  }
  EXPECT_FALSE(connection_.connected());
  EXPECT_EQ(dataset_.state(), db::State::kInactive);
  EXPECT_EQ(dataset_.RowCount(), 0);
  // Not a database at all: the layer's own refusal.
  WriteAll(beside, std::vector<uint8_t>(4096, 0x20));
  EXPECT_THROW(dataset_.Open(), jet::Error);
  EXPECT_EQ(dataset_.state(), db::State::kInactive);
}

TEST_F(DatasetTest, MissingTableLeavesTheDatasetClosed) {
  db::TableDataset telefones(connection_, u"telefones");
  // Opening the file succeeds and only the table lookup fails, so the connection stays open while
  // the dataset stays closed.
  EXPECT_THROW(telefones.Open(), jet::Error);
  EXPECT_TRUE(connection_.connected()) << "the file itself was fine";
  EXPECT_FALSE(telefones.active());
}

TEST_F(DatasetTest, OpenShowsTheRowsInBrowseState) {
  dataset_.Open();
  EXPECT_EQ(dataset_.state(), db::State::kBrowse);
  // The fixture holds these two rows, in this order.
  EXPECT_EQ(RowsShown(), (Rows{"z|y", "v|u"}));
  EXPECT_EQ(dataset_.RecordCount(), 2);
  EXPECT_EQ(dataset_.current(), 0);
  EXPECT_EQ(dataset_.FindColumn(u"B"), 1);
  EXPECT_EQ(dataset_.MaxLength(0), 50) << "Text(50)";
  EXPECT_TRUE(dataset_.bof());
  EXPECT_FALSE(dataset_.eof());
  dataset_.Next();
  EXPECT_EQ(dataset_.current(), 1);
  // eof is already true on the last row. MoveBy returns how many rows it actually moved, which is
  // 0 here.
  EXPECT_TRUE(dataset_.eof());
  EXPECT_EQ(dataset_.MoveBy(5), 0) << "nothing past the last row";
  dataset_.First();
  EXPECT_EQ(dataset_.current(), 0);
  dataset_.Last();
  EXPECT_EQ(dataset_.current(), 1);
  dataset_.Prior();
  EXPECT_EQ(dataset_.current(), 0);
}

// ------------------------------------------------------------ inserting

TEST_F(DatasetTest, InsertRunsItsEventsAroundAnEmptyRowThenPostWritesTheFile) {
  dataset_.Open();
  dataset_.Next();
  // The new row goes in before the current row. BeforeInsert still sees the browse state and two
  // records.
  dataset_.Insert();
  EXPECT_EQ(log_, (Rows{"before browse 2", "after insert"}));
  EXPECT_EQ(dataset_.state(), db::State::kInsert);
  EXPECT_EQ(RowsShown(), (Rows{"z|y", "|", "v|u"})) << "before the current row";
  EXPECT_EQ(dataset_.current(), 1);
  EXPECT_TRUE(dataset_.IsInsertRow(1));
  // RecordCount counts the table's rows only, while RowCount also counts the row being inserted.
  EXPECT_EQ(dataset_.RecordCount(), 2) << "the table's rows only";
  dataset_.SetText(0, u"Ana");
  dataset_.SetText(1, u"5551234");
  EXPECT_TRUE(dataset_.modified());
  dataset_.Post();
  EXPECT_EQ(dataset_.state(), db::State::kBrowse);
  EXPECT_EQ(dataset_.RecordCount(), 3);
  EXPECT_EQ(Narrow(dataset_.Text(dataset_.current(), 0)), "Ana") << "the posted row is current";
  Rows on_disk = RowsOnDisk();
  EXPECT_EQ(on_disk.size(), 3u);
  EXPECT_NE(std::find(on_disk.begin(), on_disk.end(), "Ana|5551234"), on_disk.end());
  // Append puts the new row after the last one.
  dataset_.Append();
  EXPECT_TRUE(dataset_.IsInsertRow(3));
  EXPECT_EQ(dataset_.current(), 3);
}

TEST_F(DatasetTest, RowBeingEditedIsSavedIfChangedAndDroppedIfNotBeforeTheNextInsert) {
  dataset_.Open();
  const std::vector<uint8_t> before = ReadAll(file_);
  dataset_.Insert();
  // The untouched first new row is dropped without any write. replaces stays 0 and the file bytes
  // are unchanged.
  dataset_.Insert();  // the first new row was not typed into: dropped
  EXPECT_EQ(dataset_.RowCount(), 3);
  EXPECT_EQ(files_.replaces, 0);
  EXPECT_EQ(ReadAll(file_), before);
  dataset_.SetText(0, u"k");
  dataset_.Insert();  // this one was: saved first
  // The third BeforeInsert sees three records, so the typed row was saved before the third insert
  // started.
  EXPECT_EQ(log_, (Rows{"before browse 2", "after insert", "before browse 2", "after insert",
                        "before browse 3", "after insert"}));
  EXPECT_EQ(RowsOnDisk().size(), 3u);
  // Moving away drops an untouched row too, and the cursor returns.
  dataset_.First();
  EXPECT_EQ(dataset_.state(), db::State::kBrowse);
  EXPECT_EQ(dataset_.RowCount(), 3);
  // An edited row is saved by moving.
  dataset_.SetText(1, u"w");
  EXPECT_EQ(dataset_.state(), db::State::kEdit);
  dataset_.Next();
  EXPECT_EQ(dataset_.state(), db::State::kBrowse);
  EXPECT_EQ(RowsOnDisk()[0], "z|w");
}

TEST_F(DatasetTest, AfterInsertMayCancelTheNewRow) {
  dataset_.Open();
  dataset_.Next();
  cancel_after_insert_ = true;
  // AfterInsert cancels the row at once. The dataset returns to browse on row 1, and Append is
  // cancelled the same way.
  dataset_.Insert();
  EXPECT_EQ(dataset_.state(), db::State::kBrowse);
  EXPECT_EQ(RowsShown(), (Rows{"z|y", "v|u"}));
  EXPECT_EQ(dataset_.current(), 1) << "back on the row it was on";
  dataset_.Append();
  EXPECT_EQ(dataset_.current(), 1);
  EXPECT_EQ(files_.replaces, 0);
}

TEST_F(DatasetTest, EditPostCancelAndDelete) {
  dataset_.Open();
  dataset_.Edit();
  EXPECT_EQ(dataset_.state(), db::State::kEdit);
  dataset_.SetText(0, u"zz");
  EXPECT_EQ(Narrow(dataset_.Text(0, 0)), "zz");
  // Cancel puts back the text that was there before the edit and writes nothing.
  dataset_.Cancel();
  EXPECT_EQ(RowsShown(), (Rows{"z|y", "v|u"}));
  EXPECT_EQ(files_.replaces, 0);

  dataset_.Next();
  dataset_.SetText(0, u"vv");
  dataset_.SetText(1, u"");  // an empty text stores null
  dataset_.Post();
  EXPECT_EQ(RowsOnDisk(), (Rows{"z|y", "vv|"}));

  // Delete in insert state only drops the new row.
  dataset_.Insert();
  // This only drops the unsaved new row, so the file still has two rows.
  dataset_.Delete();
  EXPECT_EQ(dataset_.state(), db::State::kBrowse);
  EXPECT_EQ(RowsOnDisk().size(), 2u);
  dataset_.First();
  dataset_.Delete();
  EXPECT_EQ(RowsOnDisk(), (Rows{"vv|"}));
  EXPECT_EQ(RowsShown(), (Rows{"vv|"}));
  EXPECT_EQ(dataset_.current(), 0);
  // Deleting the last row leaves current at -1. A further Delete has no row and throws db::Error.
  dataset_.Delete();
  EXPECT_EQ(RowsOnDisk(), Rows{});
  EXPECT_EQ(dataset_.current(), -1);
  EXPECT_THROW(dataset_.Delete(), db::Error);
  // Editing an empty table starts a new row, events included.
  log_.clear();
  // With no rows to edit, Edit starts an insert, and both insert events run.
  dataset_.Edit();
  EXPECT_EQ(dataset_.state(), db::State::kInsert);
  EXPECT_EQ(log_, (Rows{"before browse 0", "after insert"}));
}

TEST_F(DatasetTest, RefusedRowStaysForCorrectionOrCancel) {
  dataset_.Open();
  const std::vector<uint8_t> before = ReadAll(file_);
  dataset_.Insert();
  // Fifty-one characters exceed the Text(50) column, so the layer refuses the row.
  dataset_.SetText(0, std::u16string(51, u'x'));  // the column holds 50
  EXPECT_THROW(dataset_.Post(), jet::Error);
  EXPECT_EQ(dataset_.state(), db::State::kInsert);
  EXPECT_EQ(dataset_.Text(0, 0), std::u16string(51, u'x'));
  EXPECT_EQ(ReadAll(file_), before);
  // Moving away tries to save it, fails, and stays.
  EXPECT_THROW(dataset_.Next(), jet::Error);
  EXPECT_EQ(dataset_.state(), db::State::kInsert);
  dataset_.SetText(0, u"ok");
  dataset_.Post();
  EXPECT_EQ(RowsOnDisk().size(), 3u);
}

TEST_F(DatasetTest, CloseDropsTheRowBeingInserted) {
  dataset_.Open();
  const std::vector<uint8_t> before = ReadAll(file_);
  dataset_.Insert();
  dataset_.SetText(0, u"never");
  dataset_.Close();
  connection_.Close();
  EXPECT_EQ(dataset_.state(), db::State::kInactive);
  EXPECT_EQ(ReadAll(file_), before);
}

// ---------------------------------------------------------- file safety

TEST_F(DatasetTest, FileChangedByAnotherProgramIsReloadedAndTheChangeRefused) {
  dataset_.Open();
  dataset_.Insert();
  dataset_.SetText(0, u"mine");
  // Another program adds a row meanwhile.
  {
    auto other = jet::Database::Open(ReadAll(file_));
    // The other program writes through WriteAll, bypassing files_. The dataset can only notice the
    // change from the file's contents.
    other->OpenTable(u"Table").Insert({{0, u"theirs"}});
    WriteAll(file_, other->file());
  }
  const std::vector<uint8_t> theirs = ReadAll(file_);
  try {
    dataset_.Post();
    FAIL() << "posted over the other program's change";
  } catch (const db::Error& error) {
    EXPECT_NE(std::string(error.what()).find("foi alterado por outro programa"), std::string::npos)
        << error.what();
    EXPECT_NE(std::string(error.what()).find(file_), std::string::npos) << "names the file";
  }
  // The refusal leaves the other program's file untouched. The list is reloaded with their row,
  // and RowCount 4 also includes the pending insert row.
  EXPECT_EQ(ReadAll(file_), theirs);
  EXPECT_EQ(dataset_.state(), db::State::kInsert) << "kept for correction or cancel";
  EXPECT_EQ(dataset_.RecordCount(), 3) << "the list was reloaded";
  EXPECT_EQ(dataset_.RowCount(), 4);
  EXPECT_EQ(Narrow(dataset_.Text(dataset_.current(), 0)), "mine");
  // Now that the list is the file's, the same row goes in.
  dataset_.Post();
  EXPECT_EQ(RowsOnDisk().size(), 4u);
}

TEST_F(DatasetTest, EditedRowChangedByAnotherProgramIsNotOverwritten) {
  dataset_.Open();
  // SetText on row 0 starts an edit of that row.
  dataset_.SetText(0, u"mine");
  {
    auto other = jet::Database::Open(ReadAll(file_));
    jet::Table& table = other->OpenTable(u"Table");
    // Another program changes the same row on disk.
    table.Update(table.ReadRows()[0].id, {{0, u"theirs"}});
    WriteAll(file_, other->file());
  }
  EXPECT_THROW(dataset_.Post(), db::Error);
  EXPECT_THROW(dataset_.Post(), db::Error) << "the row it was editing is not there any more";
  // Both refusals leave the other program's value on disk. After Cancel, the list shows it too.
  EXPECT_EQ(RowsOnDisk()[0], "theirs|y");
  dataset_.Cancel();
  EXPECT_EQ(RowsShown()[0], "theirs|y");
}

TEST_F(DatasetTest, HeldLockFileRefusesEveryChangeAndLeavesTheFileAlone) {
  dataset_.Open();
  const std::vector<uint8_t> before = ReadAll(file_);
  const std::string lock = (folder_ / "talvane.ldb").string();
  // An empty lock file on disk that is not in held does not block a save.
  WriteAll(lock, {});
  // A lock file nobody holds (left by a program that ended) blocks nothing.
  dataset_.SetText(0, u"a");
  dataset_.Post();
  const std::vector<uint8_t> after_first = ReadAll(file_);
  EXPECT_NE(after_first, before);

  // From here on the lock file counts as held open.
  files_.held.insert(lock);
  dataset_.Insert();
  dataset_.SetText(0, u"b");
  try {
    dataset_.Post();
    FAIL() << "posted while the database was in use";
  } catch (const db::Error& error) {
    EXPECT_NE(std::string(error.what()).find("em uso por outro programa"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(dataset_.state(), db::State::kInsert);
  dataset_.Cancel();
  // Delete is refused while the file is held, and the file keeps the first save.
  EXPECT_THROW(dataset_.Delete(), db::Error);
  EXPECT_EQ(ReadAll(file_), after_first);
  EXPECT_EQ(dataset_.RowCount(), 2);
  files_.held.clear();
  // Once the file is released, the refused Delete goes through, and two rows become one.
  dataset_.Delete();
  EXPECT_EQ(RowsOnDisk().size(), 1u);
}

// The page is asked what to do about the held file: its three answers.
TEST_F(DatasetTest, HeldLockFileAsksThePageFirst) {
  dataset_.Open();
  const std::vector<uint8_t> before = ReadAll(file_);
  const size_t rows_before = RowsOnDisk().size();
  const std::string lock = (folder_ / "talvane.ldb").string();
  WriteAll(lock, {});
  files_.held.insert(lock);
  std::vector<std::string> asked;
  struct Case {
    db::HeldAnswer answer;
    bool frees;      // the answer comes with the file let go
    const char* outcome;
  } cases[] = {
      {db::HeldAnswer::kDeclined, false, "declined"},
      {db::HeldAnswer::kRefuse, false, "in use"},
      {db::HeldAnswer::kReleased, false, "in use"},  // another holder still has it
      {db::HeldAnswer::kReleased, true, "saved"},
  };
  for (const Case& c : cases) {
    asked.clear();
    // The callback is set anew for each case and must be asked once, with the database file's
    // path. A kReleased answer still gives "in use" if the file remains held.
    connection_.WhenHeld = [&](const std::string& database_file) {
      asked.push_back(database_file);
      if (c.frees) files_.held.clear();
      return c.answer;
    };
    dataset_.Insert();
    dataset_.SetText(0, u"novo");
    std::string outcome = "saved";
    try {
      dataset_.Post();
    } catch (const db::Declined& error) {
      outcome = "declined";
      EXPECT_STREQ(error.what(), "");
    } catch (const db::Error& error) {
      outcome = std::string(error.what()).find("em uso por outro programa") != std::string::npos
                    ? "in use"
                    : error.what();
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(asked, std::vector<std::string>{file_});
    if (outcome == "saved") {
      EXPECT_EQ(dataset_.state(), db::State::kBrowse);
      EXPECT_EQ(RowsOnDisk().size(), rows_before + 1);
    } else {
      EXPECT_EQ(dataset_.state(), db::State::kInsert) << "kept for correction or cancel";
      EXPECT_EQ(ReadAll(file_), before) << c.outcome;
      dataset_.Cancel();
    }
    // The case that frees the file cleared held, so the lock is marked held again for the next
    // case.
    files_.held.insert(lock);
  }
}

TEST_F(DatasetTest, FailedWriteKeepsTheListAsTheFileHoldsIt) {
  dataset_.Open();
  const std::vector<uint8_t> before = ReadAll(file_);
  // Every Replace now throws. Post fails, the dataset goes back to the file's image, and a later
  // Delete fails the same way.
  files_.fail_replace = true;
  dataset_.Insert();
  dataset_.SetText(0, u"c");
  EXPECT_THROW(dataset_.Post(), db::Error);
  EXPECT_EQ(dataset_.state(), db::State::kInsert);
  EXPECT_EQ(dataset_.RecordCount(), 2) << "the database went back to the file's image";
  dataset_.Cancel();
  EXPECT_THROW(dataset_.Delete(), db::Error);
  EXPECT_EQ(dataset_.RowCount(), 2);
  EXPECT_EQ(RowsShown(), (Rows{"z|y", "v|u"}));
  files_.fail_replace = false;
  EXPECT_EQ(ReadAll(file_), before);
  // With writes working again, the same insert succeeds.
  dataset_.Insert();
  dataset_.SetText(0, u"c");
  dataset_.Post();
  EXPECT_EQ(RowsOnDisk().size(), 3u);
}

}  // namespace
