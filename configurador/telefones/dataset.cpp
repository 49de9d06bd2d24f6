/*
 * Works with the telephones database through a Connection and a TableDataset. Connection checks
 * connection strings, keeps the file's bytes next to the Jet database opened from them, and writes
 * changes back through Apply. Apply checks the lock file and the file's current bytes before and
 * after each change. A generation counter goes up whenever the database is replaced, which tells
 * TableDataset to reopen its table. TableDataset keeps a loaded copy of the rows and a cursor. It
 * also keeps a browse, edit or insert state, with one buffered row that Post saves through Apply
 * and Cancel drops.
 */
#include "configurador/telefones/dataset.h"

#include <algorithm>
#include <utility>

namespace db {

namespace {

// Only spaces and tabs are trimmed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII A–Z are folded, so "PROVIDER" matches "Provider" but accented letters must match
    // exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string TelefonesConnectionString(std::string_view folder) {
  // The folder is joined to the file name as given, so it must already end with a separator.
  return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + std::string(folder) +
         "talvane.mdb;Persist Security Info=False";
}

// Parts are split on ';' and blank parts are skipped. A part without '=' has an empty value, and
// unknown names are ignored. A later duplicate replaces an earlier one. For example, "Provider=x ;
// Data Source = a.mdb" gives data_source "a.mdb".
ConnectionString ParseConnectionString(std::string_view text) {
  ConnectionString result;
  bool has_provider = false;
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (Trim(part).empty()) continue;
    const size_t equals = part.find('=');
    const std::string_view name = Trim(part.substr(0, equals));
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trim(part.substr(equals + 1));
    if (SameLetters(name, "Provider")) {
      result.provider = std::string(value);
      has_provider = true;
    } else if (SameLetters(name, "Data Source")) {
      result.data_source = std::string(value);
    } else if (SameLetters(name, "Persist Security Info")) {
      // Any value other than "True", in any letter case, gives false.
      result.persist_security_info = SameLetters(value, "True");
    }
  }
  if (!has_provider || result.provider.empty()) {
    throw Error("A cadeia de conexão não indica o provedor do banco de dados.");
  }
  if (!SameLetters(result.provider, kJetProvider)) {
    throw Error("O provedor '" + result.provider + "' não está registrado neste computador.");
  }
  if (result.data_source.empty()) {
    throw Error("A cadeia de conexão não indica o arquivo do banco de dados.");
  }
  return result;
}

// The extension is replaced only when its dot comes after the last separator. For example, "x.mdb"
// gives "x.ldb", and "C:\a.b\talvane" gives "C:\a.b\talvane.ldb".
std::string LockFileOf(std::string_view database_file) {
  const size_t slash = database_file.find_last_of("\\/");
  const size_t dot = database_file.rfind('.');
  const bool has_extension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  return std::string(has_extension ? database_file.substr(0, dot) : database_file) + ".ldb";
}

// -------------------------------------------------------------- connection

void Connection::Open() {
  // Close runs first, so a read or open that throws leaves the connection closed. The members are
  // set only after both succeed.
  Close();
  const ConnectionString parsed = ParseConnectionString(connection_string_);
  std::vector<uint8_t> image = files_.Read(parsed.data_source);
  auto database = jet::Database::Open(image);
  file_ = parsed.data_source;
  image_ = std::move(image);
  database_ = std::move(database);
  ++generation_;
}

void Connection::Close() {
  database_.reset();
  image_.clear();
  ++generation_;
}

jet::Database& Connection::database() {
  if (!database_) throw Error("O banco de dados não está conectado.");
  return *database_;
}

