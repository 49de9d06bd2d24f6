// The system's volume name of a drive, alone in its file: a test build of
// the settings window links a substitute in its place.
#include "configurador/disk/disk_page_win.h"

namespace disk {

std::wstring SystemVolumeName(const wchar_t* root) {
  wchar_t name[MAX_PATH + 1] = {};
  if (!GetVolumeInformationW(root, name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
    return {};
  }
  return name;
}

}  // namespace disk
