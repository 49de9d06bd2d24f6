// Linked into a test build of the settings window in place of the system's
// volume query: every drive's query waits until the test sets the event
// "TalvaneTestVolumeAnswer" (for ever when there is none), then C: answers
// "Parado" and the other drives no name.
#include <windows.h>

#include <cwctype>
#include <string>

#include "configurador/disk/disk_page_win.h"

namespace disk {

std::wstring SystemVolumeName(const wchar_t* root) {
  HANDLE answer = OpenEventW(SYNCHRONIZE, FALSE, L"TalvaneTestVolumeAnswer");
  if (answer == nullptr) {
    Sleep(INFINITE);
  }
  WaitForSingleObject(answer, INFINITE);
  CloseHandle(answer);
  return std::towlower(root[0]) == L'c' ? L"Parado" : L"";
}

}  // namespace disk
