/*
 * Tests the settings store's value conversions as table cases. ParseFlag reads text as an optional
 * boolean under a given decimal separator, and FlagText and FlagFromText write and read flags. The
 * error helpers build the messages, WithFinalStop ends them, and TextFromData turns stored bytes
 * into text.
 */
#include "settings/store_values.h"

#include "common/final_stop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace settings {
namespace {

// One row of the flag table: the text, the decimal separator in force, and the parse expected,
// nullopt meaning refused.
struct FlagCase {
  std::string text;
  char separator;
  std::optional<bool> expected;
};

// Any nonzero number reads as true and any zero as false, whatever its form ("0.5", "1e3", "+7",
// "-0"). Of words, only true and false are accepted, in any case, and spaces around the text are
// allowed. "0,5" is a number only when ',' is the separator.
TEST(FlagText, ParsesNumbersAndWordsAndRefusesTheRest) {
  const std::vector<FlagCase> cases = {
      {"-1", '.', true},      {"1", '.', true},        {"2", '.', true},
      {"true", '.', true},    {"TRUE", '.', true},     {"True", '.', true},
      {"0", '.', false},      {"00", '.', false},      {"FALSE", '.', false},
      {"false", '.', false},  {"-0", '.', false},      {" 1 ", '.', true},
      {"0.5", '.', true},     {"0,5", ',', true},      {"0.0", '.', false},
      {"1e3", '.', true},     {"0E+7", '.', false},    {"+7", '.', true},
      {"5.", '.', true},      {".5", '.', true},
      // Refused: the caller raises the boolean error with this very text.
      {"yes", '.', std::nullopt}, {"", '.', std::nullopt},
      {" ", '.', std::nullopt},   {"0,5", '.', std::nullopt},
      {"1e", '.', std::nullopt},  {"1 2", '.', std::nullopt},
      {"-", '.', std::nullopt},   {".", '.', std::nullopt},
      {"truee", '.', std::nullopt}, {"$10", '.', std::nullopt},
      {"1.2.3", '.', std::nullopt}, {std::string("1\0", 2), '.', std::nullopt},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(ParseFlag(c.text, c.separator), c.expected);
  }
}

TEST(FlagText, WritesMinusOneAndZero) {
  EXPECT_EQ(FlagText(true), "-1");
  EXPECT_EQ(FlagText(false), "0");
  // The written texts hold no separator, so they read back the same under ',' as under '.'.
  EXPECT_TRUE(FlagFromText(FlagText(true), ','));
  EXPECT_FALSE(FlagFromText(FlagText(false), ','));
}

// The message quotes the refused text exactly, so an empty text shows as ''.
TEST(FlagText, RefusalCarriesTheExactMessage) {
  try {
    FlagFromText("yes", '.');
    FAIL() << "no error";
  } catch (const StoreError& error) {
    EXPECT_STREQ(error.what(), "'yes' is not a valid boolean value");
  }
  try {
    FlagFromText("", '.');
    FAIL() << "no error";
  } catch (const StoreError& error) {
    EXPECT_STREQ(error.what(), "'' is not a valid boolean value");
  }
}

TEST(ErrorTexts, NameTheValueOrKey) {
  EXPECT_EQ(GetDataFailed("Atraso"), "Failed to get data for 'Atraso'");
  EXPECT_EQ(InvalidDataType("HotKey"), "Invalid data type for 'HotKey'");
  EXPECT_EQ(SetDataFailed("TempoMax"), "Failed to set data for 'TempoMax'");
  // Unlike the value names, the key path appears without quotes.
  EXPECT_EQ(CreateKeyFailed(kKeyPath),
            "Failed to create key Software\\Sonvara\\config");
}

TEST(ErrorTexts, FullStopOnlyAfterACharacterSortingAfterDot) {
  using ui::WithFinalStop;
  EXPECT_EQ(WithFinalStop("'' is not a valid boolean value"),
            "'' is not a valid boolean value.");
  // The closing quote byte sorts before '.', so no stop is added after a quoted name.
  EXPECT_EQ(WithFinalStop("Failed to get data for 'Atraso'"),
            "Failed to get data for 'Atraso'");
  EXPECT_EQ(WithFinalStop("Done."), "Done.");
  EXPECT_EQ(WithFinalStop("Abc-"), "Abc-");            // '-' sorts before '.'
  EXPECT_EQ(WithFinalStop("Abc/"), "Abc/.");           // '/' sorts after '.'
  // The last byte is 'o', which sorts after '.', so a stop is added.
  EXPECT_EQ(WithFinalStop("Configura\xE7\xE3o"), "Configura\xE7\xE3o.");
  EXPECT_EQ(WithFinalStop(""), "");
}

// TextFromData cuts at the first zero byte. Without one it takes every byte, bytes above 0x7F are
// kept as they are, and no bytes give an empty text.
TEST(StoredText, EndsAtTheFirstZeroByte) {
  const std::vector<uint8_t> embedded = {'a', 'b', 0, 'c', 'd', 0};
  EXPECT_EQ(TextFromData(embedded), "ab");
  const std::vector<uint8_t> unterminated = {'x', 'y'};
  EXPECT_EQ(TextFromData(unterminated), "xy");
  const std::vector<uint8_t> accented = {'S', 0xE3, 'o', 0};
  EXPECT_EQ(TextFromData(accented), "S\xE3o");
  EXPECT_EQ(TextFromData({}), "");
}

}  // namespace
}  // namespace settings
