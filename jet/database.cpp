// Database and Table over one file image (jet.h).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "jet/file.h"
#include "jet/jet.h"
#include "jet/properties.h"
#include "jet/table_ops.h"

namespace jet {

namespace {

// Wraps a column's name in single quotes as UTF-8, for the Portuguese error messages below.
std::string Quoted(const Column& column) { return "'" + file::Utf8(column.name) + "'"; }

// A number written in decimal ASCII, optional sign and fraction.
std::optional<std::string> AsciiNumber(std::u16string_view text) {
  // Returns nullopt when any unit is above 0x7F or when nothing is left after trimming spaces.
  // Only the space character is trimmed, so u" -12 " gives "-12", but tabs stay and later make
  // strtoll or strtod reject the text.
  std::string out;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    out += static_cast<char>(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  if (out.empty()) return std::nullopt;
  return out;
}

// Marked noreturn so that a switch case in FieldFromText can end in Invalid without a return after
// it.
[[noreturn]] void Invalid(const Column& column) {
  throw Error("Valor inválido para o campo " + Quoted(column) + ".");
}

// Writes the low size bytes of value, least significant first. Little(0x1234, 4) gives 34 12 00
// 00. A negative number cast to uint64_t gives its two's complement, so -2 in 2 bytes gives FE FF.
std::vector<uint8_t> Little(uint64_t value, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// A field's bytes from its text.
std::vector<uint8_t> FieldFromText(const file::ColumnDef& def, std::u16string_view text) {
  // Turns user text into the stored bytes of one field. Every rejected text throws Error, so no
  // partial field is returned.
  const Column& column = def.column;
  switch (column.type) {
    case ColumnType::kText: {
      // column.length counts bytes and each UTF-16 unit takes 2, so a length of 100 allows 50
      // units. The check runs before compression, so text that would compress smaller is still
      // held to this limit.
      if (text.size() * 2 > column.length) {
        throw Error("O texto do campo " + Quoted(column) + " passa de " +
                    std::to_string(column.length / 2) + " caracteres.");
      }
      return file::EncodeText(text, def.compressed());
    }
    case ColumnType::kMemo: {
      // Builds only an inline long value: a 4-byte header whose bit 31 makes ReadLongValue take
      // the kind 0x80 (data follows in the field), zeros up to byte 12, then the encoded text. No
      // long-value pages are written, so encoded text over 64 bytes is refused.
      std::vector<uint8_t> data = file::EncodeText(text, def.compressed());
      if (data.size() > 64) throw Error("O texto do campo " + Quoted(column) + " é longo demais.");
      std::vector<uint8_t> field = Little(data.size() | 0x80000000u, 4);
      field.resize(12, 0);
      field.insert(field.end(), data.begin(), data.end());
      return field;
    }
    case ColumnType::kBoolean: {
      std::u16string folded;
      // Folds only ASCII A–Z, so "TRUE" and "Yes" match but other cased letters do not.
      for (char16_t c : text) folded += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
      if (folded == u"1" || folded == u"-1" || folded == u"true" || folded == u"yes") return {1};
      if (folded == u"0" || folded == u"false" || folded == u"no") return {0};
      Invalid(column);
    }
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: {
      const auto ascii = AsciiNumber(text);
      if (!ascii) Invalid(column);
      char* end = nullptr;
      errno = 0;
      // errno catches values outside long long. The *end check refuses any trailing text, so "1.5"
      // and "12abc" are invalid. Each type then checks its own range before Little truncates the
      // value to 1, 2 or 4 bytes.
      const long long value = std::strtoll(ascii->c_str(), &end, 10);
      if (errno != 0 || *end != '\0') Invalid(column);
      if (column.type == ColumnType::kByte) {
        if (value < 0 || value > 255) Invalid(column);
        return Little(static_cast<uint64_t>(value), 1);
      }
      if (column.type == ColumnType::kInteger) {
        if (value < -32768 || value > 32767) Invalid(column);
        return Little(static_cast<uint64_t>(value), 2);
      }
      if (value < INT32_MIN || value > INT32_MAX) Invalid(column);
      return Little(static_cast<uint64_t>(value), 4);
    }
    case ColumnType::kSingle:
    case ColumnType::kDouble: {
      const auto ascii = AsciiNumber(text);
      if (!ascii) Invalid(column);
      char* end = nullptr;
      // Overflow to infinity (for example "1e999") and spelled "inf" or "nan" are refused by the
      // isfinite test. For Single the double is narrowed to float, which may round, and is stored
      // as the float's bit pattern.
      const double value = std::strtod(ascii->c_str(), &end);
      if (*end != '\0' || !std::isfinite(value)) Invalid(column);
      if (column.type == ColumnType::kSingle) {
        const float single = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &single, 4);
        return Little(bits, 4);
      }
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      return Little(bits, 8);
    }
    default:
      // The other column types, such as Money, DateTime and Ole, cannot be written from text.
      throw Error("O tipo do campo " + Quoted(column) + " não é suportado.");
  }
}

class DatabaseImpl;

// One open table over its DatabaseImpl's image. columns_ and defaults_ are fixed at construction
// from the catalog's property data. def_ is read again from the image after every committed change
// (Reload), so the row count, autonumber counter and page list stay current.
class TableImpl : public Table {
 public:
  TableImpl(DatabaseImpl& db, const file::CatalogEntry& entry);
  const std::u16string& name() const override { return name_; }
  const std::vector<Column>& columns() const override { return columns_; }
  int FindColumn(std::u16string_view name) const override;
  uint32_t RowCount() const override { return def_.row_count; }
  std::vector<Row> ReadRows() const override;
  RowId Insert(const std::vector<std::pair<int, Value>>& values) override;
  RowId Update(RowId id, const std::vector<std::pair<int, Value>>& changes) override;
  void Delete(RowId id) override;

  uint32_t page() const { return page_; }
  void Reload();

 private:
  std::optional<std::vector<uint8_t>> Field(size_t column, const Value& value) const;
  void CheckRequired(const file::RawFields& fields) const;
  void Commit(std::vector<uint8_t> image);

  DatabaseImpl& db_;
  // The low 24 bits of the catalog object id, used as the table definition's first page.
  uint32_t page_;
  std::u16string name_;
  file::TableDef def_;
  std::vector<Column> columns_;
  // Parallel to columns_: the default-value text from the properties, applied only by Insert.
  std::vector<std::optional<std::u16string>> defaults_;
};

// Owns the file image. Each change is made on a copy of the image, which Replace then swaps in.
// Only catalog entries that pass IsUserTable are kept.
class DatabaseImpl : public Database {
 public:
  explicit DatabaseImpl(std::vector<uint8_t> image) : image_(std::move(image)) {
    file::CheckHeader(image_);
    for (const file::CatalogEntry& entry : file::ReadCatalog(image_)) {
      if (file::IsUserTable(entry)) catalog_.push_back(entry);
    }
  }
  const std::vector<uint8_t>& file() const override { return image_; }
  std::vector<std::u16string> TableNames() const override {
    std::vector<std::u16string> names;
    for (const file::CatalogEntry& entry : catalog_) names.push_back(entry.name);
    return names;
  }
  // Compares names after properties::Fold and returns the already open TableImpl when there is
  // one. The objects are held by unique_ptr, so references handed out stay valid as tables_ grows.
  Table& OpenTable(std::u16string_view name) override {
    const std::u16string folded = properties::Fold(name);
    for (const auto& table : tables_) {
      if (properties::Fold(table->name()) == folded) return *table;
    }
    for (const file::CatalogEntry& entry : catalog_) {
      if (properties::Fold(entry.name) == folded) {
        tables_.push_back(std::make_unique<TableImpl>(*this, entry));
        return *tables_.back();
      }
    }
    throw Error("A tabela '" + file::Utf8(name) + "' não existe.");
  }

  std::vector<uint8_t>& image() { return image_; }
  // Every open table rereads its definition from the new image, since a change through one table
  // can alter its page list, row count or counter.
  void Replace(std::vector<uint8_t> image) {
    image_ = std::move(image);
    for (const auto& table : tables_) table->Reload();
  }

 private:
  std::vector<uint8_t> image_;
  std::vector<file::CatalogEntry> catalog_;
  std::vector<std::unique_ptr<TableImpl>> tables_;
};

TableImpl::TableImpl(DatabaseImpl& db, const file::CatalogEntry& entry)
    : db_(db),
      page_(static_cast<uint32_t>(entry.object_id) & 0x00FFFFFF),
      name_(entry.name),
      def_(file::ReadTableDef(db.image(), page_)) {
  // The catalog entry's property data supplies per-column settings keyed by folded column name. A
  // column with no entry keeps the required flag from the definition and has no default.
  const properties::Properties props = properties::Parse(entry.properties);
  for (const file::ColumnDef& c : def_.columns) {
    Column column = c.column;
    std::optional<std::u16string> default_value;
    const auto found = props.columns.find(properties::Fold(column.name));
    if (found != props.columns.end()) {
      const auto required = found->second.find(u"required");
      // The required flag comes from the first byte of the property data; empty data leaves the
      // definition's flag in place.
      if (required != found->second.end() && !required->second.data.empty()) {
        column.required = required->second.data[0] != 0;
      }
      const auto value = found->second.find(u"defaultvalue");
      // The default text is only decoded here. It is evaluated on each Insert, so a default that
      // EvaluateDefault cannot handle fails only when it is needed.
      if (value != found->second.end()) default_value = file::DecodeText(value->second.data);
    }
    columns_.push_back(column);
    defaults_.push_back(default_value);
  }
}

void TableImpl::Reload() { def_ = file::ReadTableDef(db_.image(), page_); }

int TableImpl::FindColumn(std::u16string_view name) const {
  const std::u16string folded = properties::Fold(name);
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (properties::Fold(columns_[i].name) == folded) return static_cast<int>(i);
  }
  return -1;
}

std::vector<Row> TableImpl::ReadRows() const {
  const std::vector<uint8_t>& image = db_.image();
  std::vector<Row> rows;
  // Each row's id is the id of its first slot. For a moved row that slot holds the pointer, so
  // Update and Delete are given the same id later.
  for (const file::StoredRow& stored : file::ReadStoredRows(image, def_)) {
    const file::RawFields fields = file::CrackRow(def_, stored.bytes);
    Row row;
    row.id = stored.id;
    for (size_t i = 0; i < fields.size(); ++i) {
      row.values.push_back(file::FormatField(image, def_.columns[i], fields[i]));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::vector<uint8_t>> TableImpl::Field(size_t column, const Value& value) const {
  // An empty Value means null, which becomes an absent field (its null-mask bit stays clear in
  // BuildRow).
  if (!value) return std::nullopt;
  return FieldFromText(def_.columns[column], *value);
}

void TableImpl::CheckRequired(const file::RawFields& fields) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    // Booleans never reach here as null: CrackRow and Insert always give them a one-byte field.
    if (columns_[i].required && !fields[i]) {
      throw Error("O campo " + Quoted(columns_[i]) + " é obrigatório.");
    }
  }
}

void TableImpl::Commit(std::vector<uint8_t> image) { db_.Replace(std::move(image)); }

// Steps: encode the given values, fill autonumbers, defaults and boolean false, check required
// fields, then place the row, count it, store the counter and update the indexes. All of this is
// done on a copy, so an Error before Commit leaves the database as it was.
RowId TableImpl::Insert(const std::vector<std::pair<int, Value>>& values) {
  file::RawFields fields(columns_.size());
  std::vector<bool> given(columns_.size(), false);
  for (const auto& [column, value] : values) {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) {
      throw Error("O campo não existe.");
    }
    // A null value for an autonumber column is allowed, because the loop below overwrites it
    // anyway.
    if (columns_[static_cast<size_t>(column)].autonumber && value) {
      throw Error("O campo " + Quoted(columns_[static_cast<size_t>(column)]) +
                  " é numerado automaticamente.");
    }
    given[static_cast<size_t>(column)] = true;
    fields[static_cast<size_t>(column)] = Field(static_cast<size_t>(column), value);
  }
  // Each autonumber column takes the next counter value. With def_.autonumber 41 and one such
  // column, the field gets 42 and 42 is written back to the definition.
  uint32_t autonumber = def_.autonumber;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].autonumber) {
      ++autonumber;
      fields[i] = Little(autonumber, 4);
    } else if (!given[i] && defaults_[i]) {
      const std::optional<std::u16string> text = properties::EvaluateDefault(*defaults_[i]);
      if (!text) {
        throw Error("O valor padrão do campo " + Quoted(columns_[i]) + " não é suportado.");
      }
      fields[i] = Field(i, *text);
    } else if (!given[i] && columns_[i].type == ColumnType::kBoolean) {
      fields[i] = std::vector<uint8_t>{0};
    }
  }
  CheckRequired(fields);
  std::vector<uint8_t> image = db_.image();
  // PlaceRow chooses the page and slot for the new row; the returned id becomes the row's
  // permanent id.
  const RowId id = ops::PlaceRow(image, def_, file::BuildRow(def_, fields), false);
  ops::AddRowCount(image, def_, 1);
  if (autonumber != def_.autonumber) file::PutDef32(image, def_, file::kDefAutoNumber, autonumber);
  // Nothing is removed from the indexes; only the new row with its fields is added.
  ops::UpdateIndexes(image, def_, {}, {{id, &fields}});
  Commit(std::move(image));
  return id;
}

