// Checks that the system maps Windows programs whole: each file named on
// the command line (and this program itself) is mapped as an image, the way
// it is when it runs, and its read-only sections are compared byte for byte
// with the file. One line per file; exit status 1 when any file differs or
// cannot be mapped.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/image/section_compare.h"

namespace {

std::vector<uint8_t> ReadWhole(const wchar_t* path) {
  std::vector<uint8_t> bytes;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 30)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    size_t done = 0;
    while (done < bytes.size() &&
           ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr) &&
           got > 0)
      done += got;
    bytes.resize(done);
  }
  CloseHandle(file);
  return bytes;
}

// An image mapping of a file, as the loader makes one, unmapped at the end.
class MappedImage {
 public:
  explicit MappedImage(const wchar_t* path)
      : module_(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~MappedImage() {
    if (module_) FreeLibrary(module_);
  }
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;
  // The low bits of a resource-only module's handle mark it as such.
  const uint8_t* base() const {
    return module_ ? reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(module_) & ~uintptr_t{3})
                   : nullptr;
  }

 private:
  HMODULE module_;
};

bool Check(const wchar_t* path, const uint8_t* mapped) {
  const std::vector<uint8_t> file = ReadWhole(path);
  std::string why = "cannot be read";
  const auto layout = file.empty() ? std::nullopt : image::ReadLayout(file, &why);
  if (!layout) {
    wprintf(L"FAILED %ls: %hs\n", path, why.c_str());
    return false;
  }
  if (!mapped) {
    wprintf(L"FAILED %ls: not mapped (error %lu)\n", path, GetLastError());
    return false;
  }
  if (const auto difference = image::FirstDifference(*layout, file, mapped)) {
    wprintf(L"DIFFERS %ls: section %hs at rva 0x%x holds 0x%02x, the file 0x%02x\n", path,
            difference->section.c_str(), difference->rva, difference->mapped, difference->in_file);
    return false;
  }
  wprintf(L"ok %ls: %zu sections, %llu bytes of read-only sections as in the file\n", path,
          layout->sections.size(), static_cast<unsigned long long>(image::ComparedBytes(*layout)));
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  bool all = length > 0 && length < MAX_PATH * 4 &&
             Check(self, reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr)));
  for (int i = 1; i < argc; ++i) {
    const MappedImage mapped(argv[i]);
    all = Check(argv[i], mapped.base()) && all;
  }
  fflush(stdout);
  return all ? 0 : 1;
}
