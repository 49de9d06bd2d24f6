// Changing Access files: inserts, updates and deletes read back by mdbtools
// exactly as the layer reads them, the consistency checker on every result,
// and refusals that leave the file byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "jet/check.h"
#include "jet/file.h"
#include "jet/index.h"
#include "jet/jet.h"
#include "jet/make_table.h"
#include "tests/native/jet_checker.h"
#include "tests/native/jet_test_util.h"

namespace {

using namespace jet_test;
using Fields = std::vector<std::pair<std::u16string, jet::Value>>;

// Turns column names into positions for Insert and Update. An unknown name fails the test but is
// still passed on, with -1.
std::vector<std::pair<int, jet::Value>> ByName(jet::Table& table, const Fields& fields) {
  std::vector<std::pair<int, jet::Value>> out;
  for (const auto& [name, value] : fields) {
    const int column = table.FindColumn(name);
    EXPECT_GE(column, 0) << Utf8(name);
    out.emplace_back(column, value);
  }
  return out;
}

// The file as mdbtools reads it matches what the layer reads, its row count
// too, and the checker finds nothing.
// mdbtools does not follow a moved row's pointer but reads its bytes where
// they lie, so with moved rows only the lines compare, not their order.
std::string SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // The first line, the CSV header, stays in place; only the data lines after it are sorted.
  std::sort(lines.begin() + 1, lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Reopens the current bytes instead of reusing db's open table, so the comparison uses what a
// fresh reader finds in the file. With moved set, rows are compared as sorted lines.
void ExpectReadBackAlike(jet::Database& db, const std::string& table, bool moved = false) {
  TempFile file(db.file());
  auto reopened = jet::Database::Open(db.file());
  jet::Table& t = reopened->OpenTable(U16(table));
  if (moved) {
    EXPECT_EQ(SortedLines(Csv(t)), SortedLines(MdbExport(file.path(), table)));

  } else {
    EXPECT_EQ(Csv(t), MdbExport(file.path(), table));
  }
  // mdb-count's number must equal RowCount, and RowCount must equal the rows read. This ties the
  // count stored in the definition to the rows actually present.
  EXPECT_EQ(RunCommand("mdb-count '" + file.path() + "' '" + table + "'"),
            std::to_string(t.RowCount()) + "\n");
  EXPECT_EQ(t.RowCount(), t.ReadRows().size());
  EXPECT_EQ(Problems(db.file()), "");
  EXPECT_EQ(IndependentProblems(db.file()), "");
}

// The layer's checker must find nothing in any unchanged fixture, the baseline the damage cases
// rely on.
TEST(JetCheck, FixturesAreConsistent) {
  for (const char* name : kFixtureFiles) {
    EXPECT_EQ(Problems(ReadFixture(name)), "") << name;
  }
}

// Damage the checker must see, each made to a copy of a table with rows
// and an index (indexCursorTestV2000's `test`, table definition page 25).
struct Damage {
  const char* what;
  // Damages the image, given the table definition as read from the undamaged copy.
  std::function<void(Bytes&, const jet::file::TableDef&)> damage;
  const char* problem;  // part of the text reported
};

// Five rows with ids 1 to 5 are added first, so the table has a data page and index entries to
// damage. Each case damages a fresh copy of that image and expects part of the checker's message.
TEST(JetCheck, FindsDamage) {
  auto db = jet::Database::Open(ReadFixture("indexCursorTestV2000.mdb"));
  jet::Table& test = db->OpenTable(u"test");
  for (int i = 1; i <= 5; ++i) test.Insert({{0, U16(std::to_string(i))}, {1, u"v"}});
  const Bytes good = db->file();
  ASSERT_EQ(Problems(good), "");
  using jet::file::TableDef;
  // The page of the first stored row is taken as the table's data page.
  auto data_page = [](const Bytes& image, const TableDef& def) {
    return jet::file::ReadStoredRows(image, def).front().id.page;
  };
  // Reads the first real index's root page as a leaf, edits its entries and writes the rebuilt
  // page back in place. ASSERT_TRUE ends the lambda if the entries cannot be rebuilt.
  auto rewrite_index = [](Bytes& image, const TableDef& def,
                          const std::function<void(std::vector<jet::index::Entry>&)>& change) {
    const uint32_t root = def.real_indexes[0].root;
    const std::span<const uint8_t> page(image.data() + root * 4096, 4096);
    std::vector<jet::index::Entry> entries = jet::index::ReadLeafPage(page);
    change(entries);
    const auto rebuilt = jet::index::BuildLeafPage(page, entries);
    ASSERT_TRUE(rebuilt);
    std::copy(rebuilt->begin(), rebuilt->end(), image.begin() + root * 4096);
  };
  // Byte 16 of the definition page holds the row count: the stored 5 becomes 6, while 5 rows
  // remain.
  const Damage cases[] = {
      {"row count", [](Bytes& image, const TableDef& def) { image[def.page * 4096 + 16] += 1; },
       "a definição conta 6 linhas, há 5."},
      {"page left out of the table's map",
       [&](Bytes& image, const TableDef& def) {
         // Clears the data page's bit in the table's own usage map, so a page holding rows is no
         // longer listed as the table's.
         jet::file::SetUsageMapPage(image, def.owned, data_page(image, def), false);
       },
       "não está no mapa da tabela."},
      {"free space field",
       [&](Bytes& image, const TableDef& def) { image[data_page(image, def) * 4096 + 2] ^= 0x01; },
       "espaço livre da página"},
      {"page free in the database's map",
       [&](Bytes& image, const TableDef& def) {
         // {1, 0} is the database's map of free pages, the same map read in the test of pages past
         // 511. Marking the data page free there contradicts its use.
         jet::file::SetUsageMapPage(image, {1, 0}, data_page(image, def), true);
       },
       "livre no mapa do banco de dados."},
      {"index entry missing",
       [&](Bytes& image, const TableDef& def) {
         // Dropping the last leaf entry leaves 4 entries for 5 rows.
         rewrite_index(image, def, [](auto& entries) { entries.pop_back(); });
       },
       "4 entradas para 5 linhas."},
      {"index entry pointing at another row",
       [&](Bytes& image, const TableDef& def) {
         // Swapping the row pointers of the first two entries makes each point at a row with a
         // different key.
         rewrite_index(image, def, [](auto& entries) { std::swap(entries[0].data_row, entries[1].data_row); });
       },
       "não é a da linha."},
      {"key changed behind the index's back",
       [&](Bytes& image, const TableDef& def) {
         const jet::RowId id = jet::file::ReadStoredRows(image, def).front().id;
         // The slot table gives where the row starts within its page; the index entry is left as
         // it was.
         const size_t start = jet::file::ReadSlots({image.data() + id.page * 4096, 4096})[id.row].start;
         image[id.page * 4096 + start + 2] += 40;  // the Long id, first fixed field
       },
       "não é a da linha."},
      {"bytes left behind by a moved row",
       [&](Bytes& image, const TableDef& def) {
         // The slot table starts at offset 14, two bytes per row. Lowering the count to match
         // leaves an unreferenced move target as the only problem.
         const jet::RowId id = jet::file::ReadStoredRows(image, def).back().id;
         image[id.page * 4096 + 14 + 2 * id.row + 1] |= 0x80;  // hidden, as a move's target
         image[def.page * 4096 + 16] -= 1;
       },
       "só pelo bit 0x8000 e nada aponta para ela."},
      {"entry for a deleted row",
       [&](Bytes& image, const TableDef& def) {
         const jet::RowId id = jet::file::ReadStoredRows(image, def).back().id;
         // 0xC0 sets both high bits of the row's slot, marking it deleted. With the count lowered,
         // only the index entry still pointing at the row is wrong.
         image[id.page * 4096 + 14 + 2 * id.row + 1] |= 0xC0;
         image[def.page * 4096 + 16] -= 1;
       },
       "não aponta para uma linha."},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = good;
    c.damage(image, jet::file::ReadTableDef(image, 25));
    EXPECT_NE(Problems(image).find(c.problem), std::string::npos) << Problems(image);
  }
  // The AutoNumber counter below a stored number.
  Bytes counter = ReadFixture("testUnicodeCompV2003.mdb");
  // Byte 20 of the table's definition page, page 53, holds the AutoNumber counter. 7 is below the
  // stored id 8, and the checker must report this and nothing else.
  counter[53 * 4096 + 20] = 7;
  EXPECT_EQ(Problems(counter), "Tabela 'Table': o contador de numeração automática (7) não passa do número 8.\n");
}

// A change applied to the n-th row (storage order) of a table; n < 0
// inserts.
struct Change {
  int row;
  bool remove;
  // Fields by column name; std::nullopt stores a null.
  Fields fields;
};

struct Script {
  const char* file;
  const char* table;
  // Applied in order; each change sees the rows as the previous one left them.
  std::vector<Change> changes;
  const char* expected_csv;  // checked against mdb-export too
};

// After every change the file is reread by the layer and mdbtools and checked. The final rows must
// match expected_csv where one is given.
TEST(JetWrite, ChangesReadBackByMdbtools) {
  const Script scripts[] = {
      {"delTestV2000.mdb", "Table",
       {{-1, false, {{u"a", u"novo"}, {u"b", u"linha"}}},
        {0, false, {{u"a", u"z, bem mais longo que antes"}}},
        {1, true, {}},
        {-1, false, {{u"b", u"só b"}}},
        {0, false, {{u"b", std::nullopt}}}},
       "a,b\n\"z, bem mais longo que antes\",\n\"novo\",\"linha\"\n,\"só b\"\n"},
      {"indexTestV2000.mdb", "Table1",
       {{-1, false, {{u"id", u"7"}, {u"data", u"sete"}, {u"otherfk1", u"1"}}},
        {1, false, {{u"data", u"um"}}},
        {2, true, {}},
        {-1, false, {{u"id", u"-5"}}},
        {0, false, {{u"id", u"100"}}}},
       "id,otherfk1,otherfk2,data,otherfk3\n100,0,10,\"baz0\",0\n1,1,11,\"um\",0\n"
       "3,2,13,\"baz13\",0\n7,1,0,\"sete\",0\n-5,0,0,,0\n"},  // defaults "0"
      {"indexCursorTestV2000.mdb", "test",
       {{-1, false, {{u"id", u"5"}, {u"value", u"cinco"}}},
        {-1, false, {{u"id", u"3"}, {u"value", u"três"}}},
        {-1, false, {{u"id", u"5"}, {u"value", u"outro cinco"}}},
        {1, false, {{u"id", u"4"}}},
        {0, true, {}}},
       "id,value\n4,\"três\"\n5,\"outro cinco\"\n"},
      {"testUnicodeCompV2003.mdb", "Table",
       {{-1, false, {{u"Unicode", u"Conceição Ação"}}},
        {-1, false, {{u"Unicode", u"abc"}}},
        {8, false, {{u"Unicode", u"Joaquim"}}},
        {1, true, {}},
        {-1, false, {{u"Unicode", std::nullopt}}}},
       nullptr},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.file);
    auto db = jet::Database::Open(ReadFixture(script.file));
    jet::Table& table = db->OpenTable(U16(script.table));
    for (const Change& change : script.changes) {
      if (change.row < 0) {
        table.Insert(ByName(table, change.fields));
      } else {
        const auto rows = table.ReadRows();
        ASSERT_LT(static_cast<size_t>(change.row), rows.size());
        const jet::RowId id = rows[static_cast<size_t>(change.row)].id;
        if (change.remove) {
          table.Delete(id);
        } else {
          // Update returns the row's id, which must not change even when the row grows.
          EXPECT_EQ(table.Update(id, ByName(table, change.fields)), id);
        }
      }
      ExpectReadBackAlike(*db, script.table);
    }
    if (script.expected_csv) EXPECT_EQ(Csv(table), script.expected_csv);
  }
}

// The fixture's ids end at 8. 'nove' gets 9, and once it is deleted, 'dez' gets 10: the counter
// comes from the stored definition, not from the largest id left.
TEST(JetWrite, AutoNumberCountsOnFromTheStoredCounter) {
  auto db = jet::Database::Open(ReadFixture("testUnicodeCompV2003.mdb"));
  jet::Table& table = db->OpenTable(u"Table");
  table.Insert({{1, u"nove"}});
  table.Delete(table.ReadRows().back().id);
  table.Insert({{1, u"dez"}});
  const auto rows = table.ReadRows();
  EXPECT_EQ(rows.back().values[0], jet::Value(u"10"));  // numbers are not reused
  ExpectReadBackAlike(*db, "Table");
}

// 150 rows of two 47- to 49-character texts each cannot fit in the existing pages. At least two
// new 4096-byte pages are appended, and the 2 fixture rows plus 150 give 152.
TEST(JetWrite, InsertsFillNewPages) {
  auto db = jet::Database::Open(ReadFixture("delTestV2000.mdb"));
  jet::Table& table = db->OpenTable(u"Table");
  const size_t size = db->file().size();
  for (int i = 0; i < 150; ++i) {
    const std::u16string text = U16("linha " + std::to_string(i) + std::string(40, 'x'));
    table.Insert({{0, text}, {1, text}});
  }
  EXPECT_GE(db->file().size(), size + 2 * 4096);
  EXPECT_EQ(table.RowCount(), 152u);
  ExpectReadBackAlike(*db, "Table");
  // Also with a key on every row.
  auto indexed = jet::Database::Open(ReadFixture("indexCursorTestV2000.mdb"));
  jet::Table& test = indexed->OpenTable(u"test");
  for (int i = 0; i < 120; ++i) {
    // Since 37 and 120 share no factor, (i*37)%120 visits each key from 0 to 119 once, out of
    // order: 0, 37, 74, 111, 28, and so on.
    test.Insert({{0, U16(std::to_string((i * 37) % 120))}, {1, U16(std::string(45, 'y'))}});
  }
  ExpectReadBackAlike(*indexed, "test");
}

// Beyond page 511 the inline usage maps (512 pages from their first) no
// longer reach: the table's map and the database's map of free pages
// become lists of bitmap pages.
TEST(JetWrite, NewPagesBeyondTheInlineMaps) {
  Bytes file = ReadFixture("delTestV2000.mdb");
  file.resize(600 * 4096, 0);  // unused pages, free in the database's map
  auto db = jet::Database::Open(file);
  jet::Table& table = db->OpenTable(u"Table");
  const std::u16string text(45, u'p');
  for (int i = 0; i < 80; ++i) table.Insert({{0, text}, {1, text}});
  // 80 rows push the file past its 600 pages, to at least 602.
  EXPECT_GE(db->file().size(), 602u * 4096);
  EXPECT_EQ(table.ReadRows().size(), 82u);
  ExpectReadBackAlike(*db, "Table");
  // Returns the bytes of a usage map's row. Its first byte is 0x01 for both maps here, the
  // reference form that lists bitmap pages.
  auto map_row = [&](jet::file::MapRef map) {
    const auto page = jet::file::Page(db->file(), map.page);
    return page.subspan(jet::file::ReadSlots(page)[map.row].start);
  };
  EXPECT_EQ(map_row(jet::file::ReadTableDef(db->file(), 23).owned)[0], 0x01);  // reference map
  // {1, 0} is the database's map of free pages.
  EXPECT_EQ(map_row({1, 0})[0], 0x01);
  // Its free pages are those of the old window, none of those taken.
  const std::vector<uint32_t> free_pages = jet::file::ReadUsageMap(db->file(), {1, 0});
  EXPECT_EQ(free_pages.front(), 33u);  // the first page after delTestV2000's own
  EXPECT_EQ(free_pages.back(), 511u);
}

// 40 rows are inserted, then three rounds each delete every row, the fixture's two included, and
// insert 40 again. The file size must stay as it was after the first 40, so freed space is reused.
TEST(JetWrite, DeletedRowsGiveTheirSpaceBack) {
  auto db = jet::Database::Open(ReadFixture("delTestV2000.mdb"));
  jet::Table& table = db->OpenTable(u"Table");
  const std::u16string text(45, u'r');
  for (int i = 0; i < 40; ++i) table.Insert({{0, text}, {1, text}});
  const size_t size = db->file().size();
  for (int round = 0; round < 3; ++round) {
    for (const jet::Row& row : table.ReadRows()) table.Delete(row.id);
    for (int i = 0; i < 40; ++i) table.Insert({{0, text}, {1, text}});
    ExpectReadBackAlike(*db, "Table");
  }
  EXPECT_EQ(db->file().size(), size);  // 120 rows' worth of bytes, no new page
}

// 60 rows of 49 'a' and 8 'b' nearly fill the first data page. Widening the first row to two
// incompressible 100-byte texts leaves no room for it there, so it moves but keeps its id.
TEST(JetWrite, RowsThatOutgrowTheirPageMoveAndComeBack) {
  auto db = jet::Database::Open(ReadFixture("delTestV2000.mdb"));
  jet::Table& table = db->OpenTable(u"Table");
  // Fill the first data page almost to the end.
  for (int i = 0; i < 60; ++i) table.Insert({{0, U16(std::string(49, 'a'))}, {1, U16(std::string(8, 'b'))}});
  const jet::RowId first = table.ReadRows().front().id;
  const std::u16string wide(50, u'\u0416');  // not compressible: 100 bytes
  EXPECT_EQ(table.Update(first, {{0, wide}, {1, wide}}), first);
  ExpectReadBackAlike(*db, "Table", true);
  EXPECT_EQ(table.ReadRows().front().values[0], jet::Value(wide));
  // Shrunk again, the row must keep its id, and the order-sensitive comparison applies once more.
  EXPECT_EQ(table.Update(first, {{0, u"de volta"}, {1, std::nullopt}}), first);
  ExpectReadBackAlike(*db, "Table");
  // Deleting the row after its round trip must leave the file consistent too.
  table.Delete(first);
  ExpectReadBackAlike(*db, "Table");
}

// A long run of random changes (fixed seed) against a model of the table:
// after every change the rows read back are the model's, and now and then
// mdbtools and both checkers see the file. Texts mix compressible and
// wide characters so that rows grow, shrink and move between pages.
TEST(JetWrite, RandomChangesMatchAModel) {
  struct Subject {
    const char* file;  // nullptr: the telephone database
    const char* table;
    int key;      // column with a unique key, -1: none
    int text;     // a Text(50) column
  };
  // In indexTestV2000, Table2's column 0 holds the PrimaryKey, so duplicate keys must be refused
  // there.
  const Subject subjects[] = {{"delTestV2000.mdb", "Table", -1, 0},
                              {"indexTestV2000.mdb", "Table2", 0, 1},
                              {nullptr, "telefones", -1, 0}};
  for (const Subject& subject : subjects) {
    SCOPED_TRACE(subject.table);
    auto db = jet::Database::Open(subject.file ? ReadFixture(subject.file)
                                               : jet::MakeTelefonesDatabase(ReadFixture("empty.mdb"), {}));
    jet::Table& table = db->OpenTable(U16(subject.table));
    const size_t columns = table.columns().size();
    // Keyed by the (page, row) of each row id, which updates must keep.
    std::map<std::pair<uint32_t, uint8_t>, std::vector<jet::Value>> model;
    for (const jet::Row& row : table.ReadRows()) model[{row.id.page, row.id.row}] = row.values;
    // A fixed seed makes every run draw the same sequence.
    std::mt19937 random(20261212);
    size_t moved = 0;
    // Catalog entries of type 1 with this name give the table; the low 24 bits of the object id
    // serve as the definition page passed to ReadTableDef.
    uint32_t table_page = 0;
    for (const jet::file::CatalogEntry& entry : jet::file::ReadCatalog(db->file())) {
      if (entry.name == U16(subject.table) && entry.type == 1) table_page = entry.object_id & 0xFFFFFF;
    }
    // Returns a value from 0 to n-1.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto text = [&] {
      std::u16string t;
      // Length 0 to 50 fits the Text(50) column. On average a quarter of the characters are
      // U+0416, which does not compress; the rest are lowercase letters.
      const int length = pick(51);
      for (int i = 0; i < length; ++i) t += pick(4) == 0 ? u'\u0416' : static_cast<char16_t>(u'a' + pick(26));
      return t;
    };
    // Whether another model row already holds the key. except leaves out the row being updated, so
    // keeping a row's own key is no duplicate.
    auto key_taken = [&](const std::u16string& key, std::pair<uint32_t, uint8_t> except) {
      for (const auto& [id, values] : model) {
        if (id != except && values[static_cast<size_t>(subject.key)] == jet::Value(key)) return true;
      }
      return false;
    };
    for (int step = 0; step < 400; ++step) {
      // Mostly inserts and updates, so that pages fill and rows must move.
      const int roll = pick(20);
      // Rolls 0 to 8 insert (9 in 20), 9 to 16 update (8 in 20) and 17 to 19 delete (3 in 20).
      // With an empty model, only inserts are possible.
      const int action = model.empty() || roll < 9 ? 0 : roll < 17 ? 1 : 2;
      // Built for every action, though a delete does not use the values.
      std::vector<std::pair<int, jet::Value>> values = {{subject.text, text()}};
      std::optional<std::u16string> key;
      if (subject.key >= 0) {
        key = U16(std::to_string(pick(300)));
        values.emplace_back(subject.key, *key);
      }
      auto it = model.begin();
      if (!model.empty()) std::advance(it, pick(static_cast<int>(model.size())));
      const std::pair<uint32_t, uint8_t> none{0, 0};
      // For an insert, none, {0, 0}, stands for no row to leave out.
      const bool duplicate = key && key_taken(*key, action == 1 ? it->first : none);
      try {
        if (action == 0) {
          const jet::RowId id = table.Insert(values);
          std::vector<jet::Value> row(columns);
          // The inserted row is read back to learn the values the layer gave the columns not set,
          // which the model must then hold too.
          for (const jet::Row& r : table.ReadRows()) {
            if (r.id == id) row = r.values;  // defaults of the other columns included
          }
          for (const auto& [c, v] : values) EXPECT_EQ(row[static_cast<size_t>(c)], v);
          model[{id.page, id.row}] = row;
        } else if (action == 1) {
          const jet::RowId id{it->first.first, it->first.second};
          EXPECT_EQ(table.Update(id, values), id);
          for (const auto& [c, v] : values) it->second[static_cast<size_t>(c)] = v;
        } else {
          table.Delete(jet::RowId{it->first.first, it->first.second});
          model.erase(it);
        }
        // A delete succeeds whatever key was drawn; any other action with a duplicate key must
        // have thrown.
        EXPECT_TRUE(!duplicate || action == 2) << "step " << step << ": duplicate key accepted";
      } catch (const jet::Error& error) {
        // The only error allowed is a duplicate key on an insert or update.
        ASSERT_TRUE(duplicate && action != 2) << "step " << step << ": " << error.what();
      }
      std::map<std::pair<uint32_t, uint8_t>, std::vector<jet::Value>> read;
      for (const jet::Row& row : table.ReadRows()) read[{row.id.page, row.id.row}] = row.values;
      // Compared after every step, refused ones included, so a refusal must leave the rows
      // unchanged.
      ASSERT_EQ(read, model) << "step " << step;
      EXPECT_EQ(table.RowCount(), model.size());
      // On steps 49, 99, 149 and so on, mdbtools and both checkers see the file, with lines sorted
      // because rows may have moved.
      if (step % 50 == 49) ExpectReadBackAlike(*db, subject.table, true);
      // Counts rows whose stored id differs from their home position. Summed over all steps, it
      // shows only that some row was away from home at some point.
      moved += std::count_if(model.begin(), model.end(), [&](const auto& entry) {
        const auto stored = jet::file::ReadStoredRow(db->file(), jet::file::ReadTableDef(db->file(), table_page),
                                                     jet::RowId{entry.first.first, entry.first.second});
        return stored && !(stored->home == stored->id);
      });
    }
    EXPECT_GT(moved, 0);  // the run did move rows off their pages
  }
}