void Connection::Apply(const std::function<void(jet::Database&)>& change) {
  if (!database_) throw Error("O banco de dados não está conectado.");
  const std::string lock_file = LockFileOf(file_);
  if (files_.InUse(lock_file)) {
    // Without a WhenHeld handler, a held file is refused.
    const HeldAnswer answer = WhenHeld ? WhenHeld(file_) : HeldAnswer::kRefuse;
    if (answer == HeldAnswer::kDeclined) throw Declined();
    // Released means the program we knew of has gone; another one (on
    // another computer, say) may still hold the file.
    if (answer == HeldAnswer::kRefuse || files_.InUse(lock_file)) {
      throw Error("O banco de dados '" + file_ +
                  "' está em uso por outro programa. Feche esse programa antes de alterar a "
                  "lista; nada foi gravado.");
    }
  }
  std::vector<uint8_t> on_disk = files_.Read(file_);
  // The whole file is compared byte for byte with the image last read or written.
  if (on_disk != image_) {
    // Another program wrote the file since we read it: its rows win. The
    // list is shown as the file now holds it and this change is not made.
    auto reloaded = jet::Database::Open(on_disk);
    database_ = std::move(reloaded);
    image_ = std::move(on_disk);
    ++generation_;
    throw Error("O arquivo '" + file_ +
                "' foi alterado por outro programa. A lista foi recarregada e a alteração "
                "não foi gravada.");
  }
  // The layer makes the change on a copy of its image and keeps it only when
  // it succeeded, so a refusal here leaves the database as it was.
  change(*database_);
  try {
    files_.Replace(file_, database_->file());
  } catch (...) {
    // The file still holds the old image: so must the database.
    database_ = jet::Database::Open(image_);
    ++generation_;
    throw;
  }
  // The image now matches what was written, so the next Apply's comparison sees no outside change.
  image_ = database_->file();
}

// ----------------------------------------------------------------- dataset

const char* StateName(State state) {
  switch (state) {
    case State::kInactive: return "inactive";
    case State::kBrowse: return "browse";
    case State::kEdit: return "edit";
    case State::kInsert: return "insert";
  }
  return "?";
}

TableDataset::TableDataset(Connection& connection, std::u16string table_name)
    : connection_(connection), table_name_(std::move(table_name)) {}

void TableDataset::Notify() {
  for (const auto& observer : observers_) observer();
}

jet::Table& TableDataset::table() const {
  // The cached table pointer belongs to one database. When the generation has changed since it was
  // taken, the table is reopened from the current database.
  if (!table_ || table_generation_ != connection_.generation()) {
    table_ = &connection_.database().OpenTable(table_name_);
    table_generation_ = connection_.generation();
  }
  return *table_;
}

void TableDataset::CheckActive() const {
  if (state_ == State::kInactive) throw Error("A tabela não está aberta.");
}

void TableDataset::Open() {
  if (state_ != State::kInactive) return;
  if (!connection_.connected()) connection_.Open();
  // Clearing the pointer forces table() to reopen the table even when the generation is unchanged.
  table_ = nullptr;
  columns_ = table().columns();
  rows_ = table().ReadRows();
  state_ = State::kBrowse;
  modified_ = false;
  current_ = rows_.empty() ? -1 : 0;
  Notify();
}

void TableDataset::Close() {
  if (state_ == State::kInactive) return;
  state_ = State::kInactive;
  rows_.clear();
  buffer_.clear();
  original_.clear();
  columns_.clear();
  modified_ = false;
  insert_at_ = -1;
  current_ = -1;
  table_ = nullptr;
  Notify();
}

const std::vector<jet::Column>& TableDataset::columns() const { return columns_; }

int TableDataset::FindColumn(std::u16string_view name) const {
  if (state_ == State::kInactive) return -1;
  return table().FindColumn(name);
}

int TableDataset::MaxLength(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return 0;
  const jet::Column& c = columns_[static_cast<size_t>(column)];
  // Jet 4 keeps text as UTF-16: the definition's length is in bytes.
  return c.type == jet::ColumnType::kText ? c.length / 2 : 0;
}

int TableDataset::RecordCount() const {
  if (state_ == State::kInactive) return 0;
  // The count comes from the table itself, while RowCount counts the loaded rows plus any row
  // being inserted.
  return static_cast<int>(table().RowCount());
}

int TableDataset::RowCount() const {
  return static_cast<int>(rows_.size()) + (state_ == State::kInsert ? 1 : 0);
}

bool TableDataset::IsInsertRow(int row) const {
  return state_ == State::kInsert && row == insert_at_;
}

