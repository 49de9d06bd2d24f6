// The settings store against Wine's real registry.
#include "settings/store_win.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/win/win_helpers.h"

namespace settings {
namespace {

using wintest::Bytes;
using wintest::GetRaw;
using wintest::SetRaw;

// Each test starts and ends with the key under HKEY_LOCAL_MACHINE deleted, so no value outlives
// its test and a test such as NoKeyAtAll really meets a missing key.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override { wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, kKeyPath); }
  void TearDown() override { wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, kKeyPath); }
};

// Runs an operation that must fail and returns its error text.
std::string ErrorOf(const std::function<void()>& operation) {
  // Only StoreError is caught; any other exception leaves the test as a failure. When nothing
  // throws, "(no error)" is returned, so the EXPECT_EQ that follows shows a plain mismatch.
  try {
    operation();
  } catch (const StoreError& error) {
    return error.what();
  }
  return "(no error)";
}

// Produces the four bytes of a REG_DWORD, low byte first. For example, 32833 is 0x8041, which
// gives {0x41, 0x80, 0x00, 0x00}.
std::vector<uint8_t> Dword(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// With no key, the three reads fail in three different ways. A text reads as empty, a flag fails
// while parsing that empty text, and a number fails to fetch any data.
TEST_F(StoreTest, NoKeyAtAll) {
  const StoreReader store(kKeyPathSlash);
  EXPECT_FALSE(store.is_open());
  EXPECT_EQ(store.ReadText("Empresa"), "");
  EXPECT_EQ(ErrorOf([&] { store.ReadFlag("IniWin"); }),
            "'' is not a valid boolean value");
  EXPECT_EQ(ErrorOf([&] { store.ReadNumber("Atraso"); }),
            "Failed to get data for 'Atraso'");

  // The first creating write brings the key into being.
  WriteFlag("aviso", true);
  EXPECT_TRUE(wintest::KeyExists(HKEY_LOCAL_MACHINE, kKeyPath));
  // This reader uses kKeyPath, while the reader above used kKeyPathSlash; both reach the key that
  // the write created.
  EXPECT_TRUE(StoreReader(kKeyPath).ReadFlag("aviso"));
}

// With kOpenOnly, a missing key is an error and is not created. Once a default write has made the
// key, the same kOpenOnly write succeeds.
TEST_F(StoreTest, WriterWithoutCreationFailsOnMissingKey) {
  EXPECT_EQ(ErrorOf([] { WriteText("TempoMax", "30", KeyCreation::kOpenOnly); }),
            "Failed to set data for 'TempoMax'");
  EXPECT_FALSE(wintest::KeyExists(HKEY_LOCAL_MACHINE, kKeyPath));

  WriteNumber("Atraso", 3);  // creates the key
  WriteText("TempoMax", "30", KeyCreation::kOpenOnly);
  EXPECT_EQ(StoreReader(kKeyPathSlash).ReadText("TempoMax"), "30");
}

TEST_F(StoreTest, WritesTheExactRegistryData) {
  WriteFlag("hide", true);
  WriteFlag("aviso", false);
  WriteNumber("HotKey", 32833);
  WriteNumber("Atraso", -7);
  WriteText("NomeRamal", "Recep\xE7\xE3o");
  WriteText("Empresa", "");

  // Each length passed to std::string counts the terminating zero, so every REG_SZ value must hold
  // its text plus one zero byte, and an empty text still holds one byte. -7 is stored as its
  // two's-complement DWORD 0xFFFFFFF9.
  const struct {
    const char* name;
    DWORD type;
    std::vector<uint8_t> data;
  } expected[] = {
      {"hide", REG_SZ, Bytes(std::string("-1", 3))},
      {"aviso", REG_SZ, Bytes(std::string("0", 2))},
      {"HotKey", REG_DWORD, Dword(32833)},
      {"Atraso", REG_DWORD, Dword(0xFFFFFFF9u)},
      {"NomeRamal", REG_SZ, Bytes(std::string("Recep\xE7\xE3o", 9))},
      {"Empresa", REG_SZ, Bytes(std::string("", 1))},
  };
  for (const auto& value : expected) {
    SCOPED_TRACE(value.name);
    DWORD type = REG_NONE;
    EXPECT_EQ(GetRaw(value.name, &type), value.data);
    EXPECT_EQ(type, value.type);
  }

  const StoreReader store(kKeyPathSlash);
  // "Hide" is read back although "hide" was written; names ignore letter case.
  EXPECT_TRUE(store.ReadFlag("Hide"));
  EXPECT_FALSE(store.ReadFlag("aviso"));
  EXPECT_EQ(store.ReadNumber("HotKey"), 32833);
  EXPECT_EQ(store.ReadNumber("Atraso"), -7);
  EXPECT_EQ(store.ReadText("NomeRamal"), "Recep\xE7\xE3o");
  EXPECT_EQ(store.ReadText("Empresa"), "");
}

TEST_F(StoreTest, FlagTexts) {
  const struct {
    std::string stored;
    bool ticked;
  } accepted[] = {{"-1", true},  {"1", true},   {"2", true},    {"true", true},
                  {"0", false},  {"00", false}, {"FALSE", false}};
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.stored);
    SetRaw("PedeSenha", REG_SZ, Bytes(c.stored + '\0'));
    EXPECT_EQ(StoreReader(kKeyPathSlash).ReadFlag("PedeSenha"), c.ticked);
  }
  // Any other text, even an empty one, makes the read throw, and the error quotes the stored text.
  for (const std::string refused : {"yes", ""}) {
    SetRaw("PedeSenha", REG_SZ, Bytes(refused + '\0'));
    EXPECT_EQ(ErrorOf([] { StoreReader(kKeyPathSlash).ReadFlag("PedeSenha"); }),
              "'" + refused + "' is not a valid boolean value");
  }
}