struct Refused {
  const char* what;
  const char* file;
  const char* table;
  // Applied to the opened table; it must throw.
  std::function<void(jet::Table&)> change;
  const char* error;  // nullptr: the index code's own text
};

TEST(JetWrite, RefusedChangesLeaveTheFileAsItWas) {
  // The last three cases address rows by RowId directly: page 31 of delTestV2000 with slot 1
  // deleted and slot 7 past its slot table, and page 2, which is not the table's. For the
  // characters without a sort code, only the throw is checked.
  const Refused cases[] = {
      {"duplicate primary key", "indexTestV2000.mdb", "Table1",
       [](jet::Table& t) { t.Insert({{0, u"2"}}); }, "Valor duplicado no índice 'PrimaryKey'."},
      {"update to a duplicate key", "indexTestV2000.mdb", "Table2",
       [](jet::Table& t) { t.Update(t.ReadRows()[0].id, {{0, u"1"}}); },
       "Valor duplicado no índice 'PrimaryKey'."},
      {"null primary key", "indexTestV2000.mdb", "Table3",
       [](jet::Table& t) { t.Update(t.ReadRows()[0].id, {{0, std::nullopt}}); },
       "O índice 'PrimaryKey' não aceita valor vazio."},
      {"text too long", "delTestV2000.mdb", "Table",
       [](jet::Table& t) { t.Insert({{0, U16(std::string(51, 'x'))}}); },
       "O texto do campo 'a' passa de 50 caracteres."},
      {"not a number", "indexCursorTestV2000.mdb", "test",
       [](jet::Table& t) { t.Insert({{0, u"doze"}}); }, "Valor inválido para o campo 'id'."},
      {"required column", "fixedTextTestV2000.mdb", "users",
       [](jet::Table& t) { t.Insert({{0, u"3"}}); }, "O campo 'c_user_login' é obrigatório."},
      {"character without a sort code", "testUnicodeCompV2003.mdb", "Table",
       [](jet::Table& t) { t.Insert({{1, u"\u6F22\u5B57"}}); }, nullptr},
      {"autonumber given", "testUnicodeCompV2003.mdb", "Table",
       [](jet::Table& t) { t.Insert({{0, u"99"}, {1, u"x"}}); },
       "O campo 'ID' é numerado automaticamente."},
      {"deleted row", "delTestV2000.mdb", "Table",
       [](jet::Table& t) { t.Update(jet::RowId{31, 1}, {{0, u"x"}}); }, "O registro não existe."},
      {"row past the page's table", "delTestV2000.mdb", "Table",
       [](jet::Table& t) { t.Delete(jet::RowId{31, 7}); }, "O registro não existe."},
      {"page of another table", "delTestV2000.mdb", "Table",
       [](jet::Table& t) { t.Delete(jet::RowId{2, 0}); }, "O registro não existe."},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = jet::Database::Open(ReadFixture(c.file));
    jet::Table& table = db->OpenTable(U16(c.table));
    const Bytes before = db->file();
    try {
      c.change(table);
      ADD_FAILURE() << "accepted";
    } catch (const jet::Error& error) {
      // A null error checks only that something was thrown.
      if (c.error) EXPECT_STREQ(error.what(), c.error);
    }
    // Byte for byte: no refused change may leave any write behind.
    EXPECT_TRUE(db->file() == before);
    EXPECT_EQ(Problems(db->file()), "");
  }
}

