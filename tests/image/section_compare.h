// Compares a Windows program image as the system mapped it with its file:
// every read-only section (code, constants) must hold the file's bytes, but
// for the places the loader may rightly rewrite (base relocations and the
// import address table). A section read short shows as its first differing
// byte. No Windows header: the same code is unit tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace image {

struct Section {
  std::string name;
  uint32_t rva = 0;
  uint32_t file_offset = 0;
  uint32_t size = 0;  // bytes the file gives the section (raw size capped by the virtual size)
  bool writable = false;
};

struct Layout {
  uint32_t image_size = 0;
  std::vector<Section> sections;
  // Ranges (rva, length) the loader may change in read-only sections.
  std::vector<std::pair<uint32_t, uint32_t>> loader_written;
};

// The sections of a PE file (32 or 64 bit); nothing and a reason when it is
// not one or its tables point outside the file.
std::optional<Layout> ReadLayout(const std::vector<uint8_t>& file, std::string* why);

struct Difference {
  std::string section;
  uint32_t rva = 0;
  uint8_t in_file = 0;
  uint8_t mapped = 0;
};

// The first byte of a read-only section where the mapped image (image_size
// bytes from its base) differs from the file.
std::optional<Difference> FirstDifference(const Layout& layout, const std::vector<uint8_t>& file,
                                          const uint8_t* mapped);

// Bytes compared by FirstDifference, for the report.
uint64_t ComparedBytes(const Layout& layout);

}  // namespace image