TEST_F(StoreTest, WrongRegistryTypes) {
  using Read = std::function<void(const StoreReader&)>;
  const Read number = [](const StoreReader& s) { s.ReadNumber("HotKey"); };
  const Read flag = [](const StoreReader& s) { s.ReadFlag("HotKey"); };
  const Read text = [](const StoreReader& s) { s.ReadText("HotKey"); };
  // When the data fits a number's four bytes but has the wrong type, the error is "Invalid data
  // type". When it is longer than four bytes, as with a six-byte text or an eight-byte REG_QWORD,
  // or shorter, as with a two-byte REG_DWORD, the error is "Failed to get data".
  const struct {
    const char* what;
    DWORD type;
    std::vector<uint8_t> data;
    Read read;
    const char* error;
  } cases[] = {
      // "12" is three ANSI bytes: it fits a number's four and is refused
      // for its type; a longer text does not fit at all.
      {"short text as number", REG_SZ, Bytes(std::string("12", 3)), number,
       "Invalid data type for 'HotKey'"},
      {"long text as number", REG_SZ, Bytes(std::string("12345", 6)), number,
       "Failed to get data for 'HotKey'"},
      {"binary as number", REG_BINARY, Dword(5), number,
       "Invalid data type for 'HotKey'"},
      {"eight bytes as number", REG_QWORD, Bytes(std::string(8, '\1')), number,
       "Failed to get data for 'HotKey'"},
      {"two bytes as number", REG_DWORD, Bytes("\1\1"), number,
       "Failed to get data for 'HotKey'"},
      {"number as flag", REG_DWORD, Dword(1), flag,
       "Invalid data type for 'HotKey'"},
      {"number as text", REG_DWORD, Dword(1), text,
       "Invalid data type for 'HotKey'"},
      {"binary as text", REG_BINARY, Bytes("ab"), text,
       "Invalid data type for 'HotKey'"},
      {"multi-string as text", REG_MULTI_SZ, Bytes(std::string("a\0b\0\0", 5)),
       text, "Invalid data type for 'HotKey'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetRaw("HotKey", c.type, c.data);
    // A fresh reader is built for each case, so it reads the value that SetRaw has just replaced.
    EXPECT_EQ(ErrorOf([&] { c.read(StoreReader(kKeyPathSlash)); }), c.error);
  }

  // A missing number is a failure too; a missing text is simply empty.
  wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, kKeyPath);
  // Writing any value recreates the key, so the reads below fail only because their values are
  // missing, not because the key is.
  WriteText("SendTo", "x");
  const StoreReader store(kKeyPathSlash);
  EXPECT_EQ(ErrorOf([&] { store.ReadNumber("TempoDeleta"); }),
            "Failed to get data for 'TempoDeleta'");
  EXPECT_EQ(store.ReadText("Empresa"), "");
  EXPECT_EQ(store.ReadText("UserSMTP"), "");
}

