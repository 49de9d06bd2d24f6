// Index keys and leaf pages against files Access wrote: every leaf page of
// every fixture rebuilt from its own entries, the keys of the fixtures' rows
// (values read by mdbtools' mdb-export) found on their pages, hand-checked
// keys, and the pages the layer must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/index.h"
#include "tests/native/jet_test_util.h"

namespace {

using jet::ColumnType;
using jet::index::BuildLeafPage;
using jet::index::EncodeKey;
using jet::index::Entry;
using jet::index::KeyColumn;
using jet::index::KeyValue;
using jet::index::ReadLeafPage;
using jet_test::Bytes;
using jet_test::kFixtures;
using jet_test::ReadFixture;

// Jet 4 page size; fixtures are cut into pages of this size.
constexpr size_t kPage = 4096;

// The leaf pages of a file, by page number.
std::map<size_t, Bytes> LeafPages(const Bytes& file) {
  // Pages are picked by their type byte alone, 0x04 being a leaf; a trailing partial page is left
  // out by the loop bound.
  std::map<size_t, Bytes> pages;
  for (size_t at = 0; at + kPage <= file.size(); at += kPage) {
    if (file[at] == 0x04) pages[at / kPage] = Bytes(file.begin() + at, file.begin() + at + kPage);
  }
  return pages;
}

// Parses hex digit pairs, skipping spaces between pairs so expectations can be grouped: "7f 01"
// gives {0x7f, 0x01}. A trailing lone digit is dropped by the loop bound.
Bytes Hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::string ToHex(const Bytes& bytes) { return jet_checker::Hex(bytes); }

// Key of one non-null text column through the layer's encoder; the value's number is 0 and only
// its text matters.
Bytes TextKey(const std::u16string& text, bool ascending = true) {
  const KeyColumn column{ColumnType::kText, ascending};
  const KeyValue value{false, 0, text};
  return EncodeKey({&column, 1}, {&value, 1});
}

// Key of one non-null numeric column of the given type; the value's text is empty.
Bytes NumberKey(ColumnType type, int64_t number, bool ascending = true) {
  const KeyColumn column{type, ascending};
  const KeyValue value{false, number, {}};
  return EncodeKey({&column, 1}, {&value, 1});
}

// Decodes UTF-8 into UTF-16: a lead byte fixes the sequence length, each continuation byte adds
// its low 6 bits, and code points above U+FFFF become a surrogate pair, U+1F600 giving 0xD83D
// 0xDE00. A sequence cut short at the end is decoded from the bytes present.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xF0)
      c = b & 0x07, n = 4;
    else if (b >= 0xE0)
      c = b & 0x0F, n = 3;
    else if (b >= 0xC0)
      c = b & 0x1F, n = 2;
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) c = c << 6 | (utf8[i + k] & 0x3F);
    i += n;
    if (c > 0xFFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// The rows of a table as mdb-export prints them: no quoting, separators
// that none of the fixtures' texts holds.
std::vector<std::vector<std::u16string>> ExportRows(const std::string& file,
                                                    const std::string& table) {
  // -H drops the header line and -Q the quoting; '<|>' separates fields and '<#>' ends each row,
  // so text holding commas or newlines stays within one field.
  const std::string command =
      "mdb-export -H -Q -d '<|>' -R '<#>' '" + kFixtures + "/" + file + "' '" + table + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[4096];
  size_t got = 0;
  // The whole output is read before splitting; a failed popen leaves the text empty and no rows
  // are returned.
  while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
    text.append(buffer, got);
  std::vector<std::vector<std::u16string>> rows;
  size_t at = 0;
  // Only text followed by a row terminator forms a row; anything after the last '<#>' is ignored.
  for (size_t end; (end = text.find("<#>", at)) != std::string::npos; at = end + 3) {
    const std::string row = text.substr(at, end - at);
    std::vector<std::u16string> fields;
    size_t from = 0;
    for (size_t cut; (cut = row.find("<|>", from)) != std::string::npos; from = cut + 3) {
      fields.push_back(Utf16(row.substr(from, cut - from)));
    }
    // The text after the last separator is the final field, so a row with n separators yields n +
    // 1 fields.
    fields.push_back(Utf16(row.substr(from)));
    rows.push_back(fields);
  }
  return rows;
}

// The fixtures whose leaf pages and rows the tests below read.
const char* const kFixtureFiles[] = {"empty.mdb",
                                     "empty2003.mdb",
                                     "delTestV2000.mdb",
                                     "indexTestV2000.mdb",
                                     "indexCursorTestV2000.mdb",
                                     "fixedTextTestV2000.mdb",
                                     "testUnicodeCompV2003.mdb"};

// Reading a leaf page and building one from the same entries, with the original page as the
// template, must reproduce every byte Access wrote, and reading the rebuilt page must give the
// same entries.
TEST(JetIndexPages, EveryFixtureLeafPageRebuildsByteForByte) {
  size_t pages = 0, entries = 0;
  for (const char* name : kFixtureFiles) {
    for (const auto& [number, page] : LeafPages(ReadFixture(name))) {
      SCOPED_TRACE(std::string(name) + " page " + std::to_string(number));
      const std::vector<Entry> read = ReadLeafPage(page);
      const auto rebuilt = BuildLeafPage(page, read);
      ASSERT_TRUE(rebuilt.has_value());
      EXPECT_EQ(ToHex(*rebuilt), ToHex(page));
      // What the layer writes, it reads back.
      EXPECT_EQ(ReadLeafPage(*rebuilt), read);
      ++pages;
      entries += read.size();
    }
  }
  // The lower bounds make sure the loop met the fixtures' leaf pages instead of passing on none.
  EXPECT_GT(pages, 60u);
  EXPECT_GT(entries, 1000u);
}

// The page of a file whose entries are exactly these keys (in any order).
bool FileHasPageWithKeys(const std::string& file, std::vector<Bytes> keys) {
  // Both sides are sorted, so neither row order nor entry order matters; duplicates count, since
  // the vectors are compared whole.
  std::sort(keys.begin(), keys.end());
  for (const auto& [number, page] : LeafPages(ReadFixture(file))) {
    std::vector<Bytes> found;
    for (const Entry& entry : ReadLeafPage(page)) found.push_back(entry.key);
    std::sort(found.begin(), found.end());
    // Only a page holding exactly these keys matches, so an index spread over several leaf pages
    // is not found this way.
    if (found == keys) return true;
  }
  return false;
}

TEST(JetIndexKeys, TextKeysOfFixtureRowsAreTheStoredOnes) {
  struct Case {
    const char* file;
    const char* table;
    size_t column;
  };
  const Case cases[] = {
      {"fixedTextTestV2000.mdb", "users", 1},  // c_user_login
      {"fixedTextTestV2000.mdb", "users", 3},  // c_user_session: "-1", an unprintable
      {"fixedTextTestV2000.mdb", "users", 4},  // c_user_name
      {"fixedTextTestV2000.mdb", "users", 8},  // c_flag_
  };
  // For each text column, the keys of all exported rows must make up one leaf page, showing the
  // encoder agrees with Access on those values.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.table + " column " + std::to_string(c.column));
    std::vector<Bytes> keys;
    for (const auto& row : ExportRows(c.file, c.table)) keys.push_back(TextKey(row.at(c.column)));
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(FileHasPageWithKeys(c.file, keys));
  }
}