std::u16string TableDataset::Text(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 ||
      column >= static_cast<int>(columns_.size())) {
    return {};
  }
  const jet::Value* value = nullptr;
  if (IsInsertRow(row) || (state_ == State::kEdit && row == current_)) {
    value = &buffer_[static_cast<size_t>(column)];
  } else {
    // Shown rows after the insert row map one place back. For example, with insert_at_ 2, shown
    // row 3 is stored row 2.
    const int stored = state_ == State::kInsert && row > insert_at_ ? row - 1 : row;
    value = &rows_[static_cast<size_t>(stored)].values[static_cast<size_t>(column)];
  }
  // A null value reads as an empty string.
  return value->has_value() ? **value : std::u16string();
}

// Reloads the rows but keeps any pending insert or edit. The insert position is clamped to the new
// row count. The edited row is found again by its id.
void TableDataset::LoadRows() {
  rows_ = table().ReadRows();
  columns_ = table().columns();
  buffer_.resize(columns_.size());
  if (state_ == State::kInsert) {
    insert_at_ = std::clamp(insert_at_, 0, static_cast<int>(rows_.size()));
    current_ = insert_at_;
    // This can become -1 when no stored rows remain; SetCurrent later clamps it.
    return_to_ = std::min(return_to_, static_cast<int>(rows_.size()) - 1);
  } else if (state_ == State::kEdit) {
    auto found = std::find_if(rows_.begin(), rows_.end(),
                              [&](const jet::Row& row) { return row.id == edited_id_; });
    if (found != rows_.end()) current_ = static_cast<int>(found - rows_.begin());
  }
  if (current_ >= RowCount()) current_ = RowCount() - 1;
  if (current_ < 0 && RowCount() > 0) current_ = 0;
}

void TableDataset::Refresh() {
  CheckActive();
  LoadRows();
  Notify();
}

// With no rows, the cursor is -1; otherwise it is clamped to the rows shown. For example, row 9 of
// 5 becomes 4.
void TableDataset::SetCurrent(int row) {
  current_ = RowCount() == 0 ? -1 : std::clamp(row, 0, RowCount() - 1);
}

// A row being edited or inserted is saved when it was changed and dropped
// when it was not, before the cursor moves or a new row starts.
void TableDataset::CheckBrowseMode() {
  if (!editing()) return;
  if (modified_) {
    Post();
  } else {
    Cancel();
  }
}

void TableDataset::First() { MoveTo(0); }
void TableDataset::Last() {
  CheckActive();
  CheckBrowseMode();
  SetCurrent(RowCount() - 1);
  Notify();
}
void TableDataset::Prior() { MoveBy(-1); }
void TableDataset::Next() { MoveBy(1); }

int TableDataset::MoveBy(int distance) {
  CheckActive();
  CheckBrowseMode();
  const int from = current_;
  SetCurrent(current_ + distance);
  Notify();
  return current_ - from;
}

void TableDataset::MoveTo(int row) {
  CheckActive();
  // Choosing the current row returns early, so the row being edited is neither saved nor dropped.
  if (row == current_) return;
  // The target is known by its row id: saving or dropping the row being
  // edited may shift the rows' places.
  std::optional<jet::RowId> target;
  if (row >= 0 && row < RowCount() && !IsInsertRow(row)) {
    const int stored = state_ == State::kInsert && row > insert_at_ ? row - 1 : row;
    target = rows_[static_cast<size_t>(stored)].id;
  }
  CheckBrowseMode();
  int place = row;
  if (target) {
    for (size_t i = 0; i < rows_.size(); ++i) {
      // When the target row has gone, place stays at the row number that was asked for and
      // SetCurrent clamps it.
      if (rows_[i].id == *target) place = static_cast<int>(i);
    }
  }
  SetCurrent(place);
  Notify();
}

void TableDataset::StartInsert(int at) {
  // Cancel returns the cursor here when the insert is dropped.
  return_to_ = current_;
  insert_at_ = std::clamp(at, 0, static_cast<int>(rows_.size()));
  buffer_.assign(columns_.size(), std::nullopt);
  original_.clear();
  modified_ = false;
  state_ = State::kInsert;
  current_ = insert_at_;
  Notify();
}

void TableDataset::Insert() {
  CheckActive();
  CheckBrowseMode();
  if (BeforeInsert) BeforeInsert();
  // Inserting at the cursor moves the current row and those below it down one place.
  StartInsert(current_ < 0 ? 0 : current_);
  // AfterInsert may cancel the row it was told about: nothing below.
  if (AfterInsert) AfterInsert();
}

