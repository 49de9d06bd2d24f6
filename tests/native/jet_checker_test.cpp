// The file checker against files Access wrote (no problem in any) and
// against small corruptions of a copy of one (each found, and named).
#include "tests/native/jet_checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jet/index.h"
#include "tests/native/jet_test_util.h"

namespace {

using jet_test::Bytes;
using jet_test::kFixtureFiles;
using jet_test::kFixtures;
using jet_test::ReadFixture;

// Every page of these Jet 4 files is 4096 bytes, so page n starts at byte n * kPage, which is what
// At computes.
constexpr size_t kPage = 4096;

// The tables of a file as mdbtools lists them (system tables included).
std::set<std::string> MdbToolsTables(const std::string& file) {
  // Runs mdbtools' mdb-tables with system tables included (-S) and one table name per line (-1);
  // the fixture path is wrapped in single quotes for the shell.
  const std::string command = "mdb-tables -S -1 '" + kFixtures + "/" + file + "'";
  // pclose runs when the pointer leaves scope; if popen fails the pointer is null, the loop reads
  // nothing, and the empty set then fails the comparison in the test.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::set<std::string> tables;
  char line[512];
  // Each fgets reads one line of at most 511 characters plus the terminator; a longer name would
  // arrive in two reads and be inserted as two names.
  while (pipe && std::fgets(line, sizeof line, pipe.get())) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    // Trailing newlines and spaces are stripped first, and blank lines are skipped so they add no
    // empty name to the set.
    if (!name.empty()) tables.insert(name);
  }
  return tables;
}

// Each fixture must give no problem, list exactly the tables mdbtools lists, and have at least
// eight indexes compared; the unchecked notes of all fixtures are summed and tested once at the
// end.
TEST(JetChecker, AccessWrittenFilesHaveNoProblem) {
  size_t unchecked = 0;
  for (const char* name : kFixtureFiles) {
    SCOPED_TRACE(name);
    const auto report = jet_checker::CheckJetFileInDetail(ReadFixture(name));
    // Each problem becomes its own failure, so the output names it rather than only a nonzero
    // count.
    for (const auto& problem : report.problems) ADD_FAILURE() << problem;
    unchecked += report.unchecked.size();
    // Every table was reached through MSysObjects, and the indexes were
    // compared: a blank database alone has eight on its system tables.
    EXPECT_EQ(std::set<std::string>(report.tables.begin(), report.tables.end()),
              MdbToolsTables(name));
    EXPECT_GE(report.indexes_checked, 8u);
  }
  // Two indexes are beyond the key encoding: a Date/Time column and a text
  // column with Cyrillic and CJK rows. Every other index is checked.
  EXPECT_EQ(unchecked, 2u);
}

// The one note left unchecked here is the index refused for a Cyrillic character: the key
// encoder's error text, prefixed by the index number, its name and its table.
TEST(JetChecker, SaysWhatItLeavesUnchecked) {
  const auto report = jet_checker::CheckJetFileInDetail(ReadFixture("testUnicodeCompV2003.mdb"));
  ASSERT_EQ(report.unchecked.size(), 1u);
  EXPECT_EQ(report.unchecked[0],
            "index 1 (Unicode) of table Table: Índice não suportado: caractere U+041C no texto "
            "de uma chave.");
}

