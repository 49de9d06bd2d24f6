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

static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorLockViolation == ERROR_LOCK_VIOLATION);

// The last error of a call that failed, never 0 (which would mean success
// to RetryWhileHeld).
DWORD Failure() {
  const DWORD code = GetLastError();
  return code ? code : ERROR_GEN_FAILURE;
}

// Attributes the database keeps across a replacement; read-only is not
// among them (a read-only database refuses the replacement, as it should).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

std::vector<uint8_t> WindowsFiles::Read(const std::string& path) {
  const std::wstring wide = WidePath(path);
  std::vector<uint8_t> bytes;
  bool opened = false;
  bool too_big = false;
  const DWORD code = RetryWhileHeld(clock_, [&]() -> uint32_t {
    opened = false;
    // Other programs may have the file open for reading and writing (Jet
    // shares it so): reading beside them is allowed.
    File file(CreateFileW(wide.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Failure();
    opened = true;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return Failure();
    if (size.QuadPart > 1024LL * 1024 * 1024) {
      too_big = true;
      return 0;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), 0);
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      if (!ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) return Failure();
      if (got == 0) break;  // shorter than it was a moment ago
      done += got;
    }
    bytes.resize(done);
    return 0;
  });
  if (too_big) throw Error("O arquivo '" + path + "' é grande demais para esta lista.");
  if (code == 0) return bytes;
  if (!opened) {
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH) {
      throw Error("Não foi possível encontrar o arquivo '" + path + "'.");
    }
    throw Error("Não foi possível abrir o arquivo '" + path + "': " + SystemText(code) + ".");
  }
  throw Error("Não foi possível ler o arquivo '" + path + "': " + SystemText(code) + ".");
}

void WindowsFiles::Replace(const std::string& path, const std::vector<uint8_t>& image) {
  const std::wstring target = WidePath(path);
  // The temporary file lies beside the database, on the same volume, so the
  // move below is a rename.
  const std::wstring temporary = target + L".gravando";
  const auto fail = [&](const char* step, DWORD code) {
    // A scanner may be reading the temporary file too, just closed: its
    // removal is waited out as well, so that it does not stay behind.
    RetryWhileHeld(clock_, [&]() -> uint32_t {
      if (DeleteFileW(temporary.c_str())) return 0;
      const DWORD error = Failure();
      return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    });
    throw Error("Não foi possível gravar o arquivo '" + path + "' (" + step +
                "): " + SystemText(code) + ". O arquivo não foi alterado.");
  };
  {
    // Written once; only opening it waits, for a scanner still reading one
    // left behind by a program that ended before its move.
    File file;
    const DWORD opened = RetryWhileHeld(clock_, [&]() -> uint32_t {
      // One left behind with attributes of the database (hidden, system)
      // would refuse CREATE_ALWAYS with plain attributes.
      SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
      file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
      return file.valid() ? 0 : Failure();
    });
    if (opened != 0) fail("criar o arquivo temporário", opened);
    size_t done = 0;
    while (done < image.size()) {
      DWORD wrote = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(image.size() - done, 1 << 20));
      if (!WriteFile(file.get(), image.data() + done, want, &wrote, nullptr) || wrote == 0) {
        const DWORD code = Failure();
        file.reset();
        fail("escrever", code);
      }
      done += wrote;
    }
    if (!FlushFileBuffers(file.get())) {
      const DWORD code = Failure();
      file.reset();
      fail("descarregar", code);
    }
  }
  // The rename gives the database the temporary file's attributes: those
  // the database has go over to it first. Not being able to is no reason
  // to refuse the change (a volume without them, say).
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kKeptAttributes) != 0) {
    SetFileAttributesW(temporary.c_str(), attributes & kKeptAttributes);
  }
  const DWORD code = RetryWhileHeld(clock_, [&]() -> uint32_t {
    return MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : Failure();
  });
  if (code != 0) fail("substituir", code);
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
