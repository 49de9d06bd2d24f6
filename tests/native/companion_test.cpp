#include "configurador/companion.h"

#include <gtest/gtest.h>

namespace companion {
namespace {

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithItsBackslash) {
  EXPECT_EQ(FolderOf("C:\\Talvane\\atrasador.exe"), "C:\\Talvane\\");
  EXPECT_EQ(FolderOf("C:\\atrasador.exe"), "C:\\");
  EXPECT_EQ(FolderOf("\\\\server\\share\\x\\a.exe"), "\\\\server\\share\\x\\");
  EXPECT_EQ(FolderOf("atrasador.exe"), "");
  EXPECT_EQ(ProgramPath(FolderOf("D:\\Programas\\Talvane Mono\\atrasador.exe"),
                        kRecorderFile),
            "D:\\Programas\\Talvane Mono\\captador.exe");
}

TEST(ProgramFolder, TitleIsTheFileNameWithoutExtension) {
  EXPECT_EQ(FileTitle("C:\\Talvane\\atrasador.exe"), "atrasador");
  EXPECT_EQ(FileTitle("C:\\dir.v2\\launcher"), "launcher");
  EXPECT_EQ(FileTitle("C:\\x\\a.b.exe"), "a.b");
}

TEST(CompanionWindows, ClassNamesIgnoreLetterCase) {
  EXPECT_TRUE(SameClassName(kApplicationClass, "TApplication"));
  EXPECT_TRUE(SameClassName(kApplicationClass, "TAPPLICATION"));
  EXPECT_FALSE(SameClassName(kApplicationClass, "TApplication2"));
  EXPECT_FALSE(SameClassName(kApplicationClass, "TForm"));
  EXPECT_EQ(std::string(kRecorderTitle), "TALVANE Monitor de Liga\xE7\xF5" "es");
}

}  // namespace
}  // namespace companion