// Rows whose key is null have an entry, unless the index ignores nulls
// (flag 0x02, tried on a copy of indexCursorTestV2000's `id` index).
TEST(JetWrite, NullKeysAndIgnoreNulls) {
  // Inserts three rows, two with a null id. Without the flag, each row gets an index entry (3);
  // with 0x02 set, only the row with id 1 does.
  for (const bool ignore_nulls : {false, true}) {
    SCOPED_TRACE(ignore_nulls);
    Bytes file = ReadFixture("indexCursorTestV2000.mdb");
    // Definition page 25: 63 bytes, one index slot (12), two columns (25
    // each), their names ("id", "value"), then the index's block; its
    // flags at 46.
    const size_t flags = 25 * 4096 + 63 + 12 + 2 * 25 + (2 + 4) + (2 + 10) + 46;
    // ASSERT checks that the sum landed on the fixture's flag byte before it is changed.
    ASSERT_EQ(file[flags], 0x80);
    if (ignore_nulls) file[flags] |= 0x02;
    auto db = jet::Database::Open(file);
    jet::Table& table = db->OpenTable(u"test");
    table.Insert({{0, u"1"}, {1, u"um"}});
    table.Insert({{0, std::nullopt}, {1, u"sem id"}});
    table.Insert({{0, std::nullopt}, {1, u"outro sem id"}});
    const auto def = jet::file::ReadTableDef(db->file(), 25);
    const auto entries = jet::index::ReadLeafPage(jet::file::Page(db->file(), def.real_indexes[0].root));
    EXPECT_EQ(entries.size(), ignore_nulls ? 1u : 3u);
    ExpectReadBackAlike(*db, "test");
  }
}

