/*
 * Checks the helper functions in utils against fixed expectations: the password scrambler, the
 * version code, hot-key code conversion, clamping of loaded numbers, the sample-rate list, the
 * name-character filter and spin-field parsing. Each test stands alone, and most are driven by a
 * table of rows, so a failure reports the inputs that caused it.
 */
#include "configurador/utils.h"

#include <gtest/gtest.h>

#include <string>

namespace utils {
namespace {

// Every byte value is scrambled under keys that share a low byte (0xAE three ways) and under 0 and
// 0xFF, which checks the round trip, the per-byte result ~(b - K) with K as the low byte, and that
// 0xFFAE scrambles exactly like 0x00AE.
TEST(EmbaralhaSenha, EveryByteRoundTripsAndTheKeysUpperByteIsIrrelevant) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const uint16_t key : {uint16_t{7342}, uint16_t{0x00AE}, uint16_t{0xFFAE},
                             uint16_t{0}, uint16_t{0xFF}}) {
    const std::string scrambled = EmbaralhaSenha(all, key);
    ASSERT_EQ(scrambled.size(), all.size());
    EXPECT_EQ(EmbaralhaSenha(scrambled, key), all) << "key " << key;
    EXPECT_EQ(scrambled, EmbaralhaSenha(all, static_cast<uint16_t>(key & 0xFF)))
        << "key " << key;
    for (int b = 0; b < 256; ++b) {
      // With K = 0xAE, byte 0xAE gives ~0 = 0xFF and byte 0xAF gives ~1 = 0xFE.
      EXPECT_EQ(static_cast<uint8_t>(scrambled[b]),
                static_cast<uint8_t>(~static_cast<uint8_t>(b - (key & 0xFF))))
          << "byte " << b;
    }
  }
}

TEST(EmbaralhaSenha, KnownValuesEqualCharactersAndTheZeroByte) {
  EXPECT_EQ(EmbaralhaSenha("", kChaveSenha), "");
  // K = 7342 & 0xFF = 0xAE: 'a' (0x61) gives 0xAE - 0x61 - 1 = 0x4C ('L').
  EXPECT_EQ(EmbaralhaSenha("a", kChaveSenha), "L");
  // '1' (0x31) gives 0xAE - 0x31 - 1 = 0x7C, and each character is scrambled on its own, so equal
  // characters give equal bytes.
  EXPECT_EQ(EmbaralhaSenha("aa1", kChaveSenha), std::string("LL\x7C"));
  // The byte that scrambles to zero is K - 1, since ~(0xAD - 0xAE) = ~0xFF = 0, so a scrambled
  // result can hold an embedded NUL; that is why the expected string is built with an explicit
  // length.
  EXPECT_EQ(ByteScrambledToZero(kChaveSenha), 0xAD);
  EXPECT_EQ(EmbaralhaSenha("\xAD", kChaveSenha), std::string(1, '\0'));
}

TEST(VersionCode, FollowsPlatformAndVersion) {
  struct Row { bool ok; uint32_t platform, major, minor; int code; };
  // The row with ok false gives 0; the others fix the code for each platform and major.minor pair,
  // including platform 0 giving 0 and major 10 on platform 2 giving 2.
  const Row rows[] = {
      {false, 2, 6, 1, 0}, {true, 1, 4, 10, 1}, {true, 2, 4, 0, 2},
      {true, 0, 4, 0, 0},  {true, 2, 5, 0, 3},  {true, 2, 5, 1, 4},
      {true, 2, 5, 2, 4},  {true, 2, 6, 0, 5},  {true, 2, 6, 2, 5},
      {true, 2, 10, 0, 2}, {true, 3, 6, 1, 5},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VersionCode(r.ok, r.platform, r.major, r.minor), r.code)
        << r.platform << " " << r.major << "." << r.minor;
  }
}

