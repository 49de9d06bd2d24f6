/*
 * Edits a table's pages in the file image: placing and repacking rows on data pages, building
 * index keys from raw fields, rebuilding each index's single leaf page, and adjusting the row
 * count in the definition. Rows are laid out from the page end downward, with a slot table after
 * the header; each slot entry holds the row's start offset or'd with its flag bits. A caller
 * adding rows places them with PlaceRow, counts them with AddRowCount and hands their ids and
 * fields to UpdateIndexes.
 */
#include "jet/table_ops.h"

#include <algorithm>
#include <set>

namespace jet::ops {

using file::Get16;
using file::Get32;
using file::kDataRowTable;
using file::kPageSize;

namespace {

void WriteDataHeader(std::span<uint8_t> page, uint32_t table_page) {
  std::fill(page.begin(), page.end(), 0);
  page[0] = 0x01;
  page[1] = 0x01;
  file::Put16(page, file::kDataFreeSpace, static_cast<uint16_t>(kPageSize - kDataRowTable));
  file::Put32(page, file::kDataTablePage, table_page);
}

std::vector<uint8_t> RowBytes(std::span<const uint8_t> page, const file::Slot& slot) {
  return std::vector<uint8_t>(page.begin() + slot.start, page.begin() + slot.end);
}

uint16_t FlagsOf(const file::Slot& slot) {
  return static_cast<uint16_t>((slot.deleted ? file::kRowDeleted : 0) |
                               (slot.overflow ? file::kRowOverflow : 0));
}

// Appends a row in a new slot when the page has room; the slot's number,
// or -1.
int AppendToPage(std::vector<uint8_t>& image, uint32_t page_number,
                 const std::vector<uint8_t>& row, uint16_t flags) {
  std::span<uint8_t> page = file::MutablePage(image, page_number);
  const std::vector<file::Slot> slots = file::ReadSlots(page);
  if (slots.size() >= file::kMaxRowsPerPage) return -1;
  // Rows fill the page from its end downward, so the last slot's start is the lowest used byte.
  // table_end already counts the entry this row will add; with three slots it is kDataRowTable +
  // 8.
  size_t low = slots.empty() ? kPageSize : slots.back().start;
  const size_t table_end = kDataRowTable + 2 * (slots.size() + 1);
  if (low < table_end + row.size() && !slots.empty()) {
    // Take back the bytes of deleted rows first.
    if (!ReplaceSlot(image, page_number, 0, RowBytes(page, slots[0]), FlagsOf(slots[0]))) return -1;
    // Repacking slot 0 with its own bytes closes gaps and drops the bytes of deleted overflow
    // rows. The slot count read before stays right; only the lowest start is read again.
    low = file::ReadSlots(page).back().start;
  }
  if (low < table_end + row.size()) return -1;
  const size_t start = low - row.size();
  std::copy(row.begin(), row.end(), page.begin() + static_cast<std::ptrdiff_t>(start));
  file::Put16(page, kDataRowTable + 2 * slots.size(), static_cast<uint16_t>(start | flags));
  file::Put16(page, file::kDataRowCount, static_cast<uint16_t>(slots.size() + 1));
  file::Put16(page, file::kDataFreeSpace, static_cast<uint16_t>(start - table_end));
  return static_cast<int>(slots.size());
}

bool IsPrimary(const file::TableDef& def, size_t real) {
  for (const file::LogicalIndexDef& logical : def.indexes) {
    if (logical.real == real && logical.type == 0x01) return true;
  }
  return false;
}

// Looks a column up by its stored number, which can differ from its place in def.columns. That
// place, written to at, is also the field's index in RawFields.
const file::ColumnDef* ColumnByNumber(const file::TableDef& def, uint16_t number, size_t* at) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (def.columns[i].number == number) {
      *at = i;
      return &def.columns[i];
    }
  }
  return nullptr;
}

}  // namespace

// The name a real index is known by: its primary key's, else the first
// one of its logical indexes that is not hidden (".rC" and the like).
std::u16string IndexName(const file::TableDef& def, size_t real) {
  std::u16string name = u"?";
  int rank = 0;
  for (const file::LogicalIndexDef& logical : def.indexes) {
    if (logical.real != real) continue;
    // Ranks 3 for a primary key, 2 for a name not starting with '.', 1 otherwise. Only a higher
    // rank replaces, so the first of equal rank wins, and "?" stays when no logical index uses
    // this real index.
    const int r = logical.type == 0x01 ? 3 : (!logical.name.empty() && logical.name[0] != u'.') ? 2 : 1;
    if (r > rank) {
      rank = r;
      name = logical.name;
    }
  }
  return name;
}