// Inserts rows with keys of 200-plus characters into the Unicode index until one is refused for
// outgrowing a single leaf page. The refused insert must leave the file unchanged, and at least
// six rows must have fitted within the 200 tries allowed.
TEST(JetWrite, IndexBeyondOneLeafPageIsRefused) {
  auto db = jet::Database::Open(ReadFixture("testUnicodeCompV2003.mdb"));
  jet::Table& table = db->OpenTable(u"Table");
  int added = 0;
  for (;; ++added) {
    ASSERT_LT(added, 200);
    const Bytes before = db->file();
    try {
      table.Insert({{1, U16(std::to_string(added) + std::string(200, 'k'))}});
    } catch (const jet::Error& error) {
      EXPECT_STREQ(error.what(), "O índice 'Unicode' não cabe em uma página.");
      EXPECT_TRUE(db->file() == before);
      break;
    }
  }
  EXPECT_GT(added, 5);
  ExpectReadBackAlike(*db, "Table");
}

TEST(JetWrite, TextKeyInAnotherSortOrderIsRefused) {
  Bytes file = ReadFixture("testUnicodeCompV2003.mdb");
  // Second column block of the table's definition (page 53: 2 index slots
  // of 12 bytes, then 25 bytes per column): sort order 0x0407.
  const size_t sort_order = 53 * 4096 + 63 + 2 * 12 + 25 + 11;
  // The fixture's byte is 0x09; setting it to 0x07 gives the sort order the name test expects to
  // be refused.
  ASSERT_EQ(file[sort_order], 0x09);
  file[sort_order] = 0x07;
  auto db = jet::Database::Open(file);
  jet::Table& table = db->OpenTable(u"Table");
  // Reading still works under the changed sort order: all 8 rows come back.
  EXPECT_EQ(table.ReadRows().size(), 8u);
  try {
    table.Insert({{1, u"abc"}});
    ADD_FAILURE() << "accepted";
  } catch (const jet::Error& error) {
    EXPECT_STREQ(error.what(), "Ordem de classificação não suportada no índice 'Unicode'.");
  }
  // Compared with the edited bytes the database was opened from, not with the fixture.
  EXPECT_TRUE(db->file() == file);
}

}  // namespace