// REG_EXPAND_SZ is accepted as text and returned unexpanded. A text ends at its first zero byte,
// and a value with no bytes reads as empty.
TEST_F(StoreTest, TextsAcceptExpandableStringsAndEndAtTheFirstZero) {
  SetRaw("PathArquivos", REG_EXPAND_SZ, Bytes(std::string("%TEMP%\\rec", 11)));
  SetRaw("NomeRamal", REG_SZ, Bytes(std::string("ab\0cd\0", 6)));
  SetRaw("Empresa", REG_SZ, {});  // a value of no bytes at all
  const StoreReader store(kKeyPathSlash);
  EXPECT_EQ(store.ReadText("PathArquivos"), "%TEMP%\\rec");  // not expanded
  EXPECT_EQ(store.ReadText("NomeRamal"), "ab");
  EXPECT_EQ(store.ReadText("Empresa"), "");
}

TEST_F(StoreTest, NamesIgnoreLetterCase) {
  const struct {
    const char* written;
    const char* read;
  } pairs[] = {{"iniwin", "IniWin"}, {"hide", "Hide"},
               {"PathBD", "PathBd"}, {"CadTel", "Cadtel"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.written);
    WriteFlag(pair.written, false);
    WriteFlag(pair.read, true);  // replaces the same value
    EXPECT_TRUE(StoreReader(kKeyPathSlash).ReadFlag(pair.written));
  }
  // Each pair wrote two names that differ only in case. A count of four values, one per pair,
  // shows that each second write replaced the first.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  EXPECT_EQ(values, 4u);
}

TEST_F(StoreTest, BothFormsOfTheKeyNameOpenTheSameKey) {
  WriteNumber("Atraso", 12);
  EXPECT_EQ(StoreReader(kKeyPath).ReadNumber("Atraso"), 12);
  EXPECT_EQ(StoreReader(kKeyPathSlash).ReadNumber("Atraso"), 12);
  // A writer given a StoreLocation with the kKeyPathSlash form also reaches the key that kKeyPath
  // opens.
  WriteText("TempoMax", "90", KeyCreation::kOpenOnly,
            StoreLocation{HKEY_LOCAL_MACHINE, kKeyPathSlash});
  EXPECT_EQ(StoreReader(kKeyPath).ReadText("TempoMax"), "90");
}

// reg.exe prints the name, four spaces, the type, four spaces and the data. A DWORD appears in
// hex, and a true flag appears as its stored text -1.
TEST_F(StoreTest, RegQueryReadsWhatTheStoreWrote) {
  WriteNumber("Atraso", 7);
  WriteText("TempoMax", "45");
  WriteFlag("iniwin", true);
  WriteText("PortaSMTP", "587");
  const std::string output =
      wintest::RunAndCapture("reg.exe query HKLM\\Software\\Sonvara\\config");
  EXPECT_NE(output.find("Atraso    REG_DWORD    0x7"), std::string::npos) << output;
  EXPECT_NE(output.find("TempoMax    REG_SZ    45"), std::string::npos) << output;
  EXPECT_NE(output.find("iniwin    REG_SZ    -1"), std::string::npos) << output;
  EXPECT_NE(output.find("PortaSMTP    REG_SZ    587"), std::string::npos) << output;
}

TEST_F(StoreTest, RefusedKeyCreation) {
  // The registry refuses a lasting key under a volatile one.
  const char kParent[] = "Software\\TalvaneVolatileRoot";
  wintest::DeleteKeyTree(HKEY_CURRENT_USER, kParent);
  HKEY created = nullptr;
  // The parent key is created with REG_OPTION_VOLATILE, so the store's attempt to create a lasting
  // "config" key under it is refused.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kParent, 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &created, nullptr),
            ERROR_SUCCESS);
  // The raw handle is given to RegKey, whose get() supplies the root for the StoreLocation below.
  RegKey root(created);
  EXPECT_EQ(ErrorOf([&] {
              WriteFlag("MonitorHD", true, KeyCreation::kCreateIfMissing,
                        StoreLocation{root.get(), "config"});
            }),
            "Failed to create key config");
  // The handle is closed before the parent's tree is deleted from HKEY_CURRENT_USER.
  root.Close();
  wintest::DeleteKeyTree(HKEY_CURRENT_USER, kParent);
}

}  // namespace
}  // namespace settings
