// What the system fixes about the programs that work beside it: the recorder
// and the line monitor. Both live in the program folder, beside configurador
// and atrasador; every path to one of them is that folder plus its file name.
#pragma once

#include <string>
#include <string_view>

namespace companion {

// Texts are in the ANSI code page (1252), as the windows carry them.
inline constexpr char kRecorderFile[] = "captador.exe";
inline constexpr char kMonitorFile[] = "vigia.exe";
inline constexpr char kApplicationClass[] = "Tapplication";
inline constexpr char kRecorderTitle[] = "TALVANE Monitor de Liga\xE7\xF5" "es";
inline constexpr char kMonitorTitle[] = "vigia";

// The folder part of a program's full path, ending with its backslash
// ("C:\Talvane\atrasador.exe" gives "C:\Talvane\"); empty when the path names
// no folder.
std::string FolderOf(std::string_view program_path);

// The file name without folder and extension ("C:\x\atrasador.exe" gives
// "atrasador").
std::string FileTitle(std::string_view program_path);

// program folder + file name.
std::string ProgramPath(std::string_view folder, std::string_view file);

// Window class names are compared without regard to letter case.
bool SameClassName(std::string_view a, std::string_view b);

}  // namespace companion