// Text in many scripts, among it one row holding every character 1-255 (the
// index keeps its first 255): the rows within the layer's characters have
// their keys on the page, the others are refused.
TEST(JetIndexKeys, UnicodeTableKeysAndRefusals) {
  const auto rows = ExportRows("testUnicodeCompV2003.mdb", "Table");
  ASSERT_EQ(rows.size(), 8u);
  std::vector<Bytes> stored;
  // The text index's page is the leaf with 8 entries whose first key is longer than 10 bytes; the
  // ID index's 5-byte keys are excluded that way.
  for (const auto& [number, page] : LeafPages(ReadFixture("testUnicodeCompV2003.mdb"))) {
    const auto entries = ReadLeafPage(page);
    if (entries.size() == 8 && entries[0].key.size() > 10) {
      for (const Entry& entry : entries) stored.push_back(entry.key);
    }
  }
  ASSERT_EQ(stored.size(), 8u);
  size_t matched = 0, refused = 0;
  for (const auto& row : rows) {
    const std::u16string& text = row.at(1);
    SCOPED_TRACE("row " + std::string(row.at(0).begin(), row.at(0).end()));
    // Text within U+00FF must encode to a key stored on the page; text with any character above it
    // must be refused with jet::Error.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; })) {
      const Bytes key = TextKey(text);
      EXPECT_NE(std::find(stored.begin(), stored.end(), key), stored.end()) << ToHex(key);
      ++matched;
    } else {
      EXPECT_THROW(TextKey(text), jet::Error);
      ++refused;
    }
  }
  // Five rows fit the encoder and three are refused, the 8 rows asserted above.
  EXPECT_EQ(matched, 5u);
  EXPECT_EQ(refused, 3u);
}

