#include "settings/store_win.h"

#include <vector>

namespace settings {

namespace {

bool IsPredefined(HKEY key) {
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
                    HKEY_USERS, HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG,
                    HKEY_DYN_DATA}) {
    if (key == root) return true;
  }
  return false;
}

std::string Name(std::string_view name) { return std::string(name); }

// Step 2 and 3 of a creating writer: test for the key with a read-only open
// and create it when missing, closing every handle again.
void EnsureKey(const StoreLocation& where) {
  HKEY probe = nullptr;
  if (RegOpenKeyExA(where.root, where.path, 0,
                    KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                    &probe) == ERROR_SUCCESS) {
    RegKey closer(probe);
    return;
  }
  HKEY created = nullptr;
  if (RegCreateKeyExA(where.root, where.path, 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS) {
    throw StoreError(CreateKeyFailed(where.path));
  }
  RegKey closer(created);
}

// Opens the key with full access, without creating it. A failed open leaves
// the key empty; the write that follows then fails and names its value.
RegKey OpenForWriting(const StoreLocation& where, KeyCreation creation) {
  if (creation == KeyCreation::kCreateIfMissing) EnsureKey(where);
  HKEY key = nullptr;
  if (RegOpenKeyExA(where.root, where.path, 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
    return RegKey();
  }
  return RegKey(key);
}

void WriteValue(std::string_view name, DWORD type, const void* data,
                DWORD size, KeyCreation creation, const StoreLocation& where) {
  RegKey key = OpenForWriting(where, creation);
  const std::string value_name = Name(name);
  if (!key || RegSetValueExA(key.get(), value_name.c_str(), 0, type,
                             static_cast<const BYTE*>(data),
                             size) != ERROR_SUCCESS) {
    throw StoreError(SetDataFailed(name));
  }
}

}  // namespace

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  if (this != &other) {
    Close();
    key_ = other.Release();
  }
  return *this;
}

HKEY RegKey::Release() {
  HKEY key = key_;
  key_ = nullptr;
  return key;
}

void RegKey::Close() {
  if (key_ && !IsPredefined(key_)) RegCloseKey(key_);
  key_ = nullptr;
}

void WriteFlag(std::string_view name, bool ticked, KeyCreation creation,
               const StoreLocation& where) {
  WriteText(name, FlagText(ticked), creation, where);
}

void WriteNumber(std::string_view name, int32_t value, KeyCreation creation,
                 const StoreLocation& where) {
  WriteValue(name, REG_DWORD, &value, sizeof value, creation, where);
}

void WriteText(std::string_view name, std::string_view text,
               KeyCreation creation, const StoreLocation& where) {
  // The text's bytes and one terminating zero byte.
  std::string data(text);
  WriteValue(name, REG_SZ, data.c_str(), static_cast<DWORD>(data.size() + 1),
             creation, where);
}

StoreReader::StoreReader(const char* path, HKEY root) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    key_ = RegKey(key);
  }
}

std::string StoreReader::ReadText(std::string_view name) const {
  const std::string value_name = Name(name);
  DWORD size = 0;
  if (!key_ || RegQueryValueExA(key_.get(), value_name.c_str(), nullptr,
                                nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size == 0) {
    return std::string();
  }
  // The size asked for first may be stale by the time the data is read (the
  // recorder and this program share the key); ask again when it grew.
  std::vector<uint8_t> data;
  DWORD type = REG_NONE;
  LONG result;
  do {
    data.resize(size);
    result = RegQueryValueExA(key_.get(), value_name.c_str(), nullptr, &type,
                              data.data(), &size);
  } while (result == ERROR_MORE_DATA);
  if (result != ERROR_SUCCESS) throw StoreError(GetDataFailed(name));
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    throw StoreError(InvalidDataType(name));
  }
  data.resize(size);
  return TextFromData(data);
}

bool StoreReader::ReadFlag(std::string_view name) const {
  return FlagFromText(ReadText(name), UserDecimalSeparator());
}

int32_t StoreReader::ReadNumber(std::string_view name) const {
  const std::string value_name = Name(name);
  int32_t value = 0;
  DWORD size = sizeof value;
  DWORD type = REG_NONE;
  // A number is exactly four bytes: longer data does not fit the buffer, and
  // shorter data would leave part of the number undefined.
  if (!key_ ||
      RegQueryValueExA(key_.get(), value_name.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(&value),
                       &size) != ERROR_SUCCESS) {
    throw StoreError(GetDataFailed(name));
  }
  if (type != REG_DWORD) throw StoreError(InvalidDataType(name));
  if (size != sizeof value) throw StoreError(GetDataFailed(name));
  return value;
}

char UserDecimalSeparator() {
  char separator[4] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator,
                     sizeof separator) > 1) {
    return separator[0];
  }
  return '.';
}

}  // namespace settings