// Little-endian 16-bit read, as Jet stores its numbers: bytes 0x34 0x12 give 0x1234.
uint16_t Get16(const Bytes& file, size_t at) {
  return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

// Little-endian write, the inverse of Get16: 0x1234 is stored as 0x34 then 0x12.
void Put16(Bytes& file, size_t at, uint16_t value) {
  file[at] = static_cast<uint8_t>(value);
  file[at + 1] = static_cast<uint8_t>(value >> 8);
}

// File offset of a byte within a page: At(55, 12) is 55 * 4096 + 12 = 225292.
size_t At(size_t page, size_t offset) { return page * kPage + offset; }

// Where a row of a data page starts in the file.
size_t RowStart(const Bytes& file, size_t page, size_t row) {
  // The offset table starts at byte 14 of a data page, two bytes per row; the low 13 bits give the
  // row's start within the page and the high bits carry flags (0x8000 deleted, as the cases below
  // set), so they are masked off.
  return At(page, Get16(file, At(page, 14 + 2 * row)) & 0x1FFF);
}

// testUnicodeCompV2003.mdb: table "Table" (ID AutoNumber, Unicode text),
// definition on page 53, usage maps in rows 0 (owned) and 1 (free space) of
// page 54, its 8 rows on data page 55 (IDs 1-8 in rows 0-7), the ID index's
// leaf page 56 (9-byte entries from offset 480). The global usage map is row
// 0 of page 1; the file has 72 pages.
constexpr size_t kDefPage = 53, kMapPage = 54, kDataPage = 55, kLeafPage = 56;
// Entry i's row number is the byte at kEntries + i * kEntrySize + 8, the last byte of each 9-byte
// entry, as the layout assertions check.
constexpr size_t kEntries = 480, kEntrySize = 9;

// The map's bitmap starts 5 bytes into the map row, page p at byte p / 8, bit p % 8: page 55 is
// bit 7 of byte 11 of the row.
void ClearBit(Bytes& file, size_t map_row_start, size_t page) {
  file[map_row_start + 5 + page / 8] &= static_cast<uint8_t>(~(1u << (page % 8)));
}

// Same addressing as ClearBit, setting the page's bit instead of clearing it.
void SetBit(Bytes& file, size_t map_row_start, size_t page) {
  file[map_row_start + 5 + page / 8] |= static_cast<uint8_t>(1u << (page % 8));
}

// Reads the leaf's entries with the layer, lets the case change them and writes back the page the
// layer rebuilds, so the page's own fields stay consistent with its entries and only the fault in
// the entries remains to be found.
void RewriteLeaf(Bytes& file, const std::function<void(std::vector<jet::index::Entry>&)>& change) {
  // The span views the file's own bytes; the rebuild reads them before the copy below overwrites
  // them.
  const std::span<const uint8_t> page(file.data() + At(kLeafPage, 0), kPage);
  auto entries = jet::index::ReadLeafPage(page);
  change(entries);
  const auto rebuilt = jet::index::BuildLeafPage(page, entries);
  // A rebuild that does not fit one page returns no value; the case then stops here without
  // writing anything.
  ASSERT_TRUE(rebuilt.has_value());
  std::copy(rebuilt->begin(), rebuilt->end(),
            file.begin() + static_cast<ptrdiff_t>(At(kLeafPage, 0)));
}

// Each case corrupts a fresh copy of one fixture in one way and expects a problem containing its
// fragment; the untouched copy is asserted clean first, so any problem found comes from the
// corruption.
TEST(JetChecker, FindsEachCorruption) {
  const Bytes original = ReadFixture("testUnicodeCompV2003.mdb");
  // 72 pages of 4096 bytes is 294912; the file-size case adds 100 bytes to it, giving the 295012
  // in its message.
  ASSERT_EQ(original.size(), 72 * kPage);
  ASSERT_TRUE(jet_checker::CheckJetFile(original).empty());
  // The layout the cases rely on.
  ASSERT_EQ(original[At(kDefPage, 0)], 0x02);
  ASSERT_EQ(original[At(kDefPage, 16)], 8);  // rows
  ASSERT_EQ(original[At(kDefPage, 20)], 8);  // last AutoNumber
  ASSERT_EQ(Get16(original, At(kDataPage, 12)), 8);
  ASSERT_EQ(original[At(kLeafPage, 0)], 0x04);
  ASSERT_EQ(original[At(kLeafPage, kEntries + 8)], 0);  // entry 0: row 0
  ASSERT_EQ(original[At(kLeafPage, kEntries + kEntrySize + 8)], 1);

  // Expected is matched as a substring, so a case may give only the part of a longer message it
  // cares about.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> corrupt;
    const char* expected;  // part of one problem's text
  };
  // The numbers in the messages follow from the edits: incrementing the low byte of the data
  // page's free-space field (byte 2) turns the stated 3589 free bytes into 3590; setting 0x20 on
  // the high byte of row 0's offset entry yields flag 0x2000; writing 0x0FFF as a variable column
  // offset gives 4095.
  const Case cases[] = {
      {"row count one too high", [](Bytes& f) { f[At(kDefPage, 16)] = 9; },
       "Table Table states 9 rows; its data pages hold 8 live rows."},
      {"row count one too low", [](Bytes& f) { f[At(kDefPage, 16)] = 7; },
       "Table Table states 7 rows; its data pages hold 8 live rows."},
      {"data page dropped from the owned-pages map",
       [](Bytes& f) { ClearBit(f, RowStart(f, kMapPage, 0), kDataPage); },
       "Data page 55 belongs to table Table, but the table's owned-pages map does not list it."},
      {"owned-pages map lists the index page",
       [](Bytes& f) { SetBit(f, RowStart(f, kMapPage, 0), kLeafPage); },
       "The owned-pages map of table Table lists page 56, which is no data page of that table."},
      {"free-space map lists a page the table does not own",
       [](Bytes& f) { SetBit(f, RowStart(f, kMapPage, 1), 27); },
       "The free-space map of table Table lists page 27, which the table does not own."},
      {"free-space field one too high", [](Bytes& f) { ++f[At(kDataPage, 2)]; },
       "Data page 55 (a data page of table Table) states 3590 free bytes; its rows leave 3589."},
      {"rows out of order",
       [](Bytes& f) {
         // Swaps the offset-table entries of rows 0 and 1 so the offsets are no longer in
         // descending order.
         const uint16_t first = Get16(f, At(kDataPage, 16)), second = Get16(f, At(kDataPage, 18));
         Put16(f, At(kDataPage, 16), second);
         Put16(f, At(kDataPage, 18), first);
       },
       "row 2 starts at 4042, outside the space"},
      {"unknown row flag", [](Bytes& f) { f[At(kDataPage, 15)] |= 0x20; },
       "Data page 55 (a data page of table Table) row 0 has the unknown flag 0x2000"},
      {"variable column offset outside the row",
       [](Bytes& f) { Put16(f, RowStart(f, kDataPage, 0) + 26, 0x0FFF); },
       "Page 55 row 0 of table Table: variable column offset 0 (4095) is out of order or "
       "outside the row."},
      {"more columns than the table has", [](Bytes& f) { Put16(f, RowStart(f, kDataPage, 2), 3); },
       "Page 55 row 2 of table Table: holds 3 columns; the table has at most 2."},
      {"index entries' rows swapped",
       [](Bytes& f) { std::swap(f[At(kLeafPage, kEntries + 8)], f[At(kLeafPage, kEntries + 17)]); },
       "The leaf page 56 of index 0 (ID) of table Table holds an entry (key 7f80000001 at page "
       "55 row 1) whose key is not its row's (7f80000002)."},
      {"index entry removed",
       [](Bytes& f) { RewriteLeaf(f, [](auto& entries) { entries.pop_back(); }); },
       "The leaf page 56 of index 0 (ID) of table Table lacks the entry of page 55 row 7 (key "
       "7f80000008 at page 55 row 7)."},
      {"index entry for a deleted row",
       [](Bytes& f) {
         f[At(kDataPage, 14 + 2 * 7 + 1)] |= 0x80;  // row 7 deleted, counted out
         // Lowering the row count to 7 keeps the count check quiet, so the remaining fault is the
         // index entry pointing at the deleted row.
         f[At(kDefPage, 16)] = 7;
       },
       "The leaf page 56 of index 0 (ID) of table Table holds an entry (key 7f80000008 at page "
       "55 row 7) for no live row of the table."},
      {"unique index holds a key twice",
       [](Bytes& f) { RewriteLeaf(f, [](auto& entries) { entries[1].key = entries[0].key; }); },
       "of table Table is unique but holds key 7f80000001 twice"},
      {"AutoNumber counter lowered", [](Bytes& f) { f[At(kDefPage, 20)] = 7; },
       "Table Table hands out AutoNumbers after 7, but page 55 row 7 holds ID 8."},
      {"deleted flag set, row count kept",
       [](Bytes& f) { f[At(kDataPage, 14 + 2 * 3 + 1)] |= 0x80; },
       "Table Table states 8 rows; its data pages hold 7 live rows."},
      {"page used but free in the global usage map",
       [](Bytes& f) { SetBit(f, RowStart(f, 1, 0), kDataPage); },
       "Page 55 is free in the global usage map but used as a data page of table Table."},
      {"page used by nothing",
       [](Bytes& f) {
         f.resize(f.size() + kPage, 0);  // page 72, free only by lying past the file
         // A set bit in the global map means free, so clearing page 72's bit marks a zeroed page
         // (type 0) as in use while nothing uses it.
         ClearBit(f, RowStart(f, 1, 0), 72);
       },
       "Page 72 (type 0) is used by nothing, yet not free in the global usage map."},
      {"unknown page type", [](Bytes& f) { f[At(63, 0)] = 0x09; },
       "Page 63 has the unknown type 9."},
      {"table definition chained to a data page", [](Bytes& f) { f[At(kDefPage, 4)] = kDataPage; },
       "Page 55, part of the definition of table Table, is no table definition page."},
      {"index leaf page names another table", [](Bytes& f) { f[At(kLeafPage, 4)] = kDefPage + 1; },
       "The leaf page 56 of index 0 (ID) of table Table names table definition page 54."},
      {"long value on a page that is no LVAL page",
       [](Bytes& f) { f[At(28, 4)] = 0; },  // long values of MSysAccessStorage
       "Page 27 row 39 column Lv of table MSysAccessStorage: its long value is on page 28, "
       "which is no LVAL page."},
      {"overflow row visible to scans",  // page 27 row 38 overflows to page 71 row 0
       [](Bytes& f) { f[At(71, 15)] &= 0x7F; },
       "Page 27 row 38 of table MSysAccessStorage overflows to page 71 row 0, which is not a row "
       "hidden from scans"},
      {"two columns with one number",
       [](Bytes& f) { Put16(f, At(kDefPage, 87 + 25 + 5), Get16(f, At(kDefPage, 87 + 5))); },
       "The definition of table Table gives column"},
      {"file size off the page size", [](Bytes& f) { f.resize(f.size() + 100, 0); },
       "The file size 295012 is not a multiple of the 4096-byte page."},
      {"not Jet 4", [](Bytes& f) { f[0x14] = 0x02; }, "The header's version byte is 2"},
  };
  // Every case starts from its own copy; asserting that the copy changed guards against an edit
  // writing the byte already there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = original;
    c.corrupt(file);
    ASSERT_NE(file, original);
    const auto problems = jet_checker::CheckJetFile(file);
    const bool found = std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
      return p.find(c.expected) != std::string::npos;
    });
    // All problems are joined into the failure message, so a missed fragment shows what the
    // checker did report.
    std::string all;
    for (const auto& p : problems) all += "\n  " + p;
    EXPECT_TRUE(found) << "expected: " << c.expected << "\nfound:" << all;
  }
}

