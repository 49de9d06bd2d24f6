// atrasador end to end: the real program, a stand-in recorder that notes
// when it starts, and Wine's registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/store_win.h"
#include "tests/win/win_helpers.h"

namespace {

using wintest::Bytes;

constexpr uint64_t kSecond = 10000000;  // in 100 ns units

class AtrasadorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(wintest::DistFolder().empty()) << "no programs folder given";
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, settings::kKeyPath);
    wintest::ForgetWineVersion("atrasador.exe");
    wintest::CopyInto(wintest::DistFolder() + "atrasador.exe", Launcher());
  }
  void TearDown() override {
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, settings::kKeyPath);
    wintest::ForgetWineVersion("atrasador.exe");
  }

  std::string Launcher() const { return program_folder_ / "atrasador.exe"; }
  std::string RecorderLog() const { return program_folder_ / "captador.log"; }
  void PutRecorder(const wintest::ScratchFolder& where) const {
    wintest::CopyInto(wintest::TestFolder() + "captador.exe", where / "captador.exe");
  }

  // Seconds from start to the one start of the recorder; the launcher must
  // have ended by itself with exit code 0.
  double RunUntilRecorderStarts(const std::string& working_folder = "") {
    const uint64_t started = wintest::Now();
    wintest::Process launcher(Launcher(), working_folder);
    DWORD exit_code = 0;
    EXPECT_TRUE(launcher.WaitExit(15000, &exit_code)) << "launcher still runs";
    EXPECT_EQ(exit_code, 0u);
    // The shell starts the recorder on its own; give it time to note it.
    for (int i = 0; i < 250 && !wintest::FileExists(RecorderLog()); ++i) Sleep(20);
    Sleep(200);  // a second start would have shown by now
    const std::vector<std::string> lines = wintest::ReadLines(RecorderLog());
    EXPECT_EQ(lines.size(), 1u) << "the recorder must start exactly once";
    if (lines.empty()) return -1;
    EXPECT_EQ(lines[0].substr(lines[0].find(' ') + 1), "0") << "no arguments";
    const uint64_t recorder = std::strtoull(lines[0].c_str(), nullptr, 10);
    return static_cast<double>(recorder - started) / kSecond;
  }

  wintest::ScratchFolder program_folder_;
};

TEST_F(AtrasadorTest, StartsTheRecorderBesideItAfterTheDelayAndEnds) {
  PutRecorder(program_folder_);
  // Started from another folder that has a recorder of its own: only the
  // one in the launcher's folder may start.
  const wintest::ScratchFolder elsewhere;
  PutRecorder(elsewhere);
  settings::WriteNumber("Atraso", 2);
  const double seconds = RunUntilRecorderStarts(elsewhere.path());
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, wintest::Allowed(5000) / 1000.0);
  EXPECT_FALSE(wintest::FileExists(elsewhere / "captador.log"));
}

TEST_F(AtrasadorTest, StartsTheRecorderUnderWindowsXp) {
  // The oldest Windows the launcher is built for, as Wine reports it.
  wintest::SetWineVersion("atrasador.exe", "winxp");
  PutRecorder(program_folder_);
  settings::WriteNumber("Atraso", 1);
  const double seconds = RunUntilRecorderStarts();
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, wintest::Allowed(4000) / 1000.0);
}

TEST_F(AtrasadorTest, ZeroDelayStartsAtOnce) {
  PutRecorder(program_folder_);
  settings::WriteNumber("Atraso", 0);
  const double seconds = RunUntilRecorderStarts();
  EXPECT_GE(seconds, 0.0);
  EXPECT_LT(seconds, 3.0);
}

TEST_F(AtrasadorTest, NegativeDelayStartsAtOnceInsteadOfWaitingForDays) {
  PutRecorder(program_folder_);
  settings::WriteNumber("Atraso", -1);
  EXPECT_LT(RunUntilRecorderStarts(), 3.0);
}

TEST_F(AtrasadorTest, MissingRecorderEndsQuietly) {
  settings::WriteNumber("Atraso", 1);
  wintest::Process launcher(Launcher());
  DWORD exit_code = 99;
  bool ended = false;
  // Watch for a box during the whole run.
  for (int i = 0; i < 500 && !ended; ++i) {
    EXPECT_FALSE(wintest::HasMessageBox(launcher.id()));
    ended = launcher.WaitExit(20, &exit_code);
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(exit_code, 0u);
}

TEST_F(AtrasadorTest, FailedReadShowsTheErrorBoxStartsNothingAndEnds) {
  const struct {
    const char* what;
    bool make_key;
    DWORD type;
    std::vector<uint8_t> data;
    const char* text;
  } cases[] = {
      {"no settings key", false, 0, {}, "Failed to get data for 'Atraso'"},
      {"no Atraso value", true, 0, {}, "Failed to get data for 'Atraso'"},
      {"Atraso as text", true, REG_SZ, Bytes(std::string("5", 2)),
       "Invalid data type for 'Atraso'"},
      {"Atraso of eight bytes", true, REG_BINARY, Bytes(std::string(8, '\0')),
       "Failed to get data for 'Atraso'"},
  };
  PutRecorder(program_folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wintest::DeleteKeyTree(HKEY_LOCAL_MACHINE, settings::kKeyPath);
    if (c.make_key) settings::WriteText("Empresa", "x");
    if (c.type != 0) wintest::SetRaw("Atraso", c.type, c.data);

    wintest::Process launcher(Launcher());
    const wintest::MessageBoxView box =
        wintest::WaitForMessageBox(launcher.id(), 10000);
    ASSERT_NE(box.window, nullptr) << "no error box";
    EXPECT_EQ(box.caption, "atrasador");
    EXPECT_EQ(box.text, c.text);
    EXPECT_TRUE(box.error_icon);
    wintest::PressOk(box);
    DWORD exit_code = 0;
    EXPECT_TRUE(launcher.WaitExit(5000, &exit_code)) << "still runs after OK";
    EXPECT_NE(exit_code, 0u);
    EXPECT_FALSE(wintest::FileExists(RecorderLog()));
  }
}

}  // namespace
