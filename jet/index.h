// Index keys and leaf pages of a Jet 4 index.
//
// Only indexes whose entries all fit one leaf page are handled: the table
// code rebuilds such a page from the table's rows after every change. Keys
// cover integer columns (Byte, Integer, Long, AutoNumber) and text columns
// in the "General" sort order for the characters the layer knows; anything
// else throws Error.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jet/jet.h"

namespace jet::index {

// One column of an index as the table definition describes it.
struct KeyColumn {
  ColumnType type = ColumnType::kLong;
  bool ascending = true;
};

// One field of a row, as a key sees it.
struct KeyValue {
  bool null = true;
  int64_t number = 0;   // integer columns
  std::u16string text;  // text columns
};

// A row's field (as the table code reads and writes it) as a key sees it:
// integer columns take the decimal text ("-12"), text columns the text.
// Throws Error for a number that is not one.
KeyValue KeyValueOf(ColumnType type, const Value& field);

// The key bytes of one entry, as the leaf page stores them.
std::vector<uint8_t> EncodeKey(std::span<const KeyColumn> columns,
                               std::span<const KeyValue> values);

struct Entry {
  std::vector<uint8_t> key;
  uint32_t data_page = 0;
  uint8_t data_row = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Puts entries in index order: key bytes, then data page, then row.
void SortEntries(std::vector<Entry>& entries);

// The entries of a leaf page. Throws Error for a page that is not a leaf
// page the layer understands (an intermediate page included).
std::vector<Entry> ReadLeafPage(std::span<const uint8_t> page);

// The leaf page holding exactly these (sorted) entries, made from the
// current page, whose header fields it keeps where they do not follow from
// the entries. nullopt when they do not fit one page.
std::optional<std::vector<uint8_t>> BuildLeafPage(std::span<const uint8_t> current,
                                                  const std::vector<Entry>& sorted);

}  // namespace jet::index
