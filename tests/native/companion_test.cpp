/*
 * Tests the helpers for the companion programs: splitting a program's path into its folder and
 * title, matching window class names, reading the recorder wait bounds from text, and choosing the
 * next step while waiting for the recorder to end. Each is a pure function checked against tables
 * of inputs.
 */
#include "common/companion.h"

#include <gtest/gtest.h>

namespace companion {
namespace {

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithItsBackslash) {
  EXPECT_EQ(FolderOf("C:\\Talvane\\atrasador.exe"), "C:\\Talvane\\");
  EXPECT_EQ(FolderOf("C:\\atrasador.exe"), "C:\\");
  // A UNC path keeps its leading double backslash, and a bare file name has no folder.
  EXPECT_EQ(FolderOf("\\\\server\\share\\x\\a.exe"), "\\\\server\\share\\x\\");
  EXPECT_EQ(FolderOf("atrasador.exe"), "");
  EXPECT_EQ(ProgramPath(FolderOf("D:\\Programas\\Talvane Mono\\atrasador.exe"),
                        kRecorderFile),
            "D:\\Programas\\Talvane Mono\\captador.exe");
}

TEST(ProgramFolder, TitleIsTheFileNameWithoutExtension) {
  EXPECT_EQ(FileTitle("C:\\Talvane\\atrasador.exe"), "atrasador");
  // Only the last dot of the file name starts the extension; a dot in a folder name does not
  // count.
  EXPECT_EQ(FileTitle("C:\\dir.v2\\launcher"), "launcher");
  EXPECT_EQ(FileTitle("C:\\x\\a.b.exe"), "a.b");
}

TEST(CompanionWindows, ClassNamesIgnoreLetterCase) {
  EXPECT_TRUE(SameClassName(kApplicationClass, "TApplication"));
  EXPECT_TRUE(SameClassName(kApplicationClass, "TAPPLICATION"));
  EXPECT_FALSE(SameClassName(kApplicationClass, "TApplication2"));
  EXPECT_FALSE(SameClassName(kApplicationClass, "TForm"));
  // The literal is split because a hex escape takes every hex digit after it, so written together
  // the e of es would join the last escape.
  EXPECT_EQ(std::string(kRecorderTitle), "TALVANE Monitor de Liga\xE7\xF5" "es");
}

TEST(RecorderWait, BoundsFromTheirTexts) {
  const RecorderWaitBounds defaults;
  EXPECT_EQ(defaults.hide_after_ms, 3000u);
  EXPECT_EQ(defaults.give_up_after_ms, 120000u);
  struct Case {
    const char* hide;
    const char* give_up;
    uint32_t hide_after_ms;
    uint32_t give_up_after_ms;
  } cases[] = {
      {"", "", 3000, 120000},        {"500", "4000", 500, 4000},
      {"0", "1", 0, 1},              {"", "2000", 2000, 2000},    // hiding never after the bound
      {"x", "4000x", 3000, 120000},  {"-1", "0", 3000, 120000},   // malformed or zero: default
      {"86400000", "99999999", 3000, 120000},                     // a day or more: default
      {" 500", "4000 ", 3000, 120000},
  };
  // A bad field falls back to its default, and hiding is capped at the give-up bound: an empty
  // hide with a give-up of 2000 gives 2000, not 3000. Zero is accepted for hiding but not for
  // giving up, and surrounding spaces make a text malformed.
  for (const Case& c : cases) {
    const RecorderWaitBounds bounds = RecorderWaitBoundsFrom(c.hide, c.give_up);
    EXPECT_EQ(bounds.hide_after_ms, c.hide_after_ms) << c.hide << " / " << c.give_up;
    EXPECT_EQ(bounds.give_up_after_ms, c.give_up_after_ms) << c.hide << " / " << c.give_up;
  }
}

TEST(RecorderWait, StartsOnlyWhenWindowAndProcessAreBothGone) {
  const RecorderWaitBounds bounds{3000, 120000};
  using S = RecorderWaitStep;
  struct Case {
    bool window, process;
    uint32_t elapsed;
    bool hidden;
    S step;
  } cases[] = {
      {false, false, 0, false, S::kStart},        // nothing was running
      {false, false, 200000, true, S::kStart},    // ended at the last moment: still started
      {true, true, 100, false, S::kWait},
      {false, true, 100, false, S::kWait},        // window gone, process still finishing
      {true, false, 100, false, S::kWait},        // window still there
      {false, true, 3000, false, S::kHide},
      {false, true, 3000, true, S::kWait},        // hidden once
      {true, true, 119999, true, S::kWait},
      {false, true, 120000, true, S::kGiveUp},
      {true, true, 120000, false, S::kGiveUp},
  };
  // Both gone means start, even past the give-up bound. Otherwise reaching the bound gives up, and
  // hiding happens once, at hide_after_ms, with the window gone and the process still running.
  for (const Case& c : cases) {
    EXPECT_EQ(NextRecorderWaitStep(bounds, c.window, c.process, c.elapsed, c.hidden), c.step)
        << c.window << c.process << " " << c.elapsed << " " << c.hidden;
  }
}

}  // namespace
}  // namespace companion