RowId TableImpl::Update(RowId id, const std::vector<std::pair<int, Value>>& changes) {
  // The change is worked out on a copy of the image. stored->home differs from id when the row was
  // moved earlier and id's slot holds only a pointer.
  std::vector<uint8_t> image = db_.image();
  const std::optional<file::StoredRow> stored = file::ReadStoredRow(image, def_, id);
  if (!stored) throw Error("O registro não existe.");
  file::RawFields fields = file::CrackRow(def_, stored->bytes);
  for (const auto& [column, value] : changes) {
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) {
      throw Error("O campo não existe.");
    }
    if (columns_[static_cast<size_t>(column)].autonumber) {
      throw Error("O campo " + Quoted(columns_[static_cast<size_t>(column)]) +
                  " é numerado automaticamente.");
    }
    fields[static_cast<size_t>(column)] = Field(static_cast<size_t>(column), value);
  }
  CheckRequired(fields);
  const std::vector<uint8_t> row = file::BuildRow(def_, fields);
  // The size is checked before the image copy is touched, so a row that is too large changes
  // nothing.
  if (row.size() > file::kMaxRowSize) throw Error("O registro é grande demais.");
  if (!(stored->home == id)) {
    // The old copy elsewhere is deleted and emptied.
    if (!ops::ReplaceSlot(image, stored->home.page, stored->home.row, {},
                          file::kRowDeleted | file::kRowOverflow)) {
      file::Corrupt();
    }
  }
  if (!ops::ReplaceSlot(image, id.page, id.row, row, 0)) {
    // No room at home: the row moves, its slot keeps a pointer to it.
    const RowId target = ops::PlaceRow(image, def_, row, true);
    // Four bytes in the layout ReadRowPointer reads: the row number, then the page number in 24
    // bits, least significant byte first.
    const std::vector<uint8_t> pointer = {target.row, static_cast<uint8_t>(target.page),
                                          static_cast<uint8_t>(target.page >> 8),
                                          static_cast<uint8_t>(target.page >> 16)};
    if (!ops::ReplaceSlot(image, id.page, id.row, pointer, file::kRowOverflow)) file::Corrupt();
  }
  // The row's id stays the same, so its old index entries are removed and it is added again with
  // the new fields.
  ops::UpdateIndexes(image, def_, {id}, {{id, &fields}});
  Commit(std::move(image));
  return id;
}

