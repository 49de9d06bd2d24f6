// What the system fixes about the programs that work beside it: the recorder
// and the line monitor. Both live in the program folder, beside configurador
// and atrasador; every path to one of them is that folder plus its file name.
#pragma once

#include <cstdint>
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


// How long the close check waits for the recorder to end, in milliseconds.
// Past hide_after_ms the settings window goes off the screen and the program
// waits on without a window; past give_up_after_ms the recorder is taken as
// one that will not end, and is left running.
struct RecorderWaitBounds {
  uint32_t hide_after_ms = 3000;
  uint32_t give_up_after_ms = 120000;
};

// The bounds, each taken from its text when that is a whole number of
// milliseconds (the give-up bound at least 1, the hiding at most the
// give-up bound); an empty or malformed text keeps the default.
RecorderWaitBounds RecorderWaitBoundsFrom(std::string_view hide_after_text,
                                          std::string_view give_up_after_text);

// One look of the close check's wait at the recorder.
enum class RecorderWaitStep {
  kWait,     // still there: look again
  kHide,     // still there after a few seconds: hide the window, look again
  kStart,    // window gone and process ended: start the new recorder
  kGiveUp,   // still there at the bound: leave it running, start nothing
};
RecorderWaitStep NextRecorderWaitStep(const RecorderWaitBounds& bounds, bool window_present,
                                      bool process_running, uint32_t elapsed_ms, bool hidden);

}  // namespace companion
