/*
 * Checks how a 32-bit PE file is compared with its image as loaded. SmallProgram builds a minimal
 * file with three sections and one relocation, and Mapped copies each section's raw bytes to its
 * rva. ReadLayout must parse the file first; its layout then drives both ComparedBytes and
 * FirstDifference. The tests zero ranges of the mapping to see which difference is reported first,
 * and change single header fields to check that malformed files are refused with a reason.
 */
#include "tests/image/section_compare.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Little-endian writes, as PE headers store their fields.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = v & 0xff; b[at + 1] = v >> 8; }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { Put16(b, at, v & 0xffff); Put16(b, at + 2, v >> 16); }

// A small 32-bit PE file: .text (0x600 bytes of code-like noise), .reloc
// with one HIGHLOW fix-up at rva 0x1010, and a writable .data.
std::vector<uint8_t> SmallProgram() {
  // Headers fill up to 0x400. .text follows from 0x400, .reloc from 0xa00 and .data from 0xc00, so
  // the file ends exactly where .data does.
  std::vector<uint8_t> b(0xe00, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // Offset 0x3c points to the "PE\0\0" signature at 0x40, followed by the i386 machine type.
  Put32(b, 0x3c, 0x40);
  Put32(b, 0x40, 0x00004550);
  Put16(b, 0x44, 0x14c);
  Put16(b, 0x46, 3);    // sections
  Put16(b, 0x54, 224);  // optional header
  const size_t optional = 0x58;
  Put16(b, optional, 0x10b);
  Put32(b, optional + 56, 0x4000);  // image size
  Put32(b, optional + 92, 16);      // directories
  // Data directory 5, the base relocation table: rva 0x2000, 12 bytes long.
  Put32(b, optional + 96 + 5 * 8, 0x2000);
  Put32(b, optional + 96 + 5 * 8 + 4, 12);
  // Each 40-byte section header gets a virtual size at +8, an rva at +12, a raw size at +16, a raw
  // offset at +20 and flags at +36. The virtual and raw sizes are equal.
  struct { const char* name; uint32_t rva, size, offset, flags; } sections[] = {
      {".text", 0x1000, 0x600, 0x400, 0x60000020},
      {".reloc", 0x2000, 0x200, 0xa00, 0x42000040},
      {".data", 0x3000, 0x200, 0xc00, 0xc0000040},
  };
  size_t at = optional + 224;
  for (const auto& s : sections) {
    std::memcpy(&b[at], s.name, std::strlen(s.name));
    Put32(b, at + 8, s.size);
    Put32(b, at + 12, s.rva);
    Put32(b, at + 16, s.size);
    Put32(b, at + 20, s.offset);
    Put32(b, at + 36, s.flags);
    at += 40;
  }
  for (size_t i = 0; i < 0x600; ++i) b[0x400 + i] = static_cast<uint8_t>(i * 7 + 1);
  // A relocation block for page 0x1000, 12 bytes long: an 8-byte header and two entries. The entry
  // 0x3010 is type 3 at offset 0x10, so it covers rvas 0x1010 to 0x1013. The second entry stays
  // zero.
  Put32(b, 0xa00, 0x1000);
  Put32(b, 0xa04, 12);
  Put16(b, 0xa08, 0x3010);
  for (size_t i = 0; i < 0x200; ++i) b[0xc00 + i] = 0x5a;
  return b;
}

// The image as a loader maps it: each section at its rva.
std::vector<uint8_t> Mapped(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> image(0x4000, 0);
  std::memcpy(&image[0x1000], &file[0x400], 0x600);
  std::memcpy(&image[0x2000], &file[0xa00], 0x200);
  std::memcpy(&image[0x3000], &file[0xc00], 0x200);
  return image;
}

TEST(SectionCompare, FindsTheFirstByteOfASectionReadShortAndNothingTheLoaderMayWrite) {
  const std::vector<uint8_t> file = SmallProgram();
  std::string why;
  const auto layout = image::ReadLayout(file, &why);
  ASSERT_TRUE(layout) << why;
  ASSERT_EQ(layout->sections.size(), 3u);
  // Only .text and .reloc are compared, 0x600 + 0x200 = 0x800 bytes. The writable .data is left
  // out.
  EXPECT_EQ(image::ComparedBytes(*layout), 0x800u);

  struct Case {
    const char* what;
    uint32_t from, to;  // rvas set to zero in the mapping
    std::optional<uint32_t> difference;
  } cases[] = {
      {"mapped whole", 0, 0, std::nullopt},
      {"relocated", 0x1010, 0x1014, std::nullopt},
      {"its data changed since", 0x3000, 0x3200, std::nullopt},
      {"code read short after 0x400 bytes", 0x1400, 0x1600, 0x1400u},
      {"one relocated byte and one beside it", 0x1010, 0x1015, 0x1014u},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = Mapped(file);
    for (uint32_t rva = c.from; rva < c.to; ++rva) image[rva] = 0;
    const auto difference = image::FirstDifference(*layout, file, image.data());
    ASSERT_EQ(difference.has_value(), c.difference.has_value()) << c.what;
    if (difference) {
      EXPECT_EQ(difference->rva, *c.difference) << c.what;
      EXPECT_EQ(difference->section, ".text") << c.what;
      EXPECT_EQ(difference->mapped, 0) << c.what;
      // The file byte sits at raw offset 0x400 + (rva - 0x1000). For 0x1014 that is offset 0x414.
      EXPECT_EQ(difference->in_file, file[0x400 + (*c.difference - 0x1000)]) << c.what;
    }
  }
}

// The third case moves .reloc's raw offset to 0xd00, so its 0x200 bytes run past the file's 0xe00
// end. The fourth case makes the block 0x40 bytes long inside a 12-byte table.
TEST(SectionCompare, RefusesFilesThatAreNotWholeProgramImages) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    const char* why;
  } cases[] = {
      {"no MZ", 0, 0x4d4d4d4d, "no MZ header"},
      {"PE header beyond the end", 0x3c, 0x10000, "no PE header"},
      {"a section beyond the end", 0x58 + 224 + 40 + 20, 0xd00, "section outside the file"},
      {"a relocation block longer than its table", 0xa04, 0x40, "relocation block of a wrong size"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = SmallProgram();
    Put32(file, c.at, c.value);
    std::string why;
    EXPECT_FALSE(image::ReadLayout(file, &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
  std::string why;
  // A ten-byte file must be refused; its reason is not checked.
  EXPECT_FALSE(image::ReadLayout(std::vector<uint8_t>(10, 0), &why));
}

}  // namespace
