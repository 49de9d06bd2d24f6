// Reading Access files: every user table of every fixture read back as
// mdb-export prints it, the tables and columns the files hold, and the
// files the layer refuses (with the header fields changed in copies).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "jet/jet.h"
#include "jet/properties.h"
#include "tests/native/jet_test_util.h"

namespace {

using namespace jet_test;

// Splits the output of mdb-tables -1 into names, one per line. Empty lines are skipped, and any
// text after the last newline is dropped.
std::vector<std::string> MdbTables(const std::string& path) {
  std::vector<std::string> names;
  const std::string out = RunCommand("mdb-tables -1 '" + path + "'");
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end > start) names.push_back(out.substr(start, end - start));
  }
  return names;
}

// For each fixture, the layer's table names must equal mdbtools' once both lists are sorted. Each
// table's rows, printed by Csv, must equal mdb-export's text. Seven tables are seen in all.
TEST(JetRead, EveryTableReadsAsMdbExportPrintsIt) {
  size_t tables = 0;
  for (const char* name : kFixtureFiles) {
    SCOPED_TRACE(name);
    const std::string path = kFixtures + "/" + name;
    auto db = jet::Database::Open(ReadFixture(name));
    std::vector<std::string> ours;
    for (const auto& table : db->TableNames()) ours.push_back(Utf8(table));
    std::vector<std::string> theirs = MdbTables(path);
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);
    for (const std::string& table : theirs) {
      SCOPED_TRACE(table);
      // The name is widened byte by byte, which gives the right UTF-16 only for ASCII names.
      jet::Table& t = db->OpenTable(std::u16string(table.begin(), table.end()));
      EXPECT_EQ(Csv(t), MdbExport(path, table));
      // RowCount must agree with the number of rows ReadRows returns.
      EXPECT_EQ(t.RowCount(), t.ReadRows().size());
      ++tables;
    }
  }
  EXPECT_EQ(tables, 7u);  // Table, Table1-3, test, users, Table
}

// The Unicode fixture's table has an AutoNumber Long ID and a Text column of length 510.
// FindColumn gives a column's position, or -1 for a name the table lacks.
TEST(JetRead, ColumnsCarryTypesLengthsAndProperties) {
  auto db = jet::Database::Open(ReadFixture("testUnicodeCompV2003.mdb"));
  jet::Table& table = db->OpenTable(u"table");
  ASSERT_EQ(table.columns().size(), 2u);
  EXPECT_EQ(table.columns()[0].name, u"ID");
  EXPECT_EQ(table.columns()[0].type, jet::ColumnType::kLong);
  EXPECT_TRUE(table.columns()[0].autonumber);
  EXPECT_EQ(table.columns()[1].type, jet::ColumnType::kText);
  EXPECT_EQ(table.columns()[1].length, 510);
  EXPECT_FALSE(table.columns()[1].autonumber);
  EXPECT_EQ(table.FindColumn(u"unicode"), 1);
  EXPECT_EQ(table.FindColumn(u"nada"), -1);

  // mdb-schema prints NOT NULL for the columns whose Required property is set.
  auto users = jet::Database::Open(ReadFixture("fixedTextTestV2000.mdb"));
  for (const jet::Column& column : users->OpenTable(u"users").columns()) {
    EXPECT_TRUE(column.required) << Utf8(column.name);
  }
  // The Unicode Text column, by contrast, is not required.
  EXPECT_FALSE(table.columns()[1].required);
}

// EvaluateDefault turns a stored default into the text a new row gets. Numbers are trimmed; quoted
// strings lose their quotes, with doubled quotes made single; Yes and false become 1 and 0.
// Functions, a leading '=', operators and the empty expression give nullopt.
TEST(JetRead, DefaultValueExpressions) {
  const struct {
    std::u16string expression;
    std::optional<std::u16string> text;
  } cases[] = {
      {u"0", u"0"},           {u" -12.5 ", u"-12.5"}, {u"\"abc\"", u"abc"},
      {u"\"a\"\"b\"", u"a\"b"}, {u"\"\"", u""},        {u"Yes", u"1"},
      {u"false", u"0"},       {u"Date()", std::nullopt}, {u"=Now()", std::nullopt},
      {u"\"a\" & \"b\"", std::nullopt}, {u"1+1", std::nullopt}, {u"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jet::properties::EvaluateDefault(c.expression), c.text) << Utf8(c.expression);
  }
}

// empty.mdb holds only system tables, so the list is empty and opening a user table throws an
// Error that names it.
TEST(JetRead, MissingTableIsNamed) {
  auto db = jet::Database::Open(ReadFixture("empty.mdb"));
  EXPECT_TRUE(db->TableNames().empty());  // system tables stay hidden
  try {
    db->OpenTable(u"telefones");
    FAIL();
  } catch (const jet::Error& error) {
    EXPECT_STREQ(error.what(), "A tabela 'telefones' não existe.");
  }
}

// The header page is obfuscated from offset 0x18 with a fixed mask; a
// change to the plain bytes is an XOR with the same bits.
struct Refusal {
  const char* what;
  // The byte to change, or the new file size when xor_bits is 0.
  size_t offset;
  uint8_t xor_bits;  // 0: truncate instead
  const char* error;
};

// Each case changes one byte of a copy of empty.mdb, or cuts it short, and expects Open to throw
// the given message. The password cases change the first and the last of the 40 bytes from 0x42.
// Truncation at 4096*3+100 stops 100 bytes into the fourth page, and the last case changes a byte
// on page 2, the catalog page.
TEST(JetRead, RefusedFiles) {
  const Refusal cases[] = {
      {"Jet 3", 0x14, 0x01, "Formato de banco de dados não suportado (Jet 3)."},
      {"Access 2007", 0x14, 0x03, "Formato de banco de dados não suportado (Access 2007 ou posterior)."},
      {"encoding key", 0x3E, 0x5A, "O banco de dados está criptografado."},
      {"password", 0x42, 0x41, "O banco de dados está protegido por senha."},
      {"password, last character", 0x42 + 39, 0x01, "O banco de dados está protegido por senha."},
      {"not Jet", 0x05, 0x20, "O arquivo não é um banco de dados do Access."},
      {"truncated", 4096 * 3 + 100, 0, "O arquivo do banco de dados está danificado."},
      {"catalog page not a definition", 2 * 4096, 0x03, "O arquivo do banco de dados está danificado."},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = ReadFixture("empty.mdb");
    if (c.xor_bits) {
      file[c.offset] ^= c.xor_bits;
    } else {
      // A smaller size drops the rest of the file.
      file.resize(c.offset);
    }
    try {
      jet::Database::Open(file);
      ADD_FAILURE() << "opened";
    } catch (const jet::Error& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

}  // namespace