// Each table's first exported column is a Long, parsed with stoll before encoding; its keys must
// make up one leaf page of the file.
TEST(JetIndexKeys, LongKeysOfFixtureRowsAreTheStoredOnes) {
  for (const char* table : {"Table1", "Table2", "Table3"}) {
    SCOPED_TRACE(table);
    std::vector<Bytes> keys;
    for (const auto& row : ExportRows("indexTestV2000.mdb", table)) {
      keys.push_back(NumberKey(ColumnType::kLong,
                               std::stoll(std::string(row.at(0).begin(), row.at(0).end()))));
    }
    EXPECT_TRUE(FileHasPageWithKeys("indexTestV2000.mdb", keys));
  }
}

// Expected keys are spaced hex groups. For numbers, 7f leads an ascending key and 80 a descending
// one, followed by the value's big-endian bytes with the sign bit flipped: Long 1 gives 80000001,
// -1 gives 7fffffff, Integer 258 gives 8102. Descending inverts those bytes: 5 would be 80000005,
// inverted 7ffffffa; Byte 200 is c8, inverted 37.
TEST(JetIndexKeys, HandCheckedKeys) {
  struct Case {
    const char* what;
    Bytes key;
    const char* expected;
  };
  const Case cases[] = {
      {"Long 1", NumberKey(ColumnType::kLong, 1), "7f 80000001"},
      {"Long -1", NumberKey(ColumnType::kLong, -1), "7f 7fffffff"},
      {"Long minimum", NumberKey(ColumnType::kLong, INT32_MIN), "7f 00000000"},
      {"Long 0 descending", NumberKey(ColumnType::kLong, 0, false), "80 7fffffff"},
      {"Long 5 descending", NumberKey(ColumnType::kLong, 5, false), "80 7ffffffa"},
      {"Integer 258", NumberKey(ColumnType::kInteger, 258), "7f 8102"},
      {"Integer -2", NumberKey(ColumnType::kInteger, -2), "7f 7ffe"},
      {"Byte 200", NumberKey(ColumnType::kByte, 200), "7f c8"},
      {"Byte 200 descending", NumberKey(ColumnType::kByte, 200, false), "80 37"},
      {"empty text", TextKey(u""), "7f 01 00"},
      {"letter", TextKey(u"N"), "7f 62 01 00"},
      {"letter descending", TextKey(u"N", false), "80 9dfeff 00"},
      {"lower case", TextKey(u"admin"), "7f 4a4f605962 01 00"},
      {"upper case sorts alike", TextKey(u"ADMIN"), "7f 4a4f605962 01 00"},
      {"space", TextKey(u"core user"), "7f 4d646951 07 6f6b5169 01 00"},
      {"tab is a two-code character", TextKey(u"a\tb"), "7f 4a 0803 4c 01 00"},
      {"digits", TextKey(u"0123456789"), "7f 36383a3c3e40424446 48 01 00"},
      {"punctuation", TextKey(u"(.)/+"), "7f 14 1c 16 1e 2c 01 00"},
      // Accents: the base letter in the text, the accent codes after it,
      // a placeholder for each unaccented character before the last accent.
      {"acute accent", TextKey(u"José"), "7f 5b646b51 01 0202020e 00"},
      {"cedilla and tilde", TextKey(u"ação"), "7f 4a4d4a64 01 021c19 00"},
      {"capital with accent", TextKey(u"Ó"), "7f 64 01 0e 00"},
      {"grave, circumflex", TextKey(u"àêô"), "7f 4a5164 01 0f1212 00"},
      {"accent descending", TextKey(u"é", false), "80 aefef1ff 00"},
      // Hyphen and apostrophe are unprintable: left out of the text, then
      // three end marks, position (7 + 4 n, high bit set), 06, code.
      {"hyphen", TextKey(u"-1"), "7f 38 01 010101 8007 06 82 00"},
      {"phone number", TextKey(u"(11) 3456-7890"),
       "7f 14383816073c3e40424446483601 010101 802b 06 82 00"},
      {"apostrophe", TextKey(u"d'a"), "7f 4f4a 01 010101 800b 06 80 00"},
      {"accent then hyphen", TextKey(u"é-1"), "7f 5138 01 0e 010101 800b 06 82 00"},
      {"hyphen descending", TextKey(u"-", false), "80 fefefefe7ff8f97dff 00"},
  };
  // Comparing hex strings rather than bytes puts readable keys in any failure message.
  for (const Case& c : cases) EXPECT_EQ(ToHex(c.key), ToHex(Hex(c.expected))) << c.what;
  // Only the first 255 characters count.
  EXPECT_EQ(TextKey(std::u16string(300, u'a')), TextKey(std::u16string(255, u'a')));
  EXPECT_NE(TextKey(std::u16string(254, u'a')), TextKey(std::u16string(255, u'a')));
}

