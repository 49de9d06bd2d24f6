// The start-up's own stopwatch: with the environment variable
// TALVANE_STARTUP_PROFILE naming a file, each step of the settings window's
// start-up notes when it ended, and the list is appended to that file once
// the window is visible. Without the variable every call returns at once.
#pragma once

namespace startup_profile {

// Notes that `step` (a literal) has just ended.
void Mark(const char* step);
// Appends the steps noted so far, each with its own cost and the time since
// the process was created, to the file; later marks are not written.
void Write();

}  // namespace startup_profile
