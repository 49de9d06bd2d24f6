// What Windows reads out of the shipped files (the 64-bit builds in
// dist/win64) with its own calls: the version resources against the build's
// version, the icon every program carries, and the setup program's manifest.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "talvane_version.h"
#include "tests/win/win_helpers.h"

namespace {

// The buffer holds 64 characters more than the UTF-8 text has bytes, and UTF-8 never takes more
// UTF-16 units than bytes. With a length of -1 the conversion also counts the terminating null, so
// the resize drops one from what it returns. For example, "Início" is 7 bytes and gives 7 with the
// null, so the result holds 6 characters.
std::wstring Wide(const char* utf8) {
  std::wstring wide(64 + std::char_traits<char>::length(utf8), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(),
                                                      static_cast<int>(wide.size()))) - 1);
  return wide;
}

// One row per shipped file. It gives the FileDescription the file must carry, the file type its
// fixed version info must name, whether the icon test checks it, and the code page its first
// translation must name.
struct Program {
  const char* file;
  const char* description;  // UTF-8
  DWORD type;
  bool icon;
  WORD code_page;  // of the string table: Unicode, or the language's ANSI one
};

// The order matters to the icon test: the first program here with an icon supplies the picture
// that every later one must match.
const Program kPrograms[] = {
    {"configurador.exe", "Configurações do Talvane Mono", VFT_APP, true, 1200},
    {"atrasador.exe", "Início retardado do gravador Talvane Mono", VFT_APP, true, 1200},
    {"usbfone.dll", "Biblioteca do monofone USB do Talvane Mono", VFT_DLL, false, 1200},
    // NSIS names the language's ANSI code page.
    {"talvane-setup.exe", "Instalação do Talvane Mono", VFT_APP, true, 1252},
};

// A file's version resource, as GetFileVersionInfo gives it.
class VersionInfo {
 public:
  // A size of zero, or a failed read, leaves the buffer empty. Then found() is false and every
  // query answers null.
  explicit VersionInfo(const std::wstring& path) {
    DWORD ignored = 0;
    data_.resize(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (!data_.empty() &&
        !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data_.size()), data_.data())) {
      data_.clear();
    }
  }
  bool found() const { return !data_.empty(); }
  const VS_FIXEDFILEINFO* Fixed() {
    return static_cast<const VS_FIXEDFILEINFO*>(Query(L"\\", sizeof(VS_FIXEDFILEINFO)));
  }
  // The first language and code page of the string tables.
  std::pair<WORD, WORD> Translation() {
    // The Translation value holds language and code page pairs of two WORDs each. Only the first
    // pair is read. A missing value gives {0, 0}, which String then turns into a path no table
    // has.
    const auto* pair = static_cast<const WORD*>(Query(L"\\VarFileInfo\\Translation", 4));
    return pair ? std::pair{pair[0], pair[1]} : std::pair<WORD, WORD>{0, 0};
  }
  std::wstring String(const wchar_t* name) {
    const auto [language, code_page] = Translation();
    wchar_t path[128];
    // For example, language 0x0416 and code page 1200 (0x04b0) give
    // \StringFileInfo\041604b0\CompanyName.
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", language, code_page, name);
    const auto* text = static_cast<const wchar_t*>(Query(path, 0));
    // A value that is not found reads as "<missing>", so a failed comparison shows that text.
    return text ? text : L"<missing>";
  }

 private:
  // The at_least check refuses a value shorter than the structure the caller will read. Strings
  // pass 0 because their length varies.
  void* Query(const wchar_t* what, UINT at_least) {
    void* value = nullptr;
    UINT size = 0;
    if (data_.empty() || !VerQueryValueW(data_.data(), what, &value, &size) || size < at_least) {
      return nullptr;
    }
    return value;
  }
  std::vector<BYTE> data_;
};

TEST(ProgramResources, VersionOfEveryProgramIsTheBuilds) {
  const DWORD numbers[] = {TALVANE_VERSION_NUMBERS};
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file);
    VersionInfo info(Wide((wintest::DistFolder() + program.file).c_str()));
    ASSERT_TRUE(info.found());
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The file version and the product version must both equal the build's four numbers.
    for (const auto& [ms, ls] : {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
                                 {fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
      EXPECT_EQ(HIWORD(ms), numbers[0]);
      EXPECT_EQ(LOWORD(ms), numbers[1]);
      EXPECT_EQ(HIWORD(ls), numbers[2]);
      EXPECT_EQ(LOWORD(ls), numbers[3]);
    }
    EXPECT_EQ(fixed->dwFileType, program.type);
    // Portuguese (Brazil).
    EXPECT_EQ(info.Translation(), (std::pair<WORD, WORD>{0x0416, program.code_page}));
    EXPECT_EQ(info.String(L"CompanyName"), Wide(TALVANE_COMPANY));
    EXPECT_EQ(info.String(L"ProductName"), Wide(TALVANE_PRODUCT));
    EXPECT_EQ(info.String(L"ProductVersion"), Wide(TALVANE_VERSION_TEXT));
    EXPECT_EQ(info.String(L"FileVersion"), Wide(TALVANE_VERSION_TEXT));
    EXPECT_EQ(info.String(L"FileDescription"), Wide(program.description));
    EXPECT_EQ(info.String(L"OriginalFilename"), Wide(program.file));
    EXPECT_EQ(info.String(L"LegalCopyright"), Wide(TALVANE_COPYRIGHT));
  }
  // The settings window's label shows major and minor.
  EXPECT_EQ(std::to_string(numbers[0]) + "." + std::to_string(numbers[1]), TALVANE_VERSION_SHORT);
}

