// Settings store: the parts that need no registry call. How values are
// encoded (flags as "-1"/"0", texts cut at the first zero byte), how a flag
// text is read back, and the exact error texts every reader and writer raises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace settings {

// The one key every program of the system shares; the recorder reads it too.
inline constexpr char kKeyPath[] = "Software\\Sonvara\\config";
// The settings window and the password check name it with a final backslash.
inline constexpr char kKeyPathSlash[] = "Software\\Sonvara\\config\\";

// Every failure of the store. The text is final: it reaches the error box
// unchanged (apart from the full stop rule applied there).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Error texts, with the value name, key name or offending text in place.
std::string GetDataFailed(std::string_view name);
std::string InvalidDataType(std::string_view name);
std::string InvalidBoolean(std::string_view text);
std::string SetDataFailed(std::string_view name);
std::string CreateKeyFailed(std::string_view key);

// A flag is stored as "-1" when ticked and "0" when not.
std::string_view FlagText(bool ticked);

// Reads a flag's text. A text that parses as a number in the user's number
// format (decimal_separator) is true when the number is not zero; otherwise
// "True" and "False" in any letter case; anything else, the empty text
// included, has no value.
std::optional<bool> ParseFlag(std::string_view text, char decimal_separator);

// Same as ParseFlag, but raises StoreError(InvalidBoolean(text)) on failure.
bool FlagFromText(std::string_view text, char decimal_separator);

// A stored text ends at its first zero byte (the registry keeps whatever
// bytes were written, terminator or not).
std::string TextFromData(std::span<const uint8_t> data);

}  // namespace settings
