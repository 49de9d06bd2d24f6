// The telephones page's data access: a connection to an Access file named by
// an OLE DB style connection string, and a table dataset with the states,
// cursor, editing and events the page's grid and navigator expect.
//
// The file is read and changed through the Jet file layer (jet/jet.h). Every
// change goes through Connection::Apply, which keeps the file safe:
// - another program holding the database open (its ".ldb" lock file held)
//   refuses the change, unless the page's WhenHeld frees the file first (by
//   closing that program, with the user's consent);
// - a file changed on disk since this program last read or wrote it is
//   reloaded and the change refused, so nobody's rows are overwritten;
// - the changed image replaces the file in one step (FileAccess::Replace),
//   never half written.
// A refused or failed change leaves the file and the row being edited as they
// were, for correction or cancel.
//
// All texts are UTF-8 (errors) or UTF-16 (field values, as the layer holds
// them); Windows conversions happen at the window's edge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jet/jet.h"

namespace db {

// A refusal or failure of the data access, worded for the user (UTF-8).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A change the user chose not to make: nothing was written, and nothing
// more is said.
class Declined : public Error {
 public:
  Declined() : Error("") {}
};

// What became of a held lock file when the page was asked (WhenHeld).
enum class HeldAnswer {
  kRefuse,    // held by a program the page cannot close: refuse the change
  kDeclined,  // the user chose to keep that program running: drop the change
  kReleased,  // that program was closed: look again, and go on if free
};

// The pieces of a connection string this provider understands.
struct ConnectionString {
  std::string provider;
  std::string data_source;  // the database file
  bool persist_security_info = false;
};

constexpr std::string_view kJetProvider = "Microsoft.Jet.OLEDB.4.0";

// "Provider=...;Data Source=<folder>talvane.mdb;Persist Security Info=False"
// for a database folder as the settings hold it (used unchanged: a folder
// without its final backslash names a file beside it).
std::string TelefonesConnectionString(std::string_view folder);

// Splits "name=value;name=value"; names compare without letter case.
// Throws Error for an unknown provider or a missing data source.
ConnectionString ParseConnectionString(std::string_view text);

// The lock file Jet keeps beside an open database: same name, ".ldb".
std::string LockFileOf(std::string_view database_file);

// The file system as the connection needs it. Paths are UTF-8.
class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // The whole file; throws Error (naming the file) when it cannot be read.
  virtual std::vector<uint8_t> Read(const std::string& path) = 0;
  // Replaces the file with `image` in one step: written to a temporary file
  // beside it, flushed, then moved over it. Throws Error, leaving the file
  // as it was, when that fails.
  virtual void Replace(const std::string& path, const std::vector<uint8_t>& image) = 0;
  // True when the file exists and another program holds it open (it cannot
  // be opened for exclusive access). A missing file is not in use.
  virtual bool InUse(const std::string& path) = 0;
};

class Connection {
 public:
  explicit Connection(FileAccess& files) : files_(files) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Asked when a change finds the lock file held, with the database file;
  // not set, the change is refused.
  std::function<HeldAnswer(const std::string& database_file)> WhenHeld;

  void SetConnectionString(std::string text) { connection_string_ = std::move(text); }
  const std::string& connection_string() const { return connection_string_; }
  // Reads the file and opens it with the layer. Throws Error (or jet::Error)
  // and stays closed when that fails.
  void Open();
  void Close();
  bool connected() const { return database_ != nullptr; }
  const std::string& file() const { return file_; }
  jet::Database& database();

  // Applies `change` to the database and writes the result back, following
  // the rules at the top of this file. Throws Error or jet::Error when the
  // change is refused or fails; the database then holds the file as it
  // stands on disk (reloaded when another program changed it).
  void Apply(const std::function<void(jet::Database&)>& change);
  // Grows whenever the database object is replaced (open, reload, restore):
  // tables taken from the previous one are gone.
  int generation() const { return generation_; }

