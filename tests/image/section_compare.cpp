/*
 * Reads a PE file's headers into a Layout of its sections and of the ranges the loader may
 * rewrite, then compares each read-only section of a mapped image byte by byte with the file.
 * ReadLayout must run first, since FirstDifference and ComparedBytes both take its Layout.
 * FirstDifference also needs loader_written sorted by start, so that one cursor can walk it
 * alongside each section. Every read of the file goes through Reader, and Has must pass before U16
 * or U32 touch an offset.
 */
#include "tests/image/section_compare.h"

#include <algorithm>
#include <cstring>

namespace image {
namespace {

constexpr uint32_t kWritable = 0x80000000u;  // IMAGE_SCN_MEM_WRITE
constexpr uint16_t kPe32 = 0x10b, kPe32Plus = 0x20b;
// Indices into the optional header's data directory table: base relocations and the import address
// table.
constexpr int kRelocDirectory = 5, kIatDirectory = 12;

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // Written as size <= size() - offset after offset is tested, so a huge offset plus size cannot
  // wrap round and pass.
  bool Has(uint64_t offset, uint64_t size) const {
    return offset <= bytes_.size() && size <= bytes_.size() - offset;
  }
  uint16_t U16(uint64_t offset) const { return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8); }
  uint32_t U32(uint64_t offset) const {
    return static_cast<uint32_t>(U16(offset)) | static_cast<uint32_t>(U16(offset + 2)) << 16;
  }

 private:
  const std::vector<uint8_t>& bytes_;
};

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// The file offset of an rva, through the section that holds it.
std::optional<uint64_t> FileOffset(const Layout& layout, uint32_t rva) {
  // Linear search over the sections. An rva in a gap between sections, or past the bytes a section
  // takes from the file, gives nothing.
  for (const Section& s : layout.sections)
    if (rva >= s.rva && rva - s.rva < s.size) return uint64_t{s.file_offset} + (rva - s.rva);
  return std::nullopt;
}

// Every spot a base relocation may rewrite: 4 bytes (HIGHLOW), 8 (DIR64).
bool AddRelocations(const Reader& in, uint32_t rva, uint32_t size, Layout* layout,
                    std::string* why) {
  uint32_t done = 0;
  // Each block is an 8-byte header (page rva, block size) followed by 2-byte entries. A tail
  // shorter than a header is ignored.
  while (done + 8 <= size) {
    const std::optional<uint64_t> at = FileOffset(*layout, rva + done);
    if (!at || !in.Has(*at, 8)) return Fail(why, "relocation table outside the file");
    const uint32_t page = in.U32(*at), block = in.U32(*at + 4);
    // A block smaller than its own header would never advance done, and one longer than what is
    // left of the directory would run past its end.
    if (block < 8 || block > size - done || !in.Has(*at, block))
      return Fail(why, "relocation block of a wrong size");
    // The top 4 bits of an entry are its type and the low 12 are the offset in the page. For
    // example, 0xA123 in the block for page 0x5000 marks 8 bytes at rva 0x5123; other types mark
    // nothing.
    for (uint32_t entry = 8; entry + 2 <= block; entry += 2) {
      const uint16_t value = in.U16(*at + entry);
      const int type = value >> 12;
      if (type == 3) layout->loader_written.emplace_back(page + (value & 0xfff), 4);
      if (type == 10) layout->loader_written.emplace_back(page + (value & 0xfff), 8);
    }
    done += block;
  }
  return true;
}

}  // namespace

