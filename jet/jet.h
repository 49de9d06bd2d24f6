// An Access (Jet 4) database file, read and changed in memory.
//
// The whole file is held as one byte image. Opening checks what the layer
// understands and refuses everything else with Error; every change is made on
// a copy of the image and takes effect only when it has succeeded, so a
// refused or failed change leaves the image byte for byte as it was. Writing
// the image back to disk (atomically) is the caller's business.
//
// Scope: Access 2000 and 2002-2003 files (Jet 4, 4096-byte pages), not
// encrypted and without a database password; tables found through
// MSysObjects; rows with fixed and variable columns, null mask and
// compressed Unicode text; indexes whose entries fit one leaf page, on
// integer and text keys in the "General" sort order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jet {

// Every refusal and every fault found in a file. The text is for the user
// (Portuguese, UTF-8) and reaches the error box as it stands.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Column types as the table definition codes them.
enum class ColumnType : uint8_t {
  kBoolean = 0x01,
  kByte = 0x02,
  kInteger = 0x03,
  kLong = 0x04,
  kMoney = 0x05,
  kSingle = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,
  kBinary = 0x09,
  kText = 0x0A,
  kOle = 0x0B,
  kMemo = 0x0C,
  kGuid = 0x0F,
  kNumeric = 0x10,
};

struct Column {
  std::u16string name;
  ColumnType type = ColumnType::kText;
  uint16_t length = 0;      // in bytes, as the definition states it
  bool autonumber = false;  // AutoNumber (Long) column: the table assigns it
  bool required = false;    // the column's Required property
};

// One field as text, or null. Numbers are decimal ("-12"), Yes/No columns
// "1"/"0"; other types as mdb-export prints them.
using Value = std::optional<std::u16string>;

// Where a row lives. Stays valid until that row is deleted or moved by an
// update (Update returns the row's id afterwards).
struct RowId {
  uint32_t page = 0;
  uint8_t row = 0;
  friend bool operator==(const RowId&, const RowId&) = default;
};

struct Row {
  RowId id;
  std::vector<Value> values;  // one per column, in column order
};

class Database;

// A user table of an open database. Owned by its Database.
class Table {
 public:
  virtual ~Table() = default;
  virtual const std::u16string& name() const = 0;
  virtual const std::vector<Column>& columns() const = 0;
  // Index of the named column, letter case ignored; -1 when there is none.
  virtual int FindColumn(std::u16string_view name) const = 0;
  // The number of rows the table definition holds.
  virtual uint32_t RowCount() const = 0;
  // Every row, in storage order.
  virtual std::vector<Row> ReadRows() const = 0;
  // Adds a row: the listed columns take the given values (text is converted
  // to the column's type), every other column its default or null, an
  // AutoNumber column the next number. Throws Error when a value does not
  // fit its column, a required column would stay null, a unique index would
  // hold a key twice, or the change goes beyond what the layer supports.
  virtual RowId Insert(const std::vector<std::pair<int, Value>>& values) = 0;
  // Changes the listed columns of a row; the others keep their bytes.
  virtual RowId Update(RowId id, const std::vector<std::pair<int, Value>>& changes) = 0;
  virtual void Delete(RowId id) = 0;
};

class Database {
 public:
  // Takes the whole file; throws Error for a file the layer refuses.
  static std::unique_ptr<Database> Open(std::vector<uint8_t> file);
  virtual ~Database() = default;
  // The file as it stands now, every successful change included.
  virtual const std::vector<uint8_t>& file() const = 0;
  // The user tables' names (no system tables).
  virtual std::vector<std::u16string> TableNames() const = 0;
  // The named user table (letter case ignored); throws Error when missing.
  virtual Table& OpenTable(std::u16string_view name) = 0;
};

}  // namespace jet