void TableDataset::Append() {
  CheckActive();
  CheckBrowseMode();
  if (BeforeInsert) BeforeInsert();
  StartInsert(static_cast<int>(rows_.size()));
  if (AfterInsert) AfterInsert();
}

void TableDataset::Edit() {
  CheckActive();
  if (editing()) return;
  // Editing an empty table starts an insert.
  if (rows_.empty()) return Insert();
  const jet::Row& row = rows_[static_cast<size_t>(current_)];
  edited_id_ = row.id;
  original_ = row.values;
  buffer_ = row.values;
  modified_ = false;
  state_ = State::kEdit;
  Notify();
}

void TableDataset::SetText(int column, std::u16string text) {
  CheckActive();
  if (column < 0 || column >= static_cast<int>(columns_.size())) return;
  if (!editing()) Edit();
  if (!editing()) return;  // an insert refused by its events
  jet::Value value;
  // An empty text is stored as null.
  if (!text.empty()) value = std::move(text);
  buffer_[static_cast<size_t>(column)] = std::move(value);
  modified_ = true;
  Notify();
}

void TableDataset::Post() {
  CheckActive();
  if (!editing()) return;
  jet::RowId saved;
  try {
    if (state_ == State::kInsert) {
      std::vector<std::pair<int, jet::Value>> values;
      for (size_t i = 0; i < columns_.size(); ++i) {
        // Null and autonumber columns are left out, so the table fills them.
        if (buffer_[i] && !columns_[i].autonumber) {
          values.emplace_back(static_cast<int>(i), buffer_[i]);
        }
      }
      connection_.Apply([&](jet::Database&) { saved = table().Insert(values); });
    } else {
      std::vector<std::pair<int, jet::Value>> changes;
      for (size_t i = 0; i < columns_.size(); ++i) {
        // Only the columns that differ from the values read at Edit are sent.
        if (i >= original_.size() || buffer_[i] != original_[i]) {
          changes.emplace_back(static_cast<int>(i), buffer_[i]);
        }
      }
      const auto found = std::find_if(rows_.begin(), rows_.end(),
                                      [&](const jet::Row& row) { return row.id == edited_id_; });
      // The row is checked against the loaded copy of rows_; Apply separately checks the file on
      // disk.
      if (found == rows_.end() || found->values != original_) {
        throw Error("O registro foi alterado ou apagado por outro programa; cancele a edição.");
      }
      saved = edited_id_;
      if (!changes.empty()) {
        // Update returns the id the row keeps after the change, and the cursor follows that id
        // below.
        connection_.Apply([&](jet::Database&) { saved = table().Update(edited_id_, changes); });
      }
    }
  } catch (...) {
    // The row stays as typed; the list shows the file as it now stands.
    LoadRows();
    Notify();
    throw;
  }
  state_ = State::kBrowse;
  modified_ = false;
  insert_at_ = -1;
  buffer_.assign(columns_.size(), std::nullopt);
  original_.clear();
  LoadRows();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == saved) current_ = static_cast<int>(i);
  }
  Notify();
}

void TableDataset::Cancel() {
  CheckActive();
  if (state_ == State::kInsert) {
    state_ = State::kBrowse;
    insert_at_ = -1;
    // The cursor goes back to where it was before the insert, clamped to the rows left.
    SetCurrent(return_to_);
  } else if (state_ == State::kEdit) {
    state_ = State::kBrowse;
  } else {
    return;
  }
  modified_ = false;
  buffer_.assign(columns_.size(), std::nullopt);
  original_.clear();
  Notify();
}

void TableDataset::Delete() {
  CheckActive();
  // Deleting the row being inserted only drops it. An edit is dropped first, and then the current
  // stored row is deleted.
  if (state_ == State::kInsert) return Cancel();
  if (state_ == State::kEdit) Cancel();
  if (current_ < 0) throw Error("Não há registro para apagar.");
  const jet::RowId id = rows_[static_cast<size_t>(current_)].id;
  try {
    connection_.Apply([&](jet::Database&) { table().Delete(id); });
  } catch (...) {
    LoadRows();
    Notify();
    throw;
  }
  LoadRows();
  Notify();
}

}  // namespace db