TEST(JetIndexKeys, CompositeAndNullKeys) {
  // MSysObjects' ParentIdName: ParentId Long, Name Text.
  const KeyColumn parent_name[] = {{ColumnType::kLong, true}, {ColumnType::kText, true}};
  // The key is the column keys in order with nothing between them: 7f 8f000000 for the Long
  // 0x0F000000 with its sign bit flipped, then the text key of "Tables".
  const KeyValue tables[] = {{false, 0x0F000000, {}}, {false, 0, u"Tables"}};
  const Bytes key = EncodeKey(parent_name, tables);
  EXPECT_EQ(ToHex(key), "7f8f0000007f6d4a4c5e516b0100");
  // That very key is on empty.mdb's page of the index.
  bool found = false;
  for (const auto& [number, page] : LeafPages(ReadFixture("empty.mdb"))) {
    for (const Entry& entry : ReadLeafPage(page)) found = found || entry.key == key;
  }
  EXPECT_TRUE(found);

  // A null column encodes to a single byte, 00 ascending and ff descending, with no value bytes
  // after it.
  const KeyValue nulls[] = {{true, 0, {}}, {true, 0, {}}};
  EXPECT_EQ(ToHex(EncodeKey(parent_name, nulls)), "0000");
  const KeyColumn descending[] = {{ColumnType::kLong, false}, {ColumnType::kText, false}};
  EXPECT_EQ(ToHex(EncodeKey(descending, nulls)), "ffff");
  // In a mixed key the null stays one byte, ff, and the text part follows exactly as the
  // descending key of "N" alone: 80 9dfeff 00.
  const KeyValue mixed[] = {{true, 0, {}}, {false, 0, u"N"}};
  EXPECT_EQ(ToHex(EncodeKey(descending, mixed)), "ff809dfeff00");
}

// Each of these throws jet::Error: characters outside the encoder's table, values outside the
// column type's range (2^31 for Long, 40000 for Integer, -1 for Byte), a Date/Time column, and
// more values than columns.
TEST(JetIndexKeys, RefusesWhatItCannotEncode) {
  EXPECT_THROW(TextKey(u"\u20ac"), jet::Error);  // euro sign: beyond the table
  EXPECT_THROW(TextKey(u"\u041c\u0438\u0440"), jet::Error);
  EXPECT_THROW(NumberKey(ColumnType::kLong, int64_t{1} << 31), jet::Error);
  EXPECT_THROW(NumberKey(ColumnType::kInteger, 40000), jet::Error);
  EXPECT_THROW(NumberKey(ColumnType::kByte, -1), jet::Error);
  EXPECT_THROW(NumberKey(ColumnType::kDateTime, 0), jet::Error);
  const KeyColumn one[] = {{ColumnType::kLong, true}};
  const KeyValue two[] = {{false, 1, {}}, {false, 2, {}}};
  EXPECT_THROW(EncodeKey(one, two), jet::Error);
  // The message text is checked separately; the throw itself is already required by the first
  // EXPECT_THROW above.
  try {
    TextKey(u"\u20ac");
  } catch (const jet::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Índice não suportado: caractere U+20AC no texto de uma chave.");
  }
}