void TableImpl::Delete(RowId id) {
  // A moved row keeps its pointer slot as its id. Its target slot is emptied, and the home slot is
  // only flagged, so its bytes stay on the page.
  std::vector<uint8_t> image = db_.image();
  const std::optional<file::StoredRow> stored = file::ReadStoredRow(image, def_, id);
  if (!stored) throw Error("O registro não existe.");
  if (!(stored->home == id)) {
    // The moved bytes go too: readers that do not follow the pointer (and
    // take only one of the two flags for "deleted") would still see them.
    if (!ops::ReplaceSlot(image, stored->home.page, stored->home.row, {},
                          file::kRowDeleted | file::kRowOverflow)) {
      file::Corrupt();
    }
  }
  std::span<uint8_t> page = file::MutablePage(image, id.page);
  // Each slot-table entry is 2 bytes, starting at kDataRowTable.
  const size_t at = file::kDataRowTable + 2 * static_cast<size_t>(id.row);
  // Access sets both flag bits on a deleted row (readers differ in which
  // of the two they take as "deleted").
  file::Put16(page, at, static_cast<uint16_t>(file::Get16(page, at) | file::kRowDeleted |
                                              file::kRowOverflow));
  // The row count goes down by one and the id's index entries are removed, on the same copy that
  // Commit swaps in.
  ops::AddRowCount(image, def_, -1);
  ops::UpdateIndexes(image, def_, {id}, {});
  Commit(std::move(image));
}

}  // namespace

// Open runs CheckHeader and reads the catalog in the constructor, so an unreadable or unsupported
// file throws here rather than on first use.
std::unique_ptr<Database> Database::Open(std::vector<uint8_t> file) {
  return std::make_unique<DatabaseImpl>(std::move(file));
}

}  // namespace jet
