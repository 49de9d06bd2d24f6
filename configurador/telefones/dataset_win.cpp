#include "configurador/telefones/dataset_win.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "common/text_win.h"
#include "win/unique_handle.h"

namespace db {

namespace {

std::wstring WidePath(const std::string& utf8) { return ui::Wide(utf8); }

// The system's own wording of an error code, without its line end.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "erro " + std::to_string(code);
  return ui::Utf8(text) + " (" + std::to_string(code) + ")";
}

using File = win::UniqueHandle;

}  // namespace

std::vector<uint8_t> WindowsFiles::Read(const std::string& path) {
  // Other programs may have the file open for reading and writing (Jet
  // shares it so): reading beside them is allowed.
  File file(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH) {
      throw Error("Não foi possível encontrar o arquivo '" + path + "'.");
    }
    throw Error("Não foi possível abrir o arquivo '" + path + "': " + SystemText(code) + ".");
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) {
    throw Error("Não foi possível ler o arquivo '" + path + "': " +
                SystemText(GetLastError()) + ".");
  }
  if (size.QuadPart > 1024LL * 1024 * 1024) {
    throw Error("O arquivo '" + path + "' é grande demais para esta lista.");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) {
      throw Error("Não foi possível ler o arquivo '" + path + "': " +
                  SystemText(GetLastError()) + ".");
    }
    if (got == 0) break;  // shorter than it was a moment ago
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

void WindowsFiles::Replace(const std::string& path, const std::vector<uint8_t>& image) {
  const std::wstring target = WidePath(path);
  // The temporary file lies beside the database, on the same volume, so the
  // move below is a rename.
  const std::wstring temporary = target + L".gravando";
  const auto fail = [&](const char* step, DWORD code) {
    DeleteFileW(temporary.c_str());
    throw Error("Não foi possível gravar o arquivo '" + path + "' (" + step +
                "): " + SystemText(code) + ". O arquivo não foi alterado.");
  };
  {
    File file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) fail("criar o arquivo temporário", GetLastError());
    size_t done = 0;
    while (done < image.size()) {
      DWORD wrote = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(image.size() - done, 1 << 20));
      if (!WriteFile(file.get(), image.data() + done, want, &wrote, nullptr) || wrote == 0) {
        const DWORD code = GetLastError();
        file.reset();
        fail("escrever", code);
      }
      done += wrote;
    }
    if (!FlushFileBuffers(file.get())) {
      const DWORD code = GetLastError();
      file.reset();
      fail("descarregar", code);
    }
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail("substituir", GetLastError());
  }
}

bool WindowsFiles::InUse(const std::string& path) {
  // Jet keeps its lock file open, shared, while any program has the
  // database open; a lock file left behind by a program that ended opens
  // exclusively and blocks nothing. A lock file that cannot be looked at
  // for another reason counts as held: better refuse than overwrite.
  File file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) return false;
  const DWORD code = GetLastError();
  return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
}

}  // namespace db