// KeyValueOf maps a field to a key value: a null field gives a null value, Long and Byte fields
// parse their decimal text into number, and Text fields keep their text.
TEST(JetIndexKeys, KeyValuesOfFields) {
  using jet::index::KeyValueOf;
  struct Case {
    ColumnType type;
    jet::Value field;
    bool null;
    int64_t number;
    std::u16string text;
  };
  const Case cases[] = {
      {ColumnType::kLong, std::nullopt, true, 0, u""},
      {ColumnType::kLong, u"-12", false, -12, u""},
      {ColumnType::kLong, u"2147483647", false, 2147483647, u""},
      {ColumnType::kByte, u"0", false, 0, u""},
      {ColumnType::kText, u"(11) 3456-7890", false, 0, u"(11) 3456-7890"},
      {ColumnType::kText, u"", false, 0, u""},
      {ColumnType::kText, std::nullopt, true, 0, u""},
  };
  for (const Case& c : cases) {
    const KeyValue value = KeyValueOf(c.type, c.field);
    EXPECT_EQ(value.null, c.null);
    EXPECT_EQ(value.number, c.number);
    EXPECT_TRUE(value.text == c.text);
  }
  // Each of these is refused while parsing: empty text, a lone minus, trailing letters, a leading
  // space, eleven digits and a plus sign.
  for (const char16_t* bad : {u"", u"-", u"1a", u" 1", u"12345678901", u"+1"}) {
    EXPECT_THROW(KeyValueOf(ColumnType::kLong, std::u16string(bad)), jet::Error);
  }
  // Out of range is refused when the key is made.
  const KeyColumn column{ColumnType::kLong, true};
  // Ten digits parse into the value; the throw comes only from EncodeKey's range check.
  const KeyValue big = KeyValueOf(ColumnType::kLong, u"9999999999");
  EXPECT_THROW(EncodeKey({&column, 1}, {&big, 1}), jet::Error);
}

// A leaf page of indexTestV2000.mdb with 91 Long entries.
Bytes SampleLeaf() { return LeafPages(ReadFixture("indexTestV2000.mdb")).at(9); }

// Two entries in a 3616-byte entry area from byte 480: the first is a 5-byte key, a 3-byte page
// 000105 and a 1-byte row, 9 bytes; the second stores only the key byte after the 4-byte prefix
// plus page and row, 5 bytes, 14 in all.
TEST(JetIndexPages, ReadsSharedPrefixCompression) {
  // Two entries sharing the prefix 7f 00 00 00: the second stores only the
  // rest of its bytes.
  Bytes page(kPage, 0);
  page[0] = 0x04;
  page[1] = 0x01;
  page[24] = 4;  // prefix length
  const Bytes data = Hex("7f00000001 000105 03  02 000105 04");
  std::copy(data.begin(), data.end(), page.begin() + 480);
  // The bitmap from byte 27 marks where each entry ends within the entry area: bit 9 after the
  // first entry, bit 14 after the second.
  page[27 + 9 / 8] |= 1 << (9 % 8);
  page[27 + 14 / 8] |= 1 << (14 % 8);
  // The free-space field at bytes 2-3 must equal 3616 minus the 14 bytes used, 3602, or the reader
  // refuses the page.
  const size_t free = 3616 - 14;
  page[2] = free & 0xFF;
  page[3] = free >> 8;
  const std::vector<Entry> expected = {{Hex("7f00000001"), 0x105, 3},
                                       {Hex("7f00000002"), 0x105, 4}};
  EXPECT_EQ(ReadLeafPage(page), expected);
  // Rebuilt, the page keeps no prefix and reads the same.
  const auto rebuilt = BuildLeafPage(page, expected);
  ASSERT_TRUE(rebuilt.has_value());
  EXPECT_EQ((*rebuilt)[24], 0);
  EXPECT_EQ(ReadLeafPage(*rebuilt), expected);
}

