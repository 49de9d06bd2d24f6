/*
 * Settings-program helpers that make no Windows calls: a byte-wise password scrambler that undoes
 * itself, conversions between the hot-key control's word and stored shortcut codes, the Windows
 * version code, and range and parsing rules for loaded numbers and typed text. Every function is
 * pure and keeps no state, so they can be called in any order.
 */
#include "configurador/utils.h"

#include <array>
#include <limits>

namespace utils {

std::string EmbaralhaSenha(std::string_view text, uint16_t key) {
  // Only the key's low byte takes part: key 0x0105 scrambles exactly like key 0x0005.
  const uint8_t k = static_cast<uint8_t>(key & 0xFF);
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    const uint8_t x = static_cast<uint8_t>(c);
    // The arithmetic is done in int and cut back to 8 bits, so it works mod 256; with k = 5, x = 2
    // gives 2 and x = 10 gives -6, stored as 250. Applying it twice yields k - (k - x - 1) - 1 =
    // x, which is why the same call unscrambles.
    result.push_back(static_cast<char>(static_cast<uint8_t>(k - x - 1)));
  }
  return result;
}

uint8_t ByteScrambledToZero(uint16_t key) {
  // Solves k - x - 1 = 0 for x, giving k - 1; a key whose low byte is 0 wraps to 255.
  return static_cast<uint8_t>((key & 0xFF) - 1);
}

int VersionCode(bool request_ok, uint32_t platform, uint32_t major, uint32_t minor) {
  if (!request_ok) return 0;
  // Platform 1 gives 1, 2 gives 2, anything else 0; the major version below then overrides this
  // whatever the platform, while any other major, such as 4 on platform 2, keeps the platform's
  // code.
  int code = platform == 1 ? 1 : platform == 2 ? 2 : 0;
  if (major == 5) code = minor == 0 ? 3 : 4;
  if (major == 6) code = 5;
  return code;
}

uint16_t ShortcutFromHotKeyControl(uint16_t control_word) {
  // Bit 3 of the modifier byte (extended key) is never tested, so it is lost: 0x0B41 (Shift, Ctrl,
  // extended, key 0x41) becomes 0x6041.
  const uint8_t modifiers = static_cast<uint8_t>(control_word >> 8);
  uint16_t code = control_word & 0xFF;
  if (modifiers & kControlShift) code |= kShortcutShift;
  if (modifiers & kControlCtrl) code |= kShortcutCtrl;
  if (modifiers & kControlAlt) code |= kShortcutAlt;
  return code;
}

uint16_t HotKeyControlFromShortcut(uint16_t shortcut) {
  uint8_t modifiers = 0;
  // Bits 8..12 of the shortcut are dropped by the 0xFF mask, and only the three flags come back;
  // 0x6041 gives 0x0341.
  if (shortcut & kShortcutShift) modifiers |= kControlShift;
  if (shortcut & kShortcutCtrl) modifiers |= kControlCtrl;
  if (shortcut & kShortcutAlt) modifiers |= kControlAlt;
  return static_cast<uint16_t>((shortcut & 0xFF) | (modifiers << 8));
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : value > high ? high : value;
}

int32_t ClampRadioIndex(int32_t index, int32_t item_count) {
  // With 3 items, 5 gives 2, -4 gives -1 and -1 stays as the no-selection value; with 0 items any
  // index from 0 up gives -1.
  if (index >= item_count) return item_count - 1;
  if (index < -1) return -1;
  return index;
}

namespace {
// The two tables run in parallel: index i's label names rate i.
constexpr std::array<int32_t, kSampleRateCount> kRates = {8000, 11025, 22050, 44100};
constexpr std::array<std::string_view, kSampleRateCount> kItems = {
    "8000Hz", "11025Hz", "22050Hz", "44100Hz"};
}  // namespace

// at() throws std::out_of_range outside 0..3; a negative index turns into a huge size_t and throws
// as well.
int32_t SampleRateOf(int index) { return kRates.at(static_cast<size_t>(index)); }

std::string_view SampleRateItem(int index) { return kItems.at(static_cast<size_t>(index)); }

std::optional<int> SampleRateIndexFromStored(int32_t id) {
  // A stored id is the list index itself.
  if (id < 0 || id >= kSampleRateCount) return std::nullopt;
  return static_cast<int>(id);
}

bool IsFilteredNameCharacter(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U'*': case U'?':
    case U':': case U'<': case U'>': case U'|':
      return true;
    default:
      return false;
  }
}

// Only spaces are skipped, then one sign, then nothing but digits: " +12" gives 12, while "", "-",
// "12 " and "1.5" give the minimum. The digits are summed in 64 bits and the range is checked
// after the sign is applied, so "-2147483648" is accepted and "2147483648" is not.
int32_t SpinFieldNumber(std::string_view text, int32_t minimum) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return minimum;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return minimum;
    value = value * 10 + (text[i] - '0');
    // A bound of 2^31 keeps the magnitude of INT32_MIN reachable and stops a long digit string
    // well before the 64-bit sum could overflow.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return minimum;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() ||
      value < std::numeric_limits<int32_t>::min()) {
    return minimum;
  }
  return static_cast<int32_t>(value);
}

bool IsSpinFieldCharacter(char32_t c, char32_t decimal_separator) {
  // The separator comes from the caller, so whichever character the caller passes is accepted in
  // its place.
  return (c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || c == decimal_separator;
}

}  // namespace utils
