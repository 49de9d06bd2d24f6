#include "settings/store_values.h"

#include <algorithm>
#include <cctype>

namespace settings {

namespace {

std::string Quoted(std::string_view before, std::string_view name,
                   std::string_view after) {
  std::string text(before);
  text += '\'';
  text += name;
  text += '\'';
  text += after;
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether text is a floating point number as the user would type one: blanks
// around it, an optional sign, digits with at most one decimal separator (at
// least one digit in all), and an optional exponent with digits. Returns
// whether any digit is not zero in *nonzero (the mantissa decides: an
// exponent cannot turn a zero into something else, and an overflowing
// exponent still means "not zero").
bool ScanNumber(std::string_view text, char decimal_separator, bool* nonzero) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  size_t end = n;
  while (end > i && text[end - 1] == ' ') --end;
  if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  bool separator = false;
  *nonzero = false;
  for (; i < end; ++i) {
    if (IsDigit(text[i])) {
      digits = true;
      if (text[i] != '0') *nonzero = true;
    } else if (text[i] == decimal_separator && !separator) {
      separator = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == end || !IsDigit(text[i])) return false;
    while (i < end && IsDigit(text[i])) ++i;
  }
  return i == end;
}

}  // namespace

std::string GetDataFailed(std::string_view name) {
  return Quoted("Failed to get data for ", name, "");
}

std::string InvalidDataType(std::string_view name) {
  return Quoted("Invalid data type for ", name, "");
}

std::string InvalidBoolean(std::string_view text) {
  return Quoted("", text, " is not a valid boolean value");
}

std::string SetDataFailed(std::string_view name) {
  return Quoted("Failed to set data for ", name, "");
}

std::string CreateKeyFailed(std::string_view key) {
  return "Failed to create key " + std::string(key);
}

std::string_view FlagText(bool ticked) { return ticked ? "-1" : "0"; }

std::optional<bool> ParseFlag(std::string_view text, char decimal_separator) {
  bool nonzero = false;
  if (ScanNumber(text, decimal_separator, &nonzero)) return nonzero;
  if (EqualsNoCase(text, "True")) return true;
  if (EqualsNoCase(text, "False")) return false;
  return std::nullopt;
}

bool FlagFromText(std::string_view text, char decimal_separator) {
  std::optional<bool> flag = ParseFlag(text, decimal_separator);
  if (!flag) throw StoreError(InvalidBoolean(text));
  return *flag;
}

std::string TextFromData(std::span<const uint8_t> data) {
  auto zero = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), zero);
}

}  // namespace settings
