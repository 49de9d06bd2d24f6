/*
 * Finds the running recorder, returns kNewer when it started after a nonzero moment, and otherwise
 * posts it a close and reports whether the painting wait saw it end.
 */
#include "configurador/recorder_stop.h"

namespace config {

RecorderStop StopRecorder(companion::PaintingWait& wait, uint64_t spare_started_after) {
  companion::RunningRecorder recorder = companion::FindRunningRecorder();
  if (spare_started_after != 0 && recorder.window && recorder.started > spare_started_after) {
    return RecorderStop::kNewer;
  }
  companion::PostClose(recorder.window);
  return wait.ForRecorderToEnd(recorder) ? RecorderStop::kEnded : RecorderStop::kStillRunning;
}

}  // namespace config