// Each changed copy of a valid 91-entry leaf page must make ReadLeafPage throw jet::Error.
TEST(JetIndexPages, RefusesPagesItDoesNotUnderstand) {
  const Bytes leaf = SampleLeaf();
  ASSERT_EQ(ReadLeafPage(leaf).size(), 91u);
  struct Case {
    const char* what;
    Bytes page;
  };
  std::vector<Case> cases;
  auto changed = [&](const char* what, auto change) {
    Bytes page = leaf;
    change(page);
    cases.push_back({what, page});
  };
  changed("intermediate page", [](Bytes& p) { p[0] = 0x03; });
  changed("data page", [](Bytes& p) { p[0] = 0x01; });
  cases.push_back({"truncated page", Bytes(leaf.begin(), leaf.begin() + 4000)});
  cases.push_back({"empty input", Bytes()});
  // Byte 27 + 452 holds bits 3616 to 3623, so bit 7 marks an entry ending at 3623, past the
  // 3616-byte entry area.
  changed("entry end past the page", [](Bytes& p) { p[27 + 452] |= 0x80; });
  // Bit 1000 marks an entry end at byte 1000 of the entry area, beyond where this page's entries
  // end.
  changed("extra entry end in the free space", [](Bytes& p) { p[27 + 1000 / 8] |= 1; });
  // Bit 2 marks an entry ending 2 bytes in, too short for the 3-byte page and 1-byte row that
  // close every entry.
  changed("entry too short for its row pointer", [](Bytes& p) { p[27] |= 0x04; });
  changed("free space off by one", [](Bytes& p) { ++p[2]; });
  // A 10-byte prefix is longer than the first entry's 5-byte Long key.
  changed("prefix longer than the first entry", [](Bytes& p) { p[24] = 10; });
  changed("entries out of order", [](Bytes& p) {
    // Swap the first two 9-byte entries.
    std::swap_ranges(p.begin() + 480, p.begin() + 489, p.begin() + 489);
  });
  for (const Case& c : cases) EXPECT_THROW(ReadLeafPage(c.page), jet::Error) << c.what;
  try {
    Bytes page = leaf;
    page[0] = 0x03;
    ReadLeafPage(page);
  } catch (const jet::Error& e) {
    EXPECT_EQ(std::string(e.what()), "Índice não suportado: página intermediária de índice.");
  }
}

// BuildLeafPage returns no value when the entries do not fit one page, and throws when they are
// out of index order or the page given is no leaf page.
TEST(JetIndexPages, BuildsOnlyWhatFitsOnePage) {
  const Bytes leaf = SampleLeaf();
  auto entries_of = [](size_t count, size_t last_key_size) {
    std::vector<Entry> entries;
    for (size_t i = 0; i < count; ++i) {
      entries.push_back(
          {NumberKey(ColumnType::kLong, static_cast<int64_t>(i)), 0x100, static_cast<uint8_t>(i)});
    }
    entries.push_back({Bytes(last_key_size, 0xFF), 0x100, 0});
    return entries;
  };
  // 400 entries of 9 bytes and one of 16 fill the 3616-byte entry area.
  const auto full = entries_of(400, 12);
  const auto page = BuildLeafPage(leaf, full);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ((*page)[2] | (*page)[3] << 8, 0);
  EXPECT_EQ(ReadLeafPage(*page), full);
  EXPECT_FALSE(BuildLeafPage(leaf, entries_of(400, 13)).has_value());
  EXPECT_FALSE(BuildLeafPage(leaf, entries_of(500, 5)).has_value());
  // No entries: an empty leaf page, header kept.
  const auto empty = BuildLeafPage(leaf, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(ReadLeafPage(*empty).empty());
  EXPECT_EQ(Bytes(empty->begin() + 4, empty->begin() + 24),
            Bytes(leaf.begin() + 4, leaf.begin() + 24));
  // Entries not in index order, and a current page that is no leaf page.
  auto unsorted = entries_of(3, 5);
  std::swap(unsorted[0], unsorted[1]);
  EXPECT_THROW(BuildLeafPage(leaf, unsorted), jet::Error);
  // SortEntries restores the order entries_of produced, since its keys ascend with i and the
  // all-ff key sorts last.
  jet::index::SortEntries(unsorted);
  EXPECT_EQ(unsorted, entries_of(3, 5));
  Bytes data_page = leaf;
  data_page[0] = 0x01;
  EXPECT_THROW(BuildLeafPage(data_page, full), jet::Error);
}

// Entries sort by key bytes first, a key before a longer one it prefixes (7f01 before 7f0100),
// then by page, then by row.
TEST(JetIndexPages, SortEntriesOrdersByKeyThenPageThenRow) {
  std::vector<Entry> entries = {
      {Hex("7f02"), 1, 0}, {Hex("7f01"), 2, 1}, {Hex("7f0100"), 0, 0},
      {Hex("7f01"), 2, 0}, {Hex("7f01"), 1, 9},
  };
  jet::index::SortEntries(entries);
  const std::vector<Entry> expected = {
      {Hex("7f01"), 1, 9},   {Hex("7f01"), 2, 0}, {Hex("7f01"), 2, 1},
      {Hex("7f0100"), 0, 0}, {Hex("7f02"), 1, 0},
  };
  EXPECT_EQ(entries, expected);
}

}  // namespace