TEST(HotKeyCodes, ControlWordAndStoredCodeConvertBothWays) {
  struct Row { uint16_t control; uint16_t stored; };
  // In the control word the high byte holds Shift 0x01, Ctrl 0x02, Alt 0x04 and the low byte holds
  // the key; the stored code moves these to 0x2000, 0x4000 and 0x8000, so 0x0652 becomes 0xC052.
  const Row rows[] = {
      {0x0441, 0x8041},                          // Alt+A
      {0x0652, 0xC052},                          // Ctrl+Alt+R
      {0x0152, 0x2052},                          // Shift+R
      {0x0770, 0xE070},                          // Ctrl+Shift+Alt+F1
      {0x0252, 0x4052},                          // Ctrl+R
      {0x0000, 0x0000},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ShortcutFromHotKeyControl(r.control), r.stored) << std::hex << r.control;
    EXPECT_EQ(HotKeyControlFromShortcut(r.stored), r.control) << std::hex << r.stored;
  }
  // The extended-key flag is not stored.
  EXPECT_EQ(ShortcutFromHotKeyControl(0x0C2E), 0x802E);  // Alt+Delete, extended
}

TEST(LoadedNumbers, ClampedToTheControlsRange) {
  EXPECT_EQ(Clamp(30, 0, 25), 25);
  EXPECT_EQ(Clamp(-3, 0, 25), 0);
  EXPECT_EQ(Clamp(1, 0, 25), 1);
  EXPECT_EQ(Clamp(40, 0, 25), 25);
  EXPECT_EQ(Clamp(101, 0, 100), 100);
  // An index past the last item is pulled down to count - 1, so 7 with 2 items gives 1, while any
  // negative index becomes -1.
  EXPECT_EQ(ClampRadioIndex(7, 2), 1);
  EXPECT_EQ(ClampRadioIndex(-5, 2), -1);
  EXPECT_EQ(ClampRadioIndex(-1, 2), -1);
  EXPECT_EQ(ClampRadioIndex(0, 2), 0);
}

TEST(SampleRates, ItemsRatesAndStoredIndex) {
  const int32_t rates[] = {8000, 11025, 22050, 44100};
  const char* items[] = {"8000Hz", "11025Hz", "22050Hz", "44100Hz"};
  for (int i = 0; i < kSampleRateCount; ++i) {
    EXPECT_EQ(SampleRateOf(i), rates[i]);
    EXPECT_EQ(SampleRateItem(i), items[i]);
    // Stored values equal the indices; anything outside 0..kSampleRateCount-1 yields nullopt
    // rather than a clamped index.
    EXPECT_EQ(SampleRateIndexFromStored(i), i);
  }
  EXPECT_EQ(SampleRateIndexFromStored(9), std::nullopt);
  EXPECT_EQ(SampleRateIndexFromStored(-1), std::nullopt);
}

TEST(NameFilter, SwallowsExactlyTheEightCharacters) {
  const std::u32string swallowed = U"/\\*?:<>|";
  // Every code point below 0x3000 is tried, so adding a character to the filter or dropping one
  // fails here.
  for (char32_t c = 0; c < 0x3000; ++c) {
    EXPECT_EQ(IsFilteredNameCharacter(c), swallowed.find(c) != std::u32string::npos)
        << static_cast<uint32_t>(c);
  }
}

TEST(SpinField, TextAsNumber) {
  struct Row { const char* text; int32_t number; };
  // A lone sign, a comma, letters, or a value beyond the int32 range such as 2147483648 yields the
  // default passed in (0 here); a leading space or a plus sign is accepted.
  const Row rows[] = {
      {"0", 0}, {"25", 25}, {"30", 30}, {"-3", -3}, {"+7", 7}, {" 5", 5},
      {"", 0}, {"-", 0}, {"+", 0}, {"1,5", 0}, {"abc", 0}, {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"99999999999", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(SpinFieldNumber(r.text, 0), r.number) << r.text;
  // Digits, the minus sign and the separator passed in are accepted; '.' is refused when the
  // separator is ','.
  EXPECT_TRUE(IsSpinFieldCharacter(U'7', U','));
  EXPECT_TRUE(IsSpinFieldCharacter(U',', U','));
  EXPECT_TRUE(IsSpinFieldCharacter(U'-', U','));
  EXPECT_FALSE(IsSpinFieldCharacter(U'.', U','));
  EXPECT_FALSE(IsSpinFieldCharacter(U'a', U','));
}

}  // namespace
}  // namespace utils