std::optional<Layout> ReadLayout(const std::vector<uint8_t>& file, std::string* why) {
  const Reader in(file);
  if (!in.Has(0, 0x40) || file[0] != 'M' || file[1] != 'Z') return Fail(why, "no MZ header"), std::nullopt;
  const uint32_t pe = in.U32(0x3c);
  // The dword at 0x3c is the PE header's offset. Its 4-byte signature and the 20-byte file header
  // come before the optional header, hence 24.
  if (!in.Has(pe, 24) || in.U32(pe) != 0x00004550u) return Fail(why, "no PE header"), std::nullopt;
  const uint16_t count = in.U16(pe + 6), optional_size = in.U16(pe + 20);
  const uint64_t optional = pe + 24;
  if (!in.Has(optional, optional_size) || optional_size < 96)
    return Fail(why, "optional header outside the file"), std::nullopt;
  const uint16_t magic = in.U16(optional);
  if (magic != kPe32 && magic != kPe32Plus) return Fail(why, "unknown optional header"), std::nullopt;
  // The data directories start 96 bytes in for PE32 and 112 for PE32+, and the dword just before
  // them is their count.
  const uint64_t directories = optional + (magic == kPe32 ? 96 : 112);
  const uint32_t directory_count = in.U32(directories - 4);

  Layout layout;
  layout.image_size = in.U32(optional + 56);
  const uint64_t table = optional + optional_size;
  if (!in.Has(table, uint64_t{count} * 40)) return Fail(why, "section table outside the file"), std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t at = table + uint64_t{i} * 40;
    Section s;
    s.name.assign(reinterpret_cast<const char*>(&file[at]), strnlen(reinterpret_cast<const char*>(&file[at]), 8));
    const uint32_t virtual_size = in.U32(at + 8), raw_size = in.U32(at + 16);
    s.rva = in.U32(at + 12);
    s.file_offset = in.U32(at + 20);
    // A section takes from the file no more than both sizes allow: virtual 0x1800 with raw 0x2000
    // gives 0x1800, and a virtual size of 0 falls back to the raw size.
    s.size = virtual_size ? std::min(virtual_size, raw_size) : raw_size;
    s.writable = (in.U32(at + 36) & kWritable) != 0;
    if (s.size && !in.Has(s.file_offset, s.size)) return Fail(why, "section outside the file"), std::nullopt;
    if (uint64_t{s.rva} + s.size > layout.image_size) return Fail(why, "section outside the image"), std::nullopt;
    layout.sections.push_back(s);
  }
  const auto directory = [&](int index) -> std::pair<uint32_t, uint32_t> {
    if (static_cast<uint32_t>(index) >= directory_count || !in.Has(directories + index * 8, 8)) return {0, 0};
    return {in.U32(directories + index * 8), in.U32(directories + index * 8 + 4)};
  };
  if (const auto [rva, size] = directory(kIatDirectory); size) layout.loader_written.emplace_back(rva, size);
  if (const auto [rva, size] = directory(kRelocDirectory); size &&
      !AddRelocations(in, rva, size, &layout, why))
    return std::nullopt;
  std::sort(layout.loader_written.begin(), layout.loader_written.end());
  return layout;
}

std::optional<Difference> FirstDifference(const Layout& layout, const std::vector<uint8_t>& file,
                                          const uint8_t* mapped) {
  for (const Section& s : layout.sections) {
    if (s.writable) continue;
    // The loader-written ranges from the first that may reach into the section.
    auto skip = std::lower_bound(layout.loader_written.begin(), layout.loader_written.end(),
                                 std::make_pair(s.rva > 8 ? s.rva - 8 : 0u, 0u));
    // skip only moves forward as rva grows. It passes ranges that end at or before rva, and the
    // byte is skipped when the range it stops at has already begun.
    for (uint32_t i = 0; i < s.size; ++i) {
      const uint32_t rva = s.rva + i;
      while (skip != layout.loader_written.end() && uint64_t{skip->first} + skip->second <= rva) ++skip;
      if (skip != layout.loader_written.end() && skip->first <= rva) continue;
      const uint8_t want = file[s.file_offset + i], got = mapped[rva];
      if (want != got) return Difference{s.name, rva, want, got};
    }
  }
  return std::nullopt;
}

// It counts the loader-written bytes too, which FirstDifference skips.
uint64_t ComparedBytes(const Layout& layout) {
  uint64_t total = 0;
  for (const Section& s : layout.sections)
    if (!s.writable) total += s.size;
  return total;
}

}  // namespace image
