// Changes to a table's pages, below the Table interface: placing and
// replacing rows on data pages, and rebuilding the table's index pages.
// Each works on an image the caller owns and commits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/file.h"
#include "jet/index.h"

namespace jet::ops {

// Stores a row on a data page of the table with room for it, or on a new
// page (added to the table's usage maps). A hidden row is marked deleted
// from the start: the target of an overflow pointer.
RowId PlaceRow(std::vector<uint8_t>& image, const file::TableDef& def,
               const std::vector<uint8_t>& row, bool hidden);

// Rewrites the row area of a page with one slot's bytes and flags changed
// and the bytes of deleted rows given back; false (page untouched) when the
// page has no room for them.
bool ReplaceSlot(std::vector<uint8_t>& image, uint32_t page, uint8_t slot,
                 const std::vector<uint8_t>& bytes, uint16_t flags);

// The name a real index is known by (its primary key's, or its first
// logical index's that is not hidden).
std::u16string IndexName(const file::TableDef& def, size_t real);

// The key columns of a real index; Error for a text column in a sort order
// other than "General".
std::vector<index::KeyColumn> KeyColumns(const file::TableDef& def,
                                         const file::RealIndexDef& real,
                                         const std::u16string& name);
// Index flags.
constexpr uint8_t kIndexUnique = 0x01;
constexpr uint8_t kIndexIgnoreNulls = 0x02;  // rows whose key is all null have no entry
constexpr uint8_t kIndexRequired = 0x08;     // no key column may be null

struct KeyNulls {
  bool any = false;
  bool all = true;
};
// The key of one row for a real index, and which of its columns are null.
std::vector<uint8_t> RowKey(const file::TableDef& def, const file::RealIndexDef& real,
                            const std::vector<index::KeyColumn>& columns,
                            const file::RawFields& fields, KeyNulls* nulls);
// Whether a row with these key nulls has an entry in the index.
bool HasEntry(const file::RealIndexDef& real, const KeyNulls& nulls);

// Brings every index of the table up to date after a change of rows: the
// entries of the removed rows go, those of the added rows (with their
// fields) come, the others stay as stored. Error for a duplicate key in a
// unique index, a null primary key, a key the layer cannot encode, or
// entries that do not fit one leaf page.
struct AddedRow {
  RowId id;
  const file::RawFields* fields = nullptr;
};
void UpdateIndexes(std::vector<uint8_t>& image, const file::TableDef& def,
                   const std::vector<RowId>& removed, const std::vector<AddedRow>& added);

// Changes the table definition's row count by delta.
void AddRowCount(std::vector<uint8_t>& image, const file::TableDef& def, int delta);

}  // namespace jet::ops