RowId PlaceRow(std::vector<uint8_t>& image, const file::TableDef& def,
               const std::vector<uint8_t>& row, bool hidden) {
  if (row.size() > file::kMaxRowSize) throw Error("O registro é grande demais.");
  const uint16_t flags = hidden ? file::kRowDeleted : 0;
  // Tries each owned page in map order, passing over pages beyond the image or not data pages of
  // this table. A hidden row is written with the deleted flag.
  for (uint32_t p : file::ReadUsageMap(image, def.owned)) {
    if (p >= file::PageCount(image)) continue;
    const std::span<const uint8_t> page = file::Page(image, p);
    if (page[0] != 0x01 || Get32(page, file::kDataTablePage) != def.page) continue;
    const int slot = AppendToPage(image, p, row, flags);
    if (slot >= 0) return RowId{p, static_cast<uint8_t>(slot)};
  }
  // No owned page had room, so a new page is marked in both the owned and the free-space maps. A
  // row that still does not fit is too big for any page.
  const uint32_t p = file::AppendPage(image);
  WriteDataHeader(file::MutablePage(image, p), def.page);
  file::SetUsageMapPage(image, def.owned, p, true);
  file::SetUsageMapPage(image, def.free_space, p, true);
  const int slot = AppendToPage(image, p, row, flags);
  if (slot < 0) throw Error("O registro é grande demais.");
  return RowId{p, static_cast<uint8_t>(slot)};
}

bool ReplaceSlot(std::vector<uint8_t>& image, uint32_t page_number, uint8_t slot,
                 const std::vector<uint8_t>& bytes, uint16_t flags) {
  std::span<uint8_t> page = file::MutablePage(image, page_number);
  const std::vector<file::Slot> slots = file::ReadSlots(page);
  if (slot >= slots.size()) file::Corrupt();
  // Collects every row first, the replaced slot with its new bytes and flags. The fit test then
  // runs before any write, so a false return leaves the page untouched.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint16_t> row_flags;
  size_t total = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i == slot) {
      rows.push_back(bytes);
      row_flags.push_back(flags);
    } else if (slots[i].deleted && slots[i].overflow) {
      // A deleted row keeps its slot but not its bytes, as Access leaves it.
      rows.emplace_back();
      row_flags.push_back(FlagsOf(slots[i]));
    } else {
      rows.push_back(RowBytes(page, slots[i]));
      row_flags.push_back(FlagsOf(slots[i]));
    }
    total += rows.back().size();
  }
  const size_t table_end = kDataRowTable + 2 * slots.size();
  if (table_end + total > kPageSize) return false;
  size_t end = kPageSize;
  // Slot 0 goes at the page end and each next slot just below the one before. Rows of 100, 0 and
  // 50 bytes start at 3996, 3996 and 3946. The row count is not touched.
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t start = end - rows[i].size();
    std::copy(rows[i].begin(), rows[i].end(), page.begin() + static_cast<std::ptrdiff_t>(start));
    file::Put16(page, kDataRowTable + 2 * i, static_cast<uint16_t>(start | row_flags[i]));
    end = start;
  }
  std::fill(page.begin() + static_cast<std::ptrdiff_t>(table_end),
            page.begin() + static_cast<std::ptrdiff_t>(end), 0);
  file::Put16(page, file::kDataFreeSpace, static_cast<uint16_t>(end - table_end));
  return true;
}

std::vector<index::KeyColumn> KeyColumns(const file::TableDef& def,
                                         const file::RealIndexDef& real,
                                         const std::u16string& name) {
  std::vector<index::KeyColumn> columns;
  for (const auto& [number, ascending] : real.columns) {
    size_t at = 0;
    const file::ColumnDef* column = ColumnByNumber(def, number, &at);
    if (!column) file::Corrupt();
    // Text and memo key columns must use sort order 0x409, version 0, the one index_codes
    // describes; other types pass here and are judged by EncodeKey.
    if ((column->column.type == ColumnType::kText || column->column.type == ColumnType::kMemo) &&
        (column->sort_order != 0x409 || column->sort_version != 0)) {
      throw Error("Ordem de classificação não suportada no índice '" + file::Utf8(name) + "'.");
    }
    columns.push_back(index::KeyColumn{column->column.type, ascending});
  }
  return columns;
}

