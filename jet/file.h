// The pieces of a Jet 4 file below the table interface: checked byte access,
// data pages and their row offset tables, usage maps, table definitions,
// rows and the catalog (MSysObjects). Shared by the table code, the
// consistency checker and the table maker; every read is bounds-checked and
// throws Error for a file that does not hold together.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jet/jet.h"

namespace jet::file {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kCatalogPage = 2;  // MSysObjects' table definition

// Data page layout.
constexpr size_t kDataFreeSpace = 2;
constexpr size_t kDataTablePage = 4;
constexpr size_t kDataRowCount = 12;
constexpr size_t kDataRowTable = 14;
// Row offset flags. A deleted row has both bits set; a row that moved keeps
// a 4-byte pointer to its bytes under kRowOverflow alone, and the bytes
// are stored under kRowDeleted alone, so that scans pass them by.
constexpr uint16_t kRowDeleted = 0x8000;
constexpr uint16_t kRowOverflow = 0x4000;
constexpr uint16_t kRowOffsetMask = 0x1FFF;
constexpr size_t kMaxRowsPerPage = 255;
constexpr size_t kMaxRowSize = 4060;

// Table definition layout (offsets into the definition's bytes).
constexpr size_t kDefRowCount = 16;
constexpr size_t kDefAutoNumber = 20;
constexpr size_t kDefFirstBlock = 63;

// The one text every damaged or truncated file gives.
[[noreturn]] void Corrupt();

uint16_t Get16(std::span<const uint8_t> bytes, size_t offset);
uint32_t Get24(std::span<const uint8_t> bytes, size_t offset);
uint32_t Get32(std::span<const uint8_t> bytes, size_t offset);
void Put16(std::span<uint8_t> bytes, size_t offset, uint16_t value);
void Put24(std::span<uint8_t> bytes, size_t offset, uint32_t value);
void Put32(std::span<uint8_t> bytes, size_t offset, uint32_t value);

uint32_t PageCount(std::span<const uint8_t> image);
std::span<const uint8_t> Page(std::span<const uint8_t> image, uint32_t page);
std::span<uint8_t> MutablePage(std::vector<uint8_t>& image, uint32_t page);

// One entry of a data page's row offset table, its extent resolved.
struct Slot {
  uint16_t start = 0;
  uint16_t end = 0;  // one past the row's last byte
  bool deleted = false;
  bool overflow = false;
};
std::vector<Slot> ReadSlots(std::span<const uint8_t> page);
// The bytes a slot's row occupies: (page, row) pointer of 4 bytes, as
// overflow rows and long values store it.
RowId ReadRowPointer(std::span<const uint8_t> bytes, size_t offset);

// Text as Jet 4 stores it: UCS-2, or compressed (0xFF 0xFE, then runs of
// one-byte and two-byte characters switched by a zero byte).
std::u16string DecodeText(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeText(std::u16string_view text, bool compress);
// Names in error texts (UTF-8).
std::string Utf8(std::u16string_view text);

// A usage map: a row (4 bytes: row number, 3-byte page) holding an inline
// bitmap (type 0) or references to bitmap pages (type 1).
struct MapRef {
  uint32_t page = 0;
  uint8_t row = 0;
};
MapRef ReadMapRef(std::span<const uint8_t> bytes, size_t offset);
std::vector<uint32_t> ReadUsageMap(std::span<const uint8_t> image, MapRef map);
// Sets or clears one page's bit; throws Error when the map cannot hold it.
// An inline map moves its window, or becomes a reference map, to take a
// page outside it. out_of_range_free: the map counts the pages outside its
// window as set (the database's map of free pages); it becomes a reference
// map when a page beyond its window is taken.
void SetUsageMapPage(std::vector<uint8_t>& image, MapRef map, uint32_t page, bool on,
                     bool out_of_range_free = false);
// Appends a zeroed page to the file and takes it out of the database's
// usage map of free pages (page 1, row 0).
uint32_t AppendPage(std::vector<uint8_t>& image);

struct ColumnDef {
  Column column;
  uint16_t number = 0;      // place in the null mask
  uint16_t var_index = 0;   // place in the variable offset table
  uint16_t fixed_offset = 0;
  uint8_t flags = 0;
  uint8_t ext_flags = 0;
  uint16_t sort_order = 0;  // text: 0x409 is "General"
  uint8_t sort_version = 0;
  bool fixed() const { return (flags & 0x01) != 0; }
  bool compressed() const { return (ext_flags & 0x01) != 0; }
};

struct RealIndexDef {
  uint32_t number = 0;
  std::vector<std::pair<uint16_t, bool>> columns;  // column number, ascending
  MapRef owned;
  uint32_t root = 0;
  uint8_t flags = 0;                  // 0x01 unique, 0x02 ignore nulls, 0x08 required
  size_t unique_count_offset = 0;     // into the definition's bytes
  uint32_t unique_count = 0;
};

struct LogicalIndexDef {
  std::u16string name;
  uint32_t number = 0;
  uint32_t real = 0;
  uint8_t type = 0;  // 0x01 primary key, 0x02 foreign key
};

struct TableDef {
  uint32_t page = 0;
  std::vector<uint32_t> pages;  // the definition's pages, first one first
  std::vector<uint8_t> bytes;   // their contents, later pages without header
  uint32_t row_count = 0;
  uint32_t autonumber = 0;      // the last number given
  uint8_t table_type = 0;
  uint16_t max_columns = 0;
  uint16_t var_columns = 0;
  std::vector<ColumnDef> columns;
  std::vector<RealIndexDef> real_indexes;
  std::vector<LogicalIndexDef> indexes;
  MapRef owned;
  MapRef free_space;
};
TableDef ReadTableDef(std::span<const uint8_t> image, uint32_t page);
// Writes one 4-byte field of the definition at an offset of its bytes.
void PutDef32(std::vector<uint8_t>& image, const TableDef& def, size_t offset, uint32_t value);

// A live row of a table: where the table addresses it (the slot an index
// points at) and where its bytes are (elsewhere for an overflow row).
struct StoredRow {
  RowId id;
  RowId home;
  std::span<const uint8_t> bytes;
};
std::vector<StoredRow> ReadStoredRows(std::span<const uint8_t> image, const TableDef& def);
// The row a slot holds, following an overflow pointer; nullopt when deleted.
std::optional<StoredRow> ReadStoredRow(std::span<const uint8_t> image, const TableDef& def,
                                       RowId id);

// A row split into its fields' bytes (nullopt: null). A Yes/No field is one
// byte, 0 or 1, taken from the null mask.
using RawFields = std::vector<std::optional<std::vector<uint8_t>>>;
RawFields CrackRow(const TableDef& def, std::span<const uint8_t> row);
std::vector<uint8_t> BuildRow(const TableDef& def, const RawFields& fields);

// A field as text (see Value); long values are read from their pages.
Value FormatField(std::span<const uint8_t> image, const ColumnDef& column,
                  const std::optional<std::vector<uint8_t>>& field);
// The bytes of a long value (memo, OLE) field, read from wherever it lives.
std::vector<uint8_t> ReadLongValue(std::span<const uint8_t> image,
                                   std::span<const uint8_t> field);

struct CatalogEntry {
  RowId id;
  int32_t object_id = 0;
  int32_t parent_id = 0;
  std::u16string name;
  int16_t type = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> properties;  // LvProp
};
std::vector<CatalogEntry> ReadCatalog(std::span<const uint8_t> image);
// User tables: type 1, no system flag.
bool IsUserTable(const CatalogEntry& entry);

// Checks the header page; throws Error for what the layer refuses.
void CheckHeader(std::span<const uint8_t> image);

}  // namespace jet::file
