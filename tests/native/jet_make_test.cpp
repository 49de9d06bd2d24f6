// The telephone database made from Access' blank files: mdbtools lists the
// table, prints its schema and its rows as written; the checker passes; the
// layer reads and changes it like any other file.
#include <gtest/gtest.h>

#include "jet/check.h"
#include "jet/jet.h"
#include "jet/make_table.h"
#include "tests/native/jet_checker.h"
#include "tests/native/jet_test_util.h"

namespace {

using namespace jet_test;
using Rows = std::vector<std::pair<std::u16string, std::u16string>>;

// Cuts mdb-schema's output down to the text from "CREATE TABLE" through the first ");" after it.
// When no statement is found, the whole output is returned, so a failed comparison shows
// everything the tool printed.
std::string Schema(const std::string& path) {
  // The table's statement only: mdb-schema's comments name the tool.
  const std::string out = RunCommand("mdb-schema '" + path + "' access");
  const size_t start = out.find("CREATE TABLE");
  // The +2 keeps the closing ");" in the result.
  return start == std::string::npos ? out : out.substr(start, out.find(");", start) + 2 - start);
}

// Each case builds the telephone table from a blank file and a list of rows. It then checks what
// mdbtools prints (table list, statement, CSV, count), runs both checkers, and reads the rows back
// through the layer in the order they were given.
TEST(JetMake, MdbtoolsReadsTheMadeTable) {
  // Fifteen numbered contacts, the largest case. Its CSV is not spelled out; it is compared only
  // with the layer's own reading.
  Rows fifteen;
  for (int i = 1; i <= 15; ++i) {
    fifteen.emplace_back(U16("Contato " + std::to_string(i)), U16("(11) 5555-" + std::to_string(1000 + i)));
  }
  // A null csv skips the fixed-text comparison. The second case covers a non-ASCII name, inner
  // quotes doubled by mdb-export, an empty Telefone printed as nothing, and an empty Nome.
  const struct {
    const char* blank;
    Rows rows;
    const char* csv;
  } cases[] = {
      {"empty.mdb", {}, "Nome,Telefone\n"},
      {"empty.mdb",
       {{u"José da Conceição", u"(11) 3333-4444"}, {u"Ana \"Aninha\"", u""}, {u"", u"0800"}},
       "Nome,Telefone\n\"José da Conceição\",\"(11) 3333-4444\"\n\"Ana \"\"Aninha\"\"\",\n"
       ",\"0800\"\n"},
      {"empty2003.mdb", {{u"Zé", u"9"}}, "Nome,Telefone\n\"Zé\",\"9\"\n"},
      {"empty.mdb", fifteen, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blank + std::string(" ") + std::to_string(c.rows.size()));
    // The made bytes go to a temporary file because mdbtools reads from a path, while the layer
    // reads the bytes directly.
    const Bytes made = jet::MakeTelefonesDatabase(ReadFixture(c.blank), c.rows);
    TempFile file(made);
    EXPECT_EQ(RunCommand("mdb-tables -1 '" + file.path() + "'"), "telefones\n");
    EXPECT_EQ(Schema(file.path()),
              "CREATE TABLE [telefones]\n (\n\t[Nome]\t\t\tText (50), \n\t[Telefone]\t\t\tText (20)\n);");
    const std::string exported = MdbExport(file.path(), "telefones");
    if (c.csv) EXPECT_EQ(exported, c.csv);
    // mdb-count prints the number and a newline; the expected number is the count of rows passed
    // in.
    EXPECT_EQ(RunCommand("mdb-count '" + file.path() + "' telefones"), std::to_string(c.rows.size()) + "\n");
    EXPECT_EQ(Problems(made), "");
    EXPECT_EQ(IndependentProblems(made), "");
    auto db = jet::Database::Open(made);
    // Opened as "Telefones" although mdbtools lists "telefones", so the lookup here accepts a name
    // that differs in case.
    jet::Table& table = db->OpenTable(u"Telefones");
    EXPECT_EQ(Csv(table), exported);
    // ASSERT ends the case before the loop indexes rows that are not there.
    ASSERT_EQ(table.ReadRows().size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(table.ReadRows()[i].values[0], jet::Value(c.rows[i].first));
      EXPECT_EQ(table.ReadRows()[i].values[1], jet::Value(c.rows[i].second));
    }
  }
}

// Inserts a row for b, rewrites a's Telefone and deletes b's row again, so only a's row is left
// with its new number. Both checkers must find nothing.
TEST(JetMake, MadeTableTakesChanges) {
  auto db = jet::Database::Open(jet::MakeTelefonesDatabase(ReadFixture("empty.mdb"), {{u"a", u"1"}}));
  jet::Table& table = db->OpenTable(u"telefones");
  const jet::RowId b = table.Insert({{0, u"b"}, {1, u"2"}});
  // Row 0 is a's row, the only one stored by MakeTelefonesDatabase.
  table.Update(table.ReadRows()[0].id, {{1, u"(21) 2222-2222"}});
  table.Delete(b);
  TempFile file(db->file());
  EXPECT_EQ(MdbExport(file.path(), "telefones"), "Nome,Telefone\n\"a\",\"(21) 2222-2222\"\n");
  EXPECT_EQ(Problems(db->file()), "");
  EXPECT_EQ(IndependentProblems(db->file()), "");
}

// A text one character over its column's length (51 for Nome's 50, 21 for Telefone's 20) is
// refused. So is a second table in a file that already holds one, and a blank file with the byte
// at 0x14 cleared, the byte the read tests tie to the Jet 3 refusal.
TEST(JetMake, Refusals) {
  try {
    jet::MakeTelefonesDatabase(ReadFixture("empty.mdb"), {{U16(std::string(51, 'n')), u"1"}});
    ADD_FAILURE() << "accepted";
  } catch (const jet::Error& error) {
    EXPECT_STREQ(error.what(), "O texto do campo 'Nome' passa de 50 caracteres.");
  }
  try {
    jet::MakeTelefonesDatabase(ReadFixture("empty.mdb"), {{u"n", U16(std::string(21, '9'))}});
    ADD_FAILURE() << "accepted";
  } catch (const jet::Error& error) {
    EXPECT_STREQ(error.what(), "O texto do campo 'Telefone' passa de 20 caracteres.");
  }
  // Made once with no rows, the file already holds 'telefones'.
  const Bytes once = jet::MakeTelefonesDatabase(ReadFixture("empty.mdb"), {});
  try {
    jet::MakeTelefonesDatabase(once, {});
    ADD_FAILURE() << "accepted";
  } catch (const jet::Error& error) {
    EXPECT_STREQ(error.what(), "A tabela 'telefones' já existe.");
  }
  Bytes jet3 = ReadFixture("empty.mdb");
  jet3[0x14] = 0;
  EXPECT_THROW(jet::MakeTelefonesDatabase(jet3, {}), jet::Error);
}

}  // namespace
