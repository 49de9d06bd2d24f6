// Windows-free pieces of the settings program: the password scrambling, the
// hot-key and sample-rate codes, the Windows version code, and how loaded
// numbers are brought into a control's range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace utils {

// The key the settings program and the recorder scramble the password with.
inline constexpr uint16_t kChaveSenha = 7342;

// Scrambles (and, applied again, unscrambles) a password byte by byte:
// (K - x - 1) mod 256 with K the key's low byte. Same length as the text.
std::string EmbaralhaSenha(std::string_view text, uint16_t key);

// The one byte that scrambles to the zero byte. The store ends a text at its
// first zero byte, so a password holding it would be read back cut short.
uint8_t ByteScrambledToZero(uint16_t key);

// The Windows version code from what GetVersionEx reported: 1 Windows 95
// family, 2 NT family, 3 version 5.0, 4 version 5.x, 5 version 6.x; 0 when
// the request failed or the platform is unknown.
int VersionCode(bool request_ok, uint32_t platform, uint32_t major, uint32_t minor);

// Stored shortcut codes: virtual key in bits 0..7 plus these.
inline constexpr uint16_t kShortcutShift = 0x2000;
inline constexpr uint16_t kShortcutCtrl = 0x4000;
inline constexpr uint16_t kShortcutAlt = 0x8000;
// The common hot-key control keeps its modifiers in the high byte with other
// bits: Shift 1, Ctrl 2, Alt 4, extended key 8.
inline constexpr uint8_t kControlShift = 0x01;
inline constexpr uint8_t kControlCtrl = 0x02;
inline constexpr uint8_t kControlAlt = 0x04;

// The control's word (virtual key | modifiers << 8) as a stored code; the
// extended-key flag is dropped.
uint16_t ShortcutFromHotKeyControl(uint16_t control_word);
// A stored code as the control's word.
uint16_t HotKeyControlFromShortcut(uint16_t shortcut);

// A number forced into [low, high].
int32_t Clamp(int32_t value, int32_t low, int32_t high);

// A loaded radio-group index: above the last item gives the last item,
// below -1 gives -1 (nothing selected).
int32_t ClampRadioIndex(int32_t index, int32_t item_count);

// The sample-rate list: items, rates, and which index a stored id selects.
inline constexpr int kSampleRateCount = 4;
int32_t SampleRateOf(int index);
std::string_view SampleRateItem(int index);
// An index outside 0..3 selects nothing.
std::optional<int> SampleRateIndexFromStored(int32_t id);

// The characters the user name field swallows when typed.
bool IsFilteredNameCharacter(char32_t c);

// A spin field's text as a number: optional blanks, an optional sign and
// decimal digits that fit 32 bits; anything else counts as the minimum.
int32_t SpinFieldNumber(std::string_view text, int32_t minimum);

// Characters a spin field lets the user type: digits, the two signs and the
// decimal separator (editing keys are not characters and always pass).
bool IsSpinFieldCharacter(char32_t c, char32_t decimal_separator);

}  // namespace utils