// Usage maps too large for their row refer to usage map pages instead; no
// fixture has one, so Table's owned-pages map is turned into one.
TEST(JetChecker, ReadsReferenceUsageMaps) {
  Bytes file = ReadFixture("testUnicodeCompV2003.mdb");
  const size_t map_page = file.size() / kPage;  // 72, appended
  file.resize(file.size() + kPage, 0);
  // The appended page gets type 0x05, the usage map page type; the wrong-type check below sets it
  // to 0x01 and expects a refusal.
  file[At(map_page, 0)] = 0x05;
  file[At(map_page, 1)] = 0x01;
  // The map page's bitmap starts at byte 4, and only the bit of page 55, Table's data page, is
  // set.
  const size_t bits = At(map_page, 4);
  file[bits + kDataPage / 8] |= 1u << (kDataPage % 8);
  // The first 69 bytes of the owned-pages map row are zeroed, then type 0x01 (reference map) and
  // the number of its map page are written.
  const size_t row = RowStart(file, kMapPage, 0);
  std::fill(file.begin() + static_cast<ptrdiff_t>(row),
            file.begin() + static_cast<ptrdiff_t>(row) + 69, 0);
  file[row] = 0x01;                                // reference map
  file[row + 1] = static_cast<uint8_t>(map_page);  // its first map page
  ClearBit(file, RowStart(file, 1, 0), map_page);  // in use
  // With the map page in use and listing page 55, the file must check clean: the reference map is
  // read to the same owned pages as the inline one was.
  EXPECT_EQ(jet_checker::CheckJetFile(file), std::vector<std::string>());

  // Zeroing the bitmap byte holding page 55 (byte 55 / 8 = 6) must give the same fault an inline
  // map missing that page gives.
  Bytes dropped = file;
  dropped[bits + kDataPage / 8] = 0;
  const auto problems = jet_checker::CheckJetFile(dropped);
  EXPECT_NE(std::find(problems.begin(), problems.end(),
                      "Data page 55 belongs to table Table, but the table's owned-pages map does "
                      "not list it."),
            problems.end());

  // A referenced page without the usage map type must be refused, naming page 72.
  Bytes wrong_type = file;
  wrong_type[At(map_page, 0)] = 0x01;
  const auto wrong = jet_checker::CheckJetFile(wrong_type);
  EXPECT_NE(std::find(wrong.begin(), wrong.end(),
                      "The owned-pages map of table Table refers to page 72, which is no usage map "
                      "page."),
            wrong.end());
}

}  // namespace
