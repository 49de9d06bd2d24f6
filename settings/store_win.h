// Settings store accessor: the registry key every program of the system
// shares. Each write is one whole transaction (open, write one value, close);
// reads share one open key for as long as a StoreReader lives. Every failure
// raises StoreError with its exact text; nothing here catches it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/store_values.h"

namespace settings {

// An open registry key. Move-only; a predefined root is never closed.
class RegKey {
 public:
  RegKey() = default;
  explicit RegKey(HKEY key) : key_(key) {}
  RegKey(RegKey&& other) noexcept : key_(other.Release()) {}
  RegKey& operator=(RegKey&& other) noexcept;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() { Close(); }

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  HKEY Release();
  void Close();

 private:
  HKEY key_ = nullptr;
};

// Where the settings live. Programs use the default; tests may point the
// store at a key of their own.
struct StoreLocation {
  HKEY root = HKEY_LOCAL_MACHINE;
  const char* path = kKeyPath;
};

// Whether a writer may create a missing key first. The password and the
// longest-recording writers open the key as it is and fail when it is
// missing.
enum class KeyCreation { kCreateIfMissing, kOpenOnly };

// The three write transactions.
void WriteFlag(std::string_view name, bool ticked,
               KeyCreation creation = KeyCreation::kCreateIfMissing,
               const StoreLocation& where = {});
void WriteNumber(std::string_view name, int32_t value,
                 KeyCreation creation = KeyCreation::kCreateIfMissing,
                 const StoreLocation& where = {});
void WriteText(std::string_view name, std::string_view text,
               KeyCreation creation = KeyCreation::kCreateIfMissing,
               const StoreLocation& where = {});

// Reads values from one key opened without creating it. A key that fails to
// open is not an error by itself: texts then read as empty and numbers fail.
class StoreReader {
 public:
  explicit StoreReader(const char* path = kKeyPath, HKEY root = HKEY_LOCAL_MACHINE);

  bool is_open() const { return static_cast<bool>(key_); }

  std::string ReadText(std::string_view name) const;
  bool ReadFlag(std::string_view name) const;
  int32_t ReadNumber(std::string_view name) const;

 private:
  RegKey key_;
};

// The decimal separator of the user's number format, as flags are parsed.
char UserDecimalSeparator();

}  // namespace settings