 private:
  FileAccess& files_;
  std::string connection_string_;
  std::string file_;
  std::vector<uint8_t> image_;  // the bytes last read from or written to the file
  std::unique_ptr<jet::Database> database_;
  int generation_ = 0;
};

enum class State { kInactive, kBrowse, kEdit, kInsert };
const char* StateName(State state);

// The table dataset. Rows are shown in the table's storage order; a row
// being inserted stands at its place among them until it is posted.
class TableDataset {
 public:
  TableDataset(Connection& connection, std::u16string table_name);
  TableDataset(const TableDataset&) = delete;
  TableDataset& operator=(const TableDataset&) = delete;

  // Runs before every new row, and right after it has been started.
  std::function<void()> BeforeInsert;
  std::function<void()> AfterInsert;
  // Every change of state, rows, current row or field value.
  void AddObserver(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

  // Connects first when the connection is not open (the failure leaves the
  // dataset inactive and throws).
  void Open();
  // Drops a row being edited or inserted, unsaved.
  void Close();

  State state() const { return state_; }
  bool active() const { return state_ != State::kInactive; }
  bool editing() const { return state_ == State::kEdit || state_ == State::kInsert; }
  bool modified() const { return modified_; }

  // The columns of the table (names, types, sizes).
  const std::vector<jet::Column>& columns() const;
  int FindColumn(std::u16string_view name) const;
  // Longest text a column takes, in characters; 0 when not limited.
  int MaxLength(int column) const;

  // The number of rows the table holds (not counting a row being inserted).
  int RecordCount() const;
  // The rows as shown: the table's rows plus a row being inserted.
  int RowCount() const;
  // The current row, -1 when there is none.
  int current() const { return current_; }
  // On the first / last shown row (both when there is none).
  bool bof() const { return current_ <= 0; }
  bool eof() const { return current_ < 0 || current_ >= RowCount() - 1; }
  // Whether `row` is the row being inserted.
  bool IsInsertRow(int row) const;
  // Field text of a shown row; an empty text for null.
  std::u16string Text(int row, int column) const;

  // Moving first saves a changed row being edited or inserted, and drops
  // one that was not changed (a failed save throws and nothing moves).
  void First();
  void Prior();
  void Next();
  void Last();
  // Returns the distance actually moved (short of `distance` at either end).
  int MoveBy(int distance);
  void MoveTo(int row);
  // Starts a new, empty row before the current one (Insert) or after the
  // last (Append): saves or drops the row being edited, runs BeforeInsert,
  // starts the row, runs AfterInsert.
  void Insert();
  void Append();
  // Starts editing the current row; on an empty table, inserts.
  void Edit();
  // Saves the row being edited or inserted; on failure the row stays in
  // its state for correction or cancel.
  void Post();
  // Drops the row being edited or inserted.
  void Cancel();
  // Deletes the current row (a row being inserted is dropped instead).
  void Delete();
  // Sets a field of the current row, starting to edit it if needed. An
  // empty text stores null.
  void SetText(int column, std::u16string text);
  // Re-reads the rows from the database, keeping a row being edited or
  // inserted.
  void Refresh();

 private:
  void Notify();
  void CheckActive() const;
  void CheckBrowseMode();
  void StartInsert(int at);
  void LoadRows();
  void SetCurrent(int row);
  jet::Table& table() const;

  Connection& connection_;
  std::u16string table_name_;
  std::vector<std::function<void()>> observers_;
  State state_ = State::kInactive;
  std::vector<jet::Row> rows_;   // the table's rows, storage order
  int current_ = -1;             // in shown rows
  bool modified_ = false;
  int insert_at_ = -1;                     // shown index of the row being inserted
  std::vector<jet::Value> buffer_;         // the row being edited or inserted
  std::vector<jet::Value> original_;       // the edited row as it was read
  jet::RowId edited_id_;
  int return_to_ = -1;                     // current row before an insert
  std::vector<jet::Column> columns_;
  mutable jet::Table* table_ = nullptr;
  mutable int table_generation_ = -1;
};

}  // namespace db