std::vector<uint8_t> RowKey(const file::TableDef& def, const file::RealIndexDef& real,
                            const std::vector<index::KeyColumn>& columns,
                            const file::RawFields& fields, KeyNulls* nulls) {
  std::vector<index::KeyValue> values;
  *nulls = KeyNulls{};
  for (const auto& [number, ascending] : real.columns) {
    size_t at = 0;
    const file::ColumnDef* column = ColumnByNumber(def, number, &at);
    if (!column) file::Corrupt();
    index::KeyValue value;
    const auto& field = fields[at];
    // any records a null field, and any present field clears all.
    if (!field) nulls->any = true;
    if (field) {
      value.null = false;
      nulls->all = false;
      const std::vector<uint8_t>& b = *field;
      switch (column->column.type) {
        case ColumnType::kByte:
          if (b.size() < 1) file::Corrupt();
          value.number = b[0];
          break;
        case ColumnType::kInteger:
          // Byte is read unsigned; Integer and Long are sign-extended, so Integer bytes FF FF give
          // -1.
          value.number = static_cast<int16_t>(Get16(b, 0));
          break;
        case ColumnType::kLong:
          value.number = static_cast<int32_t>(Get32(b, 0));
          break;
        case ColumnType::kText:
          value.text = file::DecodeText(b);
          break;
        default:
          break;  // EncodeKey refuses the type
      }
    }
    values.push_back(std::move(value));
  }
  return index::EncodeKey(columns, values);
}

bool HasEntry(const file::RealIndexDef& real, const KeyNulls& nulls) {
  return !(nulls.all && (real.flags & kIndexIgnoreNulls));
}

void UpdateIndexes(std::vector<uint8_t>& image, const file::TableDef& def,
                   const std::vector<RowId>& removed, const std::vector<AddedRow>& added) {
  for (size_t r = 0; r < def.real_indexes.size(); ++r) {
    const file::RealIndexDef& real = def.real_indexes[r];
    const std::u16string name = IndexName(def, r);
    const std::vector<index::KeyColumn> columns = KeyColumns(def, real, name);
    const std::span<const uint8_t> current = file::Page(image, real.root);
    const std::vector<index::Entry> before = index::ReadLeafPage(current);
    std::vector<index::Entry> entries;
    // Entries of removed rows are dropped before any row is added. An Update that passes a row's
    // old id as removed and its new id as added therefore does not clash with its own old key.
    for (const index::Entry& e : before) {
      const bool gone = std::any_of(removed.begin(), removed.end(), [&](const RowId& id) {
        return id.page == e.data_page && id.row == e.data_row;
      });
      if (!gone) entries.push_back(e);
    }
    // Keys as strings of bytes: GCC 12 at -O3 warns falsely on sets of
    // byte vectors (stringop-overread in their comparison).
    auto text = [](const std::vector<uint8_t>& key) { return std::string(key.begin(), key.end()); };
    // existing grows with each row added in this call, so two added rows with one key are caught
    // as well.
    std::set<std::string> existing;
    for (const index::Entry& e : entries) existing.insert(text(e.key));
    std::set<std::string> keys_before;
    for (const index::Entry& e : before) keys_before.insert(text(e.key));
    uint32_t unique_count = real.unique_count;
    for (const AddedRow& row : added) {
      KeyNulls nulls;
      std::vector<uint8_t> key = RowKey(def, real, columns, *row.fields, &nulls);
      // A null in any field of a primary or required index is refused, even when the index ignores
      // nulls.
      if (nulls.any && (IsPrimary(def, r) || (real.flags & kIndexRequired))) {
        throw Error("O índice '" + file::Utf8(name) + "' não aceita valor vazio.");
      }
      if (!HasEntry(real, nulls)) continue;
      // The duplicate check skips only keys whose fields are all null; a key with some fields null
      // is still checked.
      if ((real.flags & kIndexUnique) && !nulls.all && existing.count(text(key))) {
        throw Error("Valor duplicado no índice '" + file::Utf8(name) + "'.");
      }
      // Access counts the distinct keys ever added, never fewer.
      if (!keys_before.count(text(key)) && !existing.count(text(key))) ++unique_count;
      existing.insert(text(key));
      entries.push_back(index::Entry{std::move(key), row.id.page, row.id.row});
    }
    index::SortEntries(entries);
    const std::optional<std::vector<uint8_t>> page = index::BuildLeafPage(current, entries);
    if (!page || page->size() != kPageSize) {
      throw Error("O índice '" + file::Utf8(name) + "' não cabe em uma página.");
    }
    std::copy(page->begin(), page->end(), file::MutablePage(image, real.root).begin());
    if (unique_count != real.unique_count) {
      file::PutDef32(image, def, real.unique_count_offset, unique_count);
    }
  }
}

void AddRowCount(std::vector<uint8_t>& image, const file::TableDef& def, int delta) {
  // The sum is taken in 64 bits so a negative delta subtracts; the result is stored as 32 bits in
  // the definition.
  file::PutDef32(image, def, file::kDefRowCount,
                 static_cast<uint32_t>(static_cast<int64_t>(def.row_count) + delta));
}

}  // namespace jet::ops
