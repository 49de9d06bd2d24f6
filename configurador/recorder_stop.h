// Stopping the running recorder from the settings window: the one sequence
// the window's close check and the telephones page's held database both
// use.
#pragma once

#include <cstdint>

#include "common/companion_win.h"

namespace config {

enum class RecorderStop {
  kEnded,         // its window is gone and its process has ended (or none ran)
  kNewer,         // it started after the given moment: left running
  kStillRunning,  // asked to close, still there at the give-up bound
};

// Finds the running recorder, asks it to close (WM_CLOSE to its window) and
// waits on this window's thread, painting, until its window is gone and its
// process has ended, within `wait`'s bounds: the session's
// (companion::RecorderWaitBoundsOfSession, 3 s to hide, 2 min to give up,
// shorter in the tests' environment), counted from the wait's making. A
// recorder whose process started after `spare_started_after` (in
// companion::SystemTimeNow's units; 0 spares none) is not asked.
RecorderStop StopRecorder(companion::PaintingWait& wait, uint64_t spare_started_after = 0);

}  // namespace config