// A module loaded for its resources only.
class ResourceFile {
 public:
  // Loading as a data file and image resource maps the file without running any of its code, and
  // still lets the Find and Load resource calls reach its resources.
  explicit ResourceFile(const std::string& path)
      : module_(LoadLibraryExA(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;
  ~ResourceFile() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  // A resource's bytes, empty when there is none.
  std::string Bytes(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceW(module_, name, type);
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
    return data ? std::string(data, SizeofResource(module_, found)) : std::string();
  }

 private:
  HMODULE module_;
};

// Returning FALSE stops the enumeration after the first name. A group named by a string is
// recorded as null, which fails the test.
BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPCWSTR*>(found) = IS_INTRESOURCE(name) ? name : nullptr;
  return FALSE;
}

#pragma pack(push, 2)
// Packing to 2 makes each entry 14 bytes, the layout of the entries that follow a group icon
// directory's 6-byte header (reserved, type, count).
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The pixels of one image of an icon, drawn on white, row by row.
std::vector<COLORREF> IconPixels(HICON icon, int size) {
  std::vector<COLORREF> pixels;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, size, size};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL)) {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) pixels.push_back(GetPixel(dc, x, y));
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

TEST(ProgramResources, ProgramsCarryTheIconInEverySize) {
  // What each size looks like, the same for every program.
  std::vector<std::vector<COLORREF>> first_look;
  for (const Program& program : kPrograms) {
    if (!program.icon) continue;
    SCOPED_TRACE(program.file);
    ResourceFile file(wintest::DistFolder() + program.file);
    ASSERT_NE(file.get(), nullptr);
    // The file's icon is its first icon group, as the shell takes it.
    LPCWSTR group = nullptr;
    EnumResourceNamesW(file.get(), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, FirstName,
                       reinterpret_cast<LONG_PTR>(&group));
    ASSERT_NE(group, nullptr);
    const std::string directory = file.Bytes(MAKEINTRESOURCEW(14), group);
    // The header alone is 6 bytes. The size check after it needs the file to hold exactly the
    // entries the count names, for example 6 + 6 × 14 = 90 bytes for six images.
    ASSERT_GE(directory.size(), 6u);
    const auto* entries = reinterpret_cast<const GroupEntry*>(directory.data() + 6);
    // The count is the third WORD of the header, at bytes 4 and 5.
    const size_t count = reinterpret_cast<const WORD*>(directory.data())[2];
    ASSERT_EQ(directory.size(), 6 + count * sizeof(GroupEntry));
    std::set<std::pair<int, int>> formats;
    std::vector<std::vector<COLORREF>> look;
    for (size_t i = 0; i < count; ++i) {
      const GroupEntry& entry = entries[i];
      formats.emplace(entry.width, entry.bits);
      std::string image = file.Bytes(MAKEINTRESOURCEW(3) /* RT_ICON */, MAKEINTRESOURCEW(entry.id));
      ASSERT_EQ(image.size(), entry.bytes);
      // TRUE asks for an icon rather than a cursor. 0x00030000 is the format version this call
      // takes for icon resources.
      HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()),
                                            static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                            entry.width, entry.height, LR_DEFAULTCOLOR);
      ASSERT_NE(icon, nullptr) << entry.width << " px, " << entry.bits << " bits";
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(icon, &info));
      BITMAP colours{};
      GetObjectW(info.hbmColor, sizeof colours, &colours);
      EXPECT_EQ(colours.bmWidth, entry.width);
      EXPECT_EQ(colours.bmHeight, entry.height);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
      // Only the 32-bit images are drawn and compared. The 8-bit ones are checked for size and
      // format only.
      if (entry.bits == 32) look.push_back(IconPixels(icon, entry.width));
      DestroyIcon(icon);
    }
    EXPECT_EQ(formats, (std::set<std::pair<int, int>>{
                           {16, 32}, {32, 32}, {48, 32}, {16, 8}, {32, 8}, {48, 8}}));
    // Transparent corners, covered middle.
    for (const auto& pixels : look) {
      ASSERT_FALSE(pixels.empty());
      // The images are square, so the square root of the pixel count gives the side. For example,
      // 2304 pixels give 48, and the middle pixel is at index 48 × 24 + 24.
      const size_t size = static_cast<size_t>(std::sqrt(pixels.size()));
      // The top left pixel must stay white, that is transparent over the white fill, while the
      // middle must be drawn.
      EXPECT_EQ(pixels.front(), RGB(255, 255, 255));
      EXPECT_NE(pixels[size * (size / 2) + size / 2], RGB(255, 255, 255));
    }
    // The first program with an icon sets the reference. Every later one must give the same pixels
    // for each size, in the same order.
    if (first_look.empty()) {
      first_look = look;
    } else {
      EXPECT_TRUE(look == first_look) << "another picture than configurador.exe's";
    }
  }
}

// The setup program asks for an administrator and names the Windows
// versions it knows, so that Windows runs it neither virtualised nor in a
// compatibility mode.
TEST(ProgramResources, SetupManifestAsksForAnAdministratorAndNamesItsWindows) {
  ResourceFile setup(wintest::DistFolder() + "talvane-setup.exe");
  ASSERT_NE(setup.get(), nullptr);
  // The manifest is read from resource type 24 with ID 1, the ID this test requires.
  const std::string manifest = setup.Bytes(MAKEINTRESOURCEW(24) /* RT_MANIFEST */,
                                           MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos) << manifest;
  const char* const kSupportedOs[] = {
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
  };
  // The closing quote is part of the search, so one GUID that merely starts another cannot count
  // as a match.
  for (const char* id : kSupportedOs) {
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\""), std::string::npos)
        << id << " in " << manifest;
  }
}

}  // namespace
