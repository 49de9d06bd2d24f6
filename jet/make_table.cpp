#include "jet/make_table.h"

#include <chrono>
#include <cstring>

#include "jet/file.h"
#include "jet/jet.h"
#include "jet/properties.h"
#include "jet/table_ops.h"

namespace jet {

namespace {

using file::Put16;
using file::Put32;

constexpr char16_t kTableName[] = u"telefones";

struct NewColumn {
  std::u16string name;
  uint16_t characters;
};

const NewColumn kColumns[] = {{u"Nome", 50}, {u"Telefone", 20}};

// Full access, as a new object gets it for every account of its container.
constexpr uint32_t kFullAccess = 0x000FFFFF;

// Bytes of an inline usage map row: type 0, first page 0, 64 bytes of bits.
constexpr size_t kMapRowSize = 5 + 64;

void AppendName(std::vector<uint8_t>& out, std::u16string_view name) {
  const std::vector<uint8_t> bytes = file::EncodeText(name, false);
  out.push_back(static_cast<uint8_t>(bytes.size()));
  out.push_back(static_cast<uint8_t>(bytes.size() >> 8));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The definition of `telefones` (two nullable text columns in the General
// sort order, compressed, no index) on a page of its own, its usage maps
// (rows 0 and 1 of umap_page).
void WriteDefinition(std::span<uint8_t> page, uint32_t umap_page) {
  std::vector<uint8_t> def(file::kDefFirstBlock, 0);
  def[0] = 0x02;
  def[1] = 0x01;
  Put32(def, 12, 0x0659);  // constant of every definition
  def[24] = 0x01;          // AutoNumber works in Access only with this set
  def[40] = 0x4E;          // user table
  Put16(def, 41, 2);       // columns a row holds
  Put16(def, 43, 2);       // variable columns
  Put16(def, 45, 2);       // columns
  Put32(def, 47, 0);       // logical indexes
  Put32(def, 51, 0);       // real indexes
  def[55] = 0;             // owned pages: row 0 of the map page
  file::Put24(def, 56, umap_page);
  def[59] = 1;             // pages with free space: row 1
  file::Put24(def, 60, umap_page);
  for (uint16_t i = 0; i < 2; ++i) {
    std::vector<uint8_t> block(25, 0);
    block[0] = static_cast<uint8_t>(ColumnType::kText);
    Put32(block, 1, 0x0659);
    Put16(block, 5, i);  // column number
    Put16(block, 7, i);  // place in the variable offset table
    Put16(block, 9, i);
    Put16(block, 11, 0x0409);  // "General" sort order, version 0
    block[15] = 0x02;          // variable length, may be null
    block[16] = 0x01;          // compressed Unicode
    Put16(block, 23, static_cast<uint16_t>(kColumns[i].characters * 2));
    def.insert(def.end(), block.begin(), block.end());
  }
  for (const NewColumn& column : kColumns) AppendName(def, column.name);
  def.push_back(0xFF);  // no long value column maps
  def.push_back(0xFF);
  Put32(def, 8, static_cast<uint32_t>(def.size()));
  Put16(def, 2, static_cast<uint16_t>(file::kPageSize - 8 - def.size()));
  std::fill(page.begin(), page.end(), 0);
  std::copy(def.begin(), def.end(), page.begin());
}

void WriteMapPage(std::span<uint8_t> page) {
  std::fill(page.begin(), page.end(), 0);
  page[0] = 0x01;
  page[1] = 0x01;
  Put16(page, file::kDataRowCount, 2);
  const size_t first = file::kPageSize - kMapRowSize;
  const size_t second = first - kMapRowSize;
  Put16(page, file::kDataRowTable, static_cast<uint16_t>(first));
  Put16(page, file::kDataRowTable + 2, static_cast<uint16_t>(second));
  Put16(page, file::kDataFreeSpace, static_cast<uint16_t>(second - (file::kDataRowTable + 4)));
}

int ColumnIndex(const file::TableDef& def, std::u16string_view name) {
  for (size_t i = 0; i < def.columns.size(); ++i) {
    if (properties::Fold(def.columns[i].column.name) == properties::Fold(name)) return static_cast<int>(i);
  }
  file::Corrupt();
}

std::vector<uint8_t> Little(uint64_t value, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// Adds a row to a (system) table: data page, row count, indexes.
void AddRow(std::vector<uint8_t>& image, uint32_t table_page, const file::RawFields& fields) {
  const file::TableDef def = file::ReadTableDef(image, table_page);
  const RowId id = ops::PlaceRow(image, def, file::BuildRow(def, fields), false);
  ops::AddRowCount(image, def, 1);
  ops::UpdateIndexes(image, def, {}, {{id, &fields}});
}

double NowAsDate() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(now).count();
  return 25569.0 + seconds / 86400.0;  // days since 1899-12-30
}

}  // namespace

std::vector<uint8_t> MakeTelefonesDatabase(
    std::span<const uint8_t> blank,
    const std::vector<std::pair<std::u16string, std::u16string>>& rows) {
  std::vector<uint8_t> image(blank.begin(), blank.end());
  file::CheckHeader(image);
  const file::TableDef catalog = file::ReadTableDef(image, file::kCatalogPage);
  int32_t tables_container = 0;
  uint32_t aces_page = 0;
  std::optional<std::vector<uint8_t>> owner;
  const int owner_column = ColumnIndex(catalog, u"Owner");
  for (const file::CatalogEntry& entry : file::ReadCatalog(image)) {
    if (entry.type == 3 && entry.name == u"Tables") tables_container = entry.object_id;
    if (entry.type == 1 && entry.name == u"MSysACEs") aces_page = static_cast<uint32_t>(entry.object_id) & 0x00FFFFFF;
    if (properties::Fold(entry.name) == kTableName) throw Error("A tabela 'telefones' já existe.");
    if (entry.name == u"MSysDb") {
      const std::optional<file::StoredRow> row = file::ReadStoredRow(image, catalog, entry.id);
      if (row) owner = file::CrackRow(catalog, row->bytes)[static_cast<size_t>(owner_column)];
    }
  }
  if (tables_container == 0 || aces_page == 0) file::Corrupt();

  const uint32_t definition = file::AppendPage(image);
  const uint32_t maps = file::AppendPage(image);
  WriteDefinition(file::MutablePage(image, definition), maps);
  WriteMapPage(file::MutablePage(image, maps));

  // The catalog entry. The table is owned as the database itself is.
  file::RawFields entry(catalog.columns.size());
  auto set = [&](std::u16string_view column, std::vector<uint8_t> bytes) {
    entry[static_cast<size_t>(ColumnIndex(catalog, column))] = std::move(bytes);
  };
  set(u"Id", Little(definition, 4));
  set(u"ParentId", Little(static_cast<uint32_t>(tables_container), 4));
  const file::ColumnDef& name_column = catalog.columns[static_cast<size_t>(ColumnIndex(catalog, u"Name"))];
  set(u"Name", file::EncodeText(kTableName, name_column.compressed()));
  set(u"Type", Little(1, 2));
  const double now = NowAsDate();
  uint64_t now_bits;
  std::memcpy(&now_bits, &now, 8);
  set(u"DateCreate", Little(now_bits, 8));
  set(u"DateUpdate", Little(now_bits, 8));
  set(u"Flags", Little(0, 4));
  if (owner) entry[static_cast<size_t>(owner_column)] = *owner;
  AddRow(image, file::kCatalogPage, entry);

  // Access control: every account the Tables container lists gets full
  // access to the new table.
  const file::TableDef aces = file::ReadTableDef(image, aces_page);
  const size_t object_column = static_cast<size_t>(ColumnIndex(aces, u"ObjectId"));
  const size_t sid_column = static_cast<size_t>(ColumnIndex(aces, u"SID"));
  std::vector<std::vector<uint8_t>> sids;
  for (const file::StoredRow& row : file::ReadStoredRows(image, aces)) {
    const file::RawFields fields = file::CrackRow(aces, row.bytes);
    const auto& object = fields[object_column];
    if (object && object->size() == 4 &&
        static_cast<int32_t>(file::Get32(*object, 0)) == tables_container && fields[sid_column]) {
      sids.push_back(*fields[sid_column]);
    }
  }
  for (const std::vector<uint8_t>& sid : sids) {
    file::RawFields ace(aces.columns.size());
    ace[static_cast<size_t>(ColumnIndex(aces, u"ACM"))] = Little(kFullAccess, 4);
    ace[static_cast<size_t>(ColumnIndex(aces, u"FInheritable"))] = std::vector<uint8_t>{0};
    ace[object_column] = Little(definition, 4);
    ace[sid_column] = sid;
    AddRow(image, aces_page, ace);
  }

  auto db = Database::Open(std::move(image));
  Table& table = db->OpenTable(kTableName);
  for (const auto& [nome, telefone] : rows) table.Insert({{0, nome}, {1, telefone}});
  return db->file();
}

}  // namespace jet
