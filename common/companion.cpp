/*
 * Splits program paths into folder and title, joins a folder and a file, and compares class names
 * ignoring ASCII case. It also turns the close check's bound texts into RecorderWaitBounds and
 * each look at the recorder into a RecorderWaitStep. None of these functions keeps state; the
 * Windows side supplies the window, process and clock facts.
 */
#include "common/companion.h"

#include <algorithm>

namespace companion {

namespace {

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t AfterLastSeparator(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  // Both slash kinds count; with neither, the whole path is a file name, so FolderOf gives empty
  // and FileTitle the whole text.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string FolderOf(std::string_view program_path) {
  return std::string(program_path.substr(0, AfterLastSeparator(program_path)));
}

std::string FileTitle(std::string_view program_path) {
  std::string_view name = program_path.substr(AfterLastSeparator(program_path));
  // Only the last dot ends the title: "a.b.exe" gives "a.b"; a name with no dot is kept whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string ProgramPath(std::string_view folder, std::string_view file) {
  std::string path(folder);
  path += file;
  return path;
}

bool SameClassName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}


namespace {

// A whole number of milliseconds, digits only, below a day.
bool ParseMilliseconds(std::string_view text, uint32_t& value) {
  // Eight digits at most keeps result below 100000000, so the multiplication cannot overflow
  // uint32_t before the day check.
  if (text.empty() || text.size() > 8) return false;
  uint32_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint32_t>(c - '0');
  }
  if (result >= 24u * 60 * 60 * 1000) return false;
  value = result;
  return true;
}

}  // namespace

RecorderWaitBounds RecorderWaitBoundsFrom(std::string_view hide_after_text,
                                          std::string_view give_up_after_text) {
  RecorderWaitBounds bounds;
  uint32_t value = 0;
  // The give-up bound is settled first, so the hide bound is capped by its final value: hide
  // "5000" with give-up "2000" gives 2000 for both.
  if (ParseMilliseconds(give_up_after_text, value) && value > 0) bounds.give_up_after_ms = value;
  if (ParseMilliseconds(hide_after_text, value)) bounds.hide_after_ms = value;
  bounds.hide_after_ms = std::min(bounds.hide_after_ms, bounds.give_up_after_ms);
  return bounds;
}

RecorderWaitStep NextRecorderWaitStep(const RecorderWaitBounds& bounds, bool window_present,
                                      bool process_running, uint32_t elapsed_ms, bool hidden) {
  // Order matters: a recorder that is gone starts even past the give-up bound, and giving up wins
  // over hiding.
  if (!window_present && !process_running) return RecorderWaitStep::kStart;
  if (elapsed_ms >= bounds.give_up_after_ms) return RecorderWaitStep::kGiveUp;
  if (!hidden && elapsed_ms >= bounds.hide_after_ms) return RecorderWaitStep::kHide;
  return RecorderWaitStep::kWait;
}

}  // namespace companion
