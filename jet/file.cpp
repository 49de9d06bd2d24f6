/*
 * Reads and writes the page structures of a database image held as a byte vector: little-endian
 * accessors, page and slot lookup, text coding, usage maps, table definitions, rows, long values,
 * the catalog and the header check. The accessors bound every offset with Need, and damage is
 * reported through Corrupt, which throws Error. Reading goes from ReadCatalog to ReadTableDef,
 * then ReadUsageMap of the owned pages, ReadSlots and ReadStoredRow, CrackRow, and finally
 * FormatField. Writing goes the other way through BuildRow and SetUsageMapPage. AppendPage resizes
 * the vector, so spans into the image must be taken again after any call that may add a page.
 */
#include "jet/file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace jet::file {

namespace {

// Bound on chained structures (overflow rows, long value pages, definition
// pages), so that a loop in a damaged file ends.
constexpr int kMaxChain = 10000;

// The obfuscation mask of the header page, applied from offset 0x18.
constexpr uint8_t kHeaderMask[128] = {
    0xB5, 0x6F, 0x03, 0x62, 0x61, 0x08, 0xC2, 0x55, 0xEB, 0xA9, 0x67, 0x72, 0x43, 0x3F, 0x00, 0x9C,
    0x7A, 0x9F, 0x90, 0xFF, 0x80, 0x9A, 0x31, 0xC5, 0x79, 0xBA, 0xED, 0x30, 0xBC, 0xDF, 0xCC, 0x9D,
    0x63, 0xD9, 0xE4, 0xC3, 0x7B, 0x42, 0xFB, 0x8A, 0xBC, 0x4E, 0x86, 0xFB, 0xEC, 0x37, 0x5D, 0x44,
    0x9C, 0xFA, 0xC6, 0x5E, 0x28, 0xE6, 0x13, 0xB6, 0x8A, 0x60, 0x54, 0x94, 0x7B, 0x36, 0xF5, 0x72,
    0xDF, 0xB1, 0x77, 0xF4, 0x13, 0x43, 0xCF, 0xAF, 0xB1, 0x33, 0x34, 0x61, 0x79, 0x5B, 0x92, 0xB5,
    0x7C, 0x2A, 0x05, 0xF1, 0x7C, 0x99, 0x01, 0x1B, 0x98, 0xFD, 0x12, 0x4F, 0x4A, 0x94, 0x6C, 0x3E,
    0x60, 0x26, 0x5F, 0x95, 0xF8, 0xD0, 0x89, 0x24, 0x85, 0x67, 0xC6, 0x1F, 0x27, 0x44, 0xD2, 0xEE,
    0xCF, 0x65, 0xED, 0xFF, 0x07, 0xC7, 0x46, 0xA1, 0x78, 0x16, 0x0C, 0xED, 0xE9, 0x2D, 0x62, 0xD4};

// Written as size > size - offset rather than offset + size > size, so that a huge offset or size
// cannot wrap around and pass the test.
void Need(std::span<const uint8_t> bytes, size_t offset, size_t size) {
  if (offset > bytes.size() || size > bytes.size() - offset) Corrupt();
}

// Page numbers an inline map row covers: 8 per bitmap byte.
constexpr size_t kInlineMapHeader = 5;
// Bits of one usage bitmap page (type 0x05: 4 header bytes).
constexpr uint32_t kBitsPerMapPage = (kPageSize - 4) * 8;

// A usage-map row as found in its data page; page_offset lets PlaceOf turn it back into an offset
// in the whole image.
struct MapRow {
  std::span<const uint8_t> bytes;
  size_t page_offset = 0;  // where the row starts in its page
};

// Usage maps live as rows of data pages (type 0x01). The row must be a live, non-pointer slot with
// at least its leading type byte, which is 0x00 for an inline bitmap and 0x01 for a list of bitmap
// pages.
MapRow LocateMapRow(std::span<const uint8_t> image, MapRef map) {
  if (map.page == 0) Corrupt();
  const std::span<const uint8_t> page = Page(image, map.page);
  if (page[0] != 0x01) Corrupt();
  const std::vector<Slot> slots = ReadSlots(page);
  if (map.row >= slots.size() || slots[map.row].deleted || slots[map.row].overflow) Corrupt();
  const Slot& slot = slots[map.row];
  if (slot.end - slot.start < 1) Corrupt();
  return {page.subspan(slot.start, slot.end - slot.start), slot.start};
}

// The fixed width of each type. A result of 0 tells CrackRow and BuildRow to use the column's
// declared length; Boolean is handled before that is asked, since it lives only in the null mask.
size_t FieldSize(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return 0;
    case ColumnType::kByte: return 1;
    case ColumnType::kInteger: return 2;
    case ColumnType::kLong: return 4;
    case ColumnType::kMoney: return 8;
    case ColumnType::kSingle: return 4;
    case ColumnType::kDouble: return 8;
    case ColumnType::kDateTime: return 8;
    case ColumnType::kGuid: return 16;
    case ColumnType::kNumeric: return 17;
    default: return 0;
  }
}

std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string FormatNumber(double value) {
  char buffer[64];
  // %.15g prints up to 15 significant digits without trailing zeros, so 2.5 prints as "2.5" and
  // 1e20 as "1e+20".
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return Ascii(buffer);
}

// Days since 1899-12-30 (with the day's fraction) as mdb-export prints them:
// "%m/%d/%y %H:%M:%S".
std::u16string FormatDate(double value) {
  // Values that are not finite, or beyond about 3e6 days, are printed as plain numbers instead.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return FormatNumber(value);
  const long day = static_cast<long>(value);
  // The fraction is rounded to whole seconds. When it rounds up to 86400, the next two lines carry
  // it into the day. Example: 1.5 gives day 1 and 43200 s, and prints "12/31/99 12:00:00".
  long seconds = static_cast<long>(std::fabs(value - static_cast<double>(day)) * 86400.0 + 0.5);
  long days = day + seconds / 86400;
  seconds %= 86400;
  // Civil date from days since 1970-01-01 (1899-12-30 is day -25569).
  long z = days - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long year = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  // Years here begin in March, so January and February belong to the next civil year.
  if (m <= 2) ++year;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02ld/%02ld/%02ld %02ld:%02ld:%02ld", m, d,
                ((year % 100) + 100) % 100, seconds / 3600, (seconds / 60) % 60, seconds % 60);
  return Ascii(buffer);
}

// Two uppercase digits per byte: {0x0A, 0xFF} gives "0AFF".
std::u16string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::u16string text;
  for (uint8_t b : bytes) {
    text += static_cast<char16_t>(kDigits[b >> 4]);
    text += static_cast<char16_t>(kDigits[b & 15]);
  }
  return text;
}

}  // namespace

// The only damaged-file error; every structural check in this file ends here.
void Corrupt() { throw Error("O arquivo do banco de dados está danificado."); }

uint16_t Get16(std::span<const uint8_t> b, size_t o) {
  Need(b, o, 2);
  return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}
uint32_t Get24(std::span<const uint8_t> b, size_t o) {
  Need(b, o, 3);
  return b[o] | (b[o + 1] << 8) | (static_cast<uint32_t>(b[o + 2]) << 16);
}
uint32_t Get32(std::span<const uint8_t> b, size_t o) {
  Need(b, o, 4);
  return b[o] | (b[o + 1] << 8) | (static_cast<uint32_t>(b[o + 2]) << 16) |
         (static_cast<uint32_t>(b[o + 3]) << 24);
}
void Put16(std::span<uint8_t> b, size_t o, uint16_t v) {
  Need(b, o, 2);
  b[o] = static_cast<uint8_t>(v);
  b[o + 1] = static_cast<uint8_t>(v >> 8);
}
void Put24(std::span<uint8_t> b, size_t o, uint32_t v) {
  Need(b, o, 3);
  for (int i = 0; i < 3; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put32(std::span<uint8_t> b, size_t o, uint32_t v) {
  Need(b, o, 4);
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t PageCount(std::span<const uint8_t> image) {
  return static_cast<uint32_t>(image.size() / kPageSize);
}

std::span<const uint8_t> Page(std::span<const uint8_t> image, uint32_t page) {
  if (page >= PageCount(image)) Corrupt();
  return image.subspan(static_cast<size_t>(page) * kPageSize, kPageSize);
}

std::span<uint8_t> MutablePage(std::vector<uint8_t>& image, uint32_t page) {
  if (page >= PageCount(image)) Corrupt();
  return std::span<uint8_t>(image).subspan(static_cast<size_t>(page) * kPageSize, kPageSize);
}

std::vector<Slot> ReadSlots(std::span<const uint8_t> page) {
  // Rows fill the page from its end toward the slot table, so each row runs from its own start to
  // the start of the row before it. Example: slot 0 starting at 4000 ends at the page end, and
  // slot 1 starting at 3900 ends at 4000.
  const uint16_t count = Get16(page, kDataRowCount);
  if (count > kMaxRowsPerPage) Corrupt();
  const size_t table_end = kDataRowTable + 2 * static_cast<size_t>(count);
  std::vector<Slot> slots(count);
  uint16_t previous = kPageSize;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t raw = Get16(page, kDataRowTable + 2 * i);
    Slot& slot = slots[i];
    slot.deleted = (raw & kRowDeleted) != 0;
    slot.overflow = (raw & kRowOverflow) != 0;
    slot.start = raw & kRowOffsetMask;
    slot.end = previous;
    // A row ends where the previous one starts; deleted rows may have been
    // shrunk to nothing, but never run past their neighbour.
    if (slot.start < table_end || slot.start > slot.end) {
      if (!slot.deleted) Corrupt();
      slot.start = slot.end;
    }
    previous = slot.start;
  }
  return slots;
}

// A row pointer is 4 bytes: the row number, then the page number in 24 bits.
RowId ReadRowPointer(std::span<const uint8_t> bytes, size_t offset) {
  Need(bytes, offset, 4);
  return RowId{Get24(bytes, offset + 1), bytes[offset]};
}

std::u16string DecodeText(std::span<const uint8_t> bytes) {
  std::u16string text;
  // An FF FE prefix marks compressed text. Each 0 byte switches between one byte per unit and two
  // bytes per unit, starting in one-byte mode; a last odd byte in two-byte mode is dropped.
  // Without the prefix the bytes are plain UTF-16LE, and an odd trailing byte is ignored.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    bool compressed = true;
    for (size_t i = 2; i < bytes.size();) {
      if (bytes[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        text += static_cast<char16_t>(bytes[i++]);
      } else if (i + 1 < bytes.size()) {
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        i += 2;
      } else {
        break;
      }
    }
    return text;
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return text;
}

std::vector<uint8_t> EncodeText(std::u16string_view text, bool compress) {
  std::vector<uint8_t> bytes;
  // Compression is used only for more than 2 units, all in 1..0xFF, because a 0 byte would switch
  // modes on decoding. Example: "abc" becomes FF FE 61 62 63, and "ab" stays 61 00 62 00.
  const bool compressible =
      compress && text.size() > 2 &&
      std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 1 && c <= 0xFF; });
  if (compressible) {
    bytes = {0xFF, 0xFE};
    for (char16_t c : text) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
  }
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate followed by a low one is combined into a single code point before encoding.
    // Example: D83D DE00 becomes U+1F600, which is written as 4 bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

MapRef ReadMapRef(std::span<const uint8_t> bytes, size_t offset) {
  const RowId id = ReadRowPointer(bytes, offset);
  return MapRef{id.page, id.row};
}

// The result is sorted and without duplicates, because it is collected in a set.
std::vector<uint32_t> ReadUsageMap(std::span<const uint8_t> image, MapRef map) {
  const MapRow row = LocateMapRow(image, map);
  std::set<uint32_t> pages;
  if (row.bytes[0] == 0x00) {
    if (row.bytes.size() < kInlineMapHeader) Corrupt();
    // For an inline map, bytes 1..4 give the first page the bitmap covers. Bit b of bitmap byte i
    // then stands for page first + 8i + b, so with first 100, bit 3 of the first bitmap byte means
    // page 103.
    const uint32_t first = Get32(row.bytes, 1);
    for (size_t i = kInlineMapHeader; i < row.bytes.size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        if (row.bytes[i] & (1 << bit)) {
          pages.insert(first + static_cast<uint32_t>((i - kInlineMapHeader) * 8 + bit));
        }
      }
    }
  } else if (row.bytes[0] == 0x01) {
    // For a list map, each 4-byte slot after the type byte names a bitmap page (type 0x05). The
    // k-th slot covers pages from k * kBitsPerMapPage on, which is 32736 pages each with 4096-byte
    // pages. A slot holding 0 means no pages in that range.
    for (size_t i = 1; i + 4 <= row.bytes.size(); i += 4) {
      const uint32_t map_page = Get32(row.bytes, i);
      if (map_page == 0) continue;
      const std::span<const uint8_t> bits = Page(image, map_page);
      if (bits[0] != 0x05) Corrupt();
      const uint32_t first = static_cast<uint32_t>((i - 1) / 4) * kBitsPerMapPage;
      for (size_t j = 4; j < kPageSize; ++j) {
        for (int bit = 0; bit < 8; ++bit) {
          if (bits[j] & (1 << bit)) pages.insert(first + static_cast<uint32_t>((j - 4) * 8 + bit));
        }
      }
    }
  } else {
    Corrupt();
  }
  return {pages.begin(), pages.end()};
}

namespace {

// The first byte plus 64 bytes of pointers, which gives 16 bitmap-page slots. A list map needs a
// row of at least 65 bytes.
constexpr uint32_t kReferencePointers = (1 + 64) / 4;  // in a 69-byte map row

// Where a map row lies in the image (its offset and size); found again
// after every page added, as the image may move.
struct MapPlace {
  size_t offset = 0;
  size_t size = 0;
};

MapPlace PlaceOf(std::span<const uint8_t> image, MapRef map) {
  const MapRow row = LocateMapRow(image, map);
  return {static_cast<size_t>(map.page) * kPageSize + row.page_offset, row.bytes.size()};
}

std::span<uint8_t> Bytes(std::vector<uint8_t>& image, const MapPlace& place) {
  return std::span<uint8_t>(image).subspan(place.offset, place.size);
}

// The caller must make sure page lies in the window starting at the row's first page; the bit
// index is not bounded here.
void SetInlineBit(std::span<uint8_t> row, uint32_t page, bool on) {
  const uint32_t bit = page - Get32(row, 1);
  uint8_t& byte = row[kInlineMapHeader + bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1 << (bit % 8));
  byte = on ? (byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// Rewrites an inline map to start at first, holding exactly these pages.
void MoveInlineWindow(std::span<uint8_t> row, uint32_t first, const std::vector<uint32_t>& pages) {
  // Pages outside the new window are dropped without notice. For p < first the unsigned difference
  // wraps to a large number and fails the capacity test.
  const uint32_t capacity = static_cast<uint32_t>((row.size() - kInlineMapHeader) * 8);
  Put32(row, 1, first);
  std::fill(row.begin() + kInlineMapHeader, row.end(), 0);
  for (uint32_t p : pages) {
    if (p - first < capacity) SetInlineBit(row, p, true);
  }
}

// Clearing a bit in a range with no bitmap page, or beyond the 16 slots, does nothing, since such
// pages already count as unused. Setting one creates the bitmap page with AppendPage. The map row
// is then found again, because AppendPage resizes the image and also updates the database's
// free-page map.
void SetReferenceBit(std::vector<uint8_t>& image, MapRef map, uint32_t page, bool on) {
  MapPlace place = PlaceOf(image, map);
  const uint32_t index = page / kBitsPerMapPage;
  const size_t pointer = 1 + 4 * static_cast<size_t>(index);
  if (pointer + 4 > place.size) {
    if (!on) return;
    throw Error("O mapa de páginas da tabela está cheio.");
  }
  uint32_t map_page = Get32(Bytes(image, place), pointer);
  if (map_page == 0) {
    if (!on) return;
    map_page = AppendPage(image);
    std::span<uint8_t> bits = MutablePage(image, map_page);
    bits[0] = 0x05;
    bits[1] = 0x01;
    place = PlaceOf(image, map);
    Put32(Bytes(image, place), pointer, map_page);
  }
  std::span<uint8_t> bits = MutablePage(image, map_page);
  if (bits[0] != 0x05) Corrupt();
  const uint32_t bit = page % kBitsPerMapPage;
  uint8_t& byte = bits[4 + bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1 << (bit % 8));
  byte = on ? (byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

}  // namespace

// Sets or clears one page in a map, keeping whichever form the map has. A list map goes straight
// to SetReferenceBit. An inline map whose window holds the page just flips a bit. Otherwise the
// window is moved, or the map is turned into a list. out_of_range_free is set only by AppendPage,
// for the database's free-page map.
void SetUsageMapPage(std::vector<uint8_t>& image, MapRef map, uint32_t page, bool on,
                     bool out_of_range_free) {
  const MapPlace place = PlaceOf(image, map);
  std::span<uint8_t> row = Bytes(image, place);
  if (row[0] == 0x01) {
    SetReferenceBit(image, map, page, on);
    return;
  }
  if (row[0] != 0x00 || row.size() < kInlineMapHeader) Corrupt();
  const uint32_t first = Get32(row, 1);
  const uint32_t capacity = static_cast<uint32_t>((row.size() - kInlineMapHeader) * 8);
  if (page >= first && page - first < capacity) {
    SetInlineBit(row, page, on);
    return;
  }
  // The current pages are read before the row is rewritten, because converting clears the bitmap
  // they were read from.
  const std::vector<uint32_t> pages = ReadUsageMap(image, map);
  if (out_of_range_free) {
    // The database's map of free pages counts every page outside its window
    // as free, so a page taken beyond the window cannot stay outside it,
    // and moving the window would leave the pages before it counted free:
    // the map becomes a list of bitmap pages, with the free pages it knew.
    // Pages beyond the old window stay counted as used.
    if (on || page < first) return;
    if (first != 0 || row.size() < 1 + 4 * static_cast<size_t>(kReferencePointers)) {
      throw Error("O mapa de páginas livres do banco de dados não é suportado.");
    }
    row[0] = 0x01;
    std::fill(row.begin() + 1, row.end(), 0);
    for (uint32_t p : pages) SetReferenceBit(image, map, p, true);
    return;
  }
  // For other maps, a page outside the window is already absent, so clearing it does nothing.
  if (!on) return;
  const uint32_t low = pages.empty() ? page : std::min(pages.front(), page);
  const uint32_t high = pages.empty() ? page : std::max(pages.back(), page);
  // The window moves to the lowest page when all the pages fit. With capacity 512 and pages {100,
  // 150}, adding 50 gives a span of 101, so the window starts at 50. Adding 700 gives a span of
  // 601, so the map becomes a list instead.
  if (high - low + 1 < capacity) {
    std::vector<uint32_t> all = pages;
    all.push_back(page);
    MoveInlineWindow(row, low, all);
    return;
  }
  // Too far apart for an inline map: it becomes a list of bitmap pages.
  if (row.size() < 1 + 4 * static_cast<size_t>(kReferencePointers)) {
    throw Error("O mapa de páginas da tabela está cheio.");
  }
  row[0] = 0x01;
  // All the old bits are cleared before the pages are set again as list bits, each of which may
  // create a bitmap page.
  std::fill(row.begin() + 1, row.end(), 0);
  for (uint32_t p : pages) SetReferenceBit(image, map, p, true);
  SetReferenceBit(image, map, page, true);
}

uint32_t AppendPage(std::vector<uint8_t>& image) {
  const uint32_t page = PageCount(image);
  // The limit comes from row pointers, which hold page numbers in 24 bits.
  if (page >= (1u << 24) - 1) throw Error("O banco de dados está cheio.");
  image.resize(image.size() + kPageSize, 0);
  // The new page is marked as no longer free in the database's free-page map (page 1, row 0). The
  // page is zero-filled, and its caller gives it a type.
  SetUsageMapPage(image, MapRef{1, 0}, page, false, true);
  return page;
}

TableDef ReadTableDef(std::span<const uint8_t> image, uint32_t page) {
  TableDef def;
  def.page = page;
  // Definition pages (type 0x02) are chained through the 4-byte next-page number at offset 4, with
  // 0 ending the chain. The page-count bound and the repeat check make a looping chain Corrupt
  // instead of running forever.
  for (uint32_t p = page; p != 0;) {
    if (def.pages.size() >= static_cast<size_t>(kMaxChain) ||
        std::find(def.pages.begin(), def.pages.end(), p) != def.pages.end()) {
      Corrupt();
    }
    const std::span<const uint8_t> bytes = Page(image, p);
    if (bytes[0] != 0x02) Corrupt();
    def.pages.push_back(p);
    // Later pages have their 8-byte header dropped, so def.bytes reads as one block. PutDef32 maps
    // offsets back through the same rule.
    const size_t skip = def.bytes.empty() ? 0 : 8;
    def.bytes.insert(def.bytes.end(), bytes.begin() + skip, bytes.end());
    p = Get32(bytes, 4);
  }
  const std::span<const uint8_t> b = def.bytes;
  def.row_count = Get32(b, kDefRowCount);
  def.autonumber = Get32(b, kDefAutoNumber);
  def.table_type = b.size() > 40 ? b[40] : 0;
  def.max_columns = Get16(b, 41);
  def.var_columns = Get16(b, 43);
  const uint16_t column_count = Get16(b, 45);
  const uint32_t logical_count = Get32(b, 47);
  const uint32_t real_count = Get32(b, 51);
  // Bounds the index counts so that a damaged definition cannot make the loops below reserve huge
  // vectors.
  if (logical_count > 1000 || real_count > 1000) Corrupt();
  def.owned = ReadMapRef(b, 55);
  def.free_space = ReadMapRef(b, 59);
  size_t at = kDefFirstBlock;
  // Each real index first has a 12-byte entry, of which only the count at +4 is kept. Its offset
  // is kept too, so the count can be written back in place.
  for (uint32_t i = 0; i < real_count; ++i) {
    RealIndexDef index;
    index.unique_count_offset = at + 4;
    index.unique_count = Get32(b, at + 4);
    def.real_indexes.push_back(index);
    at += 12;
  }
  // Column records are 25 bytes each. Their names follow later as 2-byte length-prefixed strings,
  // in the same stored order.
  for (uint16_t i = 0; i < column_count; ++i) {
    Need(b, at, 25);
    ColumnDef c;
    c.column.type = static_cast<ColumnType>(b[at]);
    c.number = Get16(b, at + 5);
    c.var_index = Get16(b, at + 7);
    c.sort_order = Get16(b, at + 11);
    c.sort_version = b[at + 14];
    c.flags = b[at + 15];
    c.ext_flags = b[at + 16];
    c.fixed_offset = Get16(b, at + 21);
    c.column.length = Get16(b, at + 23);
    // Only a Long column with flag bit 0x04 counts as autonumber.
    c.column.autonumber = (c.flags & 0x04) != 0 && c.column.type == ColumnType::kLong;
    def.columns.push_back(c);
    at += 25;
  }
  for (ColumnDef& c : def.columns) {
    const uint16_t length = Get16(b, at);
    Need(b, at + 2, length);
    c.column.name = DecodeText(b.subspan(at + 2, length));
    at += 2 + static_cast<size_t>(length);
  }
  // The sort comes after the names are read, because names follow the stored order. It orders
  // columns by column number, which is the order used for fields everywhere else.
  std::stable_sort(def.columns.begin(), def.columns.end(),
                   [](const ColumnDef& x, const ColumnDef& y) { return x.number < y.number; });
  for (RealIndexDef& index : def.real_indexes) {
    Need(b, at, 52);
    // Up to 10 column slots of 3 bytes each: the column number, then a byte where 0x01 marks
    // ascending order; 0xFFFF marks an unused slot.
    for (int i = 0; i < 10; ++i) {
      const uint16_t number = Get16(b, at + 4 + 3 * i);
      if (number != 0xFFFF) index.columns.emplace_back(number, b[at + 6 + 3 * i] == 0x01);
    }
    index.owned = ReadMapRef(b, at + 34);
    index.root = Get32(b, at + 38);
    index.flags = b[at + 46];
    at += 52;
  }
  for (uint32_t i = 0; i < logical_count; ++i) {
    Need(b, at, 28);
    LogicalIndexDef index;
    index.number = Get32(b, at + 4);
    index.real = Get32(b, at + 8);
    index.type = b[at + 23];
    // Each logical index must refer to one of the real indexes read above.
    if (index.real >= real_count) Corrupt();
    def.indexes.push_back(index);
    at += 28;
  }
  for (LogicalIndexDef& index : def.indexes) {
    const uint16_t length = Get16(b, at);
    Need(b, at + 2, length);
    index.name = DecodeText(b.subspan(at + 2, length));
    at += 2 + static_cast<size_t>(length);
  }
  return def;
}

void PutDef32(std::vector<uint8_t>& image, const TableDef& def, size_t offset, uint32_t value) {
  // The first page holds bytes 0..4095; each later page 4088 more.
  for (int i = 0; i < 4; ++i) {
    const size_t at = offset + static_cast<size_t>(i);
    size_t page_index = 0;
    size_t in_page = at;
    if (at >= kPageSize) {
      // Example: offset 4100 gives page_index 1 + 4 / 4088 = 1 and in_page 8 + 4 = 12. Each byte
      // is placed on its own, so a value that straddles two pages is split correctly.
      page_index = 1 + (at - kPageSize) / (kPageSize - 8);
      in_page = 8 + (at - kPageSize) % (kPageSize - 8);
    }
    if (page_index >= def.pages.size()) Corrupt();
    MutablePage(image, def.pages[page_index])[in_page] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::optional<StoredRow> ReadStoredRow(std::span<const uint8_t> image, const TableDef& def,
                                       RowId id) {
  // Follows at most kMaxChain overflow pointers. The result keeps the asked-for id and the home
  // where the bytes really are.
  RowId at = id;
  for (int hop = 0; hop < kMaxChain; ++hop) {
    // A first id that names no row of the table is no row; a pointer that
    // goes astray is damage.
    if (hop == 0 && at.page >= PageCount(image)) return std::nullopt;
    const std::span<const uint8_t> page = Page(image, at.page);
    const bool data_page = page[0] == 0x01 && Get32(page, kDataTablePage) == def.page;
    if (!data_page && hop == 0) return std::nullopt;
    if (!data_page) Corrupt();
    const std::vector<Slot> slots = ReadSlots(page);
    if (at.row >= slots.size() && hop == 0) return std::nullopt;
    if (at.row >= slots.size()) Corrupt();
    const Slot& slot = slots[at.row];
    // The target of an overflow pointer is marked deleted, so that scans
    // pass it by; only the first slot's flag counts.
    if (hop == 0 && slot.deleted) return std::nullopt;
    if (slot.overflow) {
      at = ReadRowPointer(page, slot.start);
      if (slot.end - slot.start < 4) Corrupt();
      continue;
    }
    // The bytes are a view into image, so they are valid only while the image is not changed or
    // resized.
    return StoredRow{id, at, page.subspan(slot.start, slot.end - slot.start)};
  }
  Corrupt();
}

std::vector<StoredRow> ReadStoredRows(std::span<const uint8_t> image, const TableDef& def) {
  std::vector<StoredRow> rows;
  // Pages are visited in map order, slot by slot. Map pages outside the file or not owned by this
  // table are skipped rather than treated as damage.
  for (uint32_t p : ReadUsageMap(image, def.owned)) {
    if (p >= PageCount(image)) continue;
    const std::span<const uint8_t> page = Page(image, p);
    if (page[0] != 0x01 || Get32(page, kDataTablePage) != def.page) continue;
    const std::vector<Slot> slots = ReadSlots(page);
    for (size_t i = 0; i < slots.size(); ++i) {
      // Overflow targets are flagged deleted, so each moved row is seen once, through its pointer
      // slot.
      if (slots[i].deleted) continue;
      if (auto row = ReadStoredRow(image, def, RowId{p, static_cast<uint8_t>(i)})) {
        rows.push_back(*row);
      }
    }
  }
  return rows;
}

RawFields CrackRow(const TableDef& def, std::span<const uint8_t> row) {
  RawFields fields(def.columns.size());
  // Row layout: a 2-byte column count, the fixed area, variable data, variable end offsets in
  // reverse order, a 2-byte variable count, and the null mask at the very end with one bit per
  // column number.
  const uint16_t column_count = Get16(row, 0);
  const size_t mask_size = (static_cast<size_t>(column_count) + 7) / 8;
  if (mask_size + 2 > row.size()) Corrupt();
  const size_t mask_at = row.size() - mask_size;
  auto present = [&](uint16_t number) {
    // A column numbered at or beyond the row's own count is absent from that row, so rows written
    // before the column was added read it as null.
    return number < column_count && (row[mask_at + number / 8] & (1 << (number % 8))) != 0;
  };
  size_t var_count = 0;
  size_t count_at = 0;
  if (def.var_columns > 0) {
    if (mask_at < 4) Corrupt();
    count_at = mask_at - 2;
    var_count = Get16(row, count_at);
    if (2 * var_count + 2 > count_at) Corrupt();
  }
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnDef& c = def.columns[i];
    if (c.column.type == ColumnType::kBoolean) {
      // A boolean's value is its mask bit, so it is never null: an absent bit reads as 0.
      fields[i] = std::vector<uint8_t>{static_cast<uint8_t>(present(c.number) ? 1 : 0)};
      continue;
    }
    if (!present(c.number)) continue;
    if (c.fixed()) {
      const size_t size = FieldSize(c.column.type) ? FieldSize(c.column.type) : c.column.length;
      // Fixed offsets count from just after the 2-byte column count, and the field must end before
      // the null mask.
      const size_t start = 2 + static_cast<size_t>(c.fixed_offset);
      Need(row, start, size);
      if (start + size > mask_at) Corrupt();
      fields[i] = std::vector<uint8_t>(row.begin() + start, row.begin() + start + size);
    } else {
      // A variable column beyond the row's variable count is null.
      if (c.var_index >= var_count) continue;
      // Entry k is read at count_at - 2 - 2k, and its end is the next entry down. With two
      // variable columns, column 0 runs from the entry just before the count to the entry 2 bytes
      // below it.
      const uint16_t start = Get16(row, count_at - 2 - 2 * static_cast<size_t>(c.var_index));
      const uint16_t end = Get16(row, count_at - 4 - 2 * static_cast<size_t>(c.var_index));
      // Refuses offsets that overlap the offset table or fall inside the 2-byte column count.
      if (start > end || end > count_at - 2 * var_count - 2 || start < 2) Corrupt();
      fields[i] = std::vector<uint8_t>(row.begin() + start, row.begin() + end);
    }
  }
  return fields;
}

std::vector<uint8_t> BuildRow(const TableDef& def, const RawFields& fields) {
  // The row's column count is at least the definition's maximum and above every column number, so
  // CrackRow finds every mask bit.
  uint16_t column_count = def.max_columns;
  size_t fixed_end = 0;
  size_t var_slots = 0;
  for (const ColumnDef& c : def.columns) {
    column_count = std::max<uint16_t>(column_count, static_cast<uint16_t>(c.number + 1));
    if (c.column.type == ColumnType::kBoolean) continue;
    if (c.fixed()) {
      const size_t size = FieldSize(c.column.type) ? FieldSize(c.column.type) : c.column.length;
      fixed_end = std::max(fixed_end, static_cast<size_t>(c.fixed_offset) + size);
    } else {
      var_slots = std::max(var_slots, static_cast<size_t>(c.var_index) + 1);
    }
  }
  // The fixed area is zero-filled, so null fixed fields keep zero bytes in place; only the mask
  // says they are null.
  std::vector<uint8_t> row(2 + fixed_end, 0);
  Put16(row, 0, column_count);
  std::vector<uint8_t> mask((column_count + 7) / 8, 0);
  std::vector<std::optional<std::vector<uint8_t>>> var_data(var_slots);
  for (size_t i = 0; i < def.columns.size(); ++i) {
    const ColumnDef& c = def.columns[i];
    const auto& field = fields[i];
    if (c.column.type == ColumnType::kBoolean) {
      if (field && !field->empty() && (*field)[0]) mask[c.number / 8] |= static_cast<uint8_t>(1 << (c.number % 8));
      continue;
    }
    if (!field) continue;
    mask[c.number / 8] |= static_cast<uint8_t>(1 << (c.number % 8));
    if (c.fixed()) {
      std::copy(field->begin(), field->end(), row.begin() + 2 + c.fixed_offset);
    } else {
      // A null variable column still gets an offset entry below, with zero length.
      var_data[c.var_index] = *field;
    }
  }
  if (def.var_columns > 0) {
    std::vector<uint16_t> offsets;
    for (const auto& data : var_data) {
      offsets.push_back(static_cast<uint16_t>(row.size()));
      if (data) row.insert(row.end(), data->begin(), data->end());
    }
    offsets.push_back(static_cast<uint16_t>(row.size()));  // end of the data
    // The offsets are written backwards, ending with the start of slot 0 right before the count,
    // which is the order CrackRow reads them in. Example: two slots with data at 20..25 and 25..30
    // are written as 30, 25, 20, then the count 2.
    for (size_t i = offsets.size(); i-- > 0;) {
      row.push_back(static_cast<uint8_t>(offsets[i]));
      row.push_back(static_cast<uint8_t>(offsets[i] >> 8));
    }
    row.push_back(static_cast<uint8_t>(var_slots));
    row.push_back(static_cast<uint8_t>(var_slots >> 8));
  }
  row.insert(row.end(), mask.begin(), mask.end());
  return row;
}

std::vector<uint8_t> ReadLongValue(std::span<const uint8_t> image, std::span<const uint8_t> field) {
  if (field.size() < 12) Corrupt();
  // The low 30 bits give the length. Bits 0xC0 of the top byte give the kind: 0x80 means the data
  // follows in the field itself, 0x40 means one row holds it all (pointer at byte 4), and anything
  // else means a chain of rows.
  const uint32_t header = Get32(field, 0);
  const uint32_t length = header & 0x3FFFFFFF;
  const uint8_t kind = static_cast<uint8_t>(header >> 24) & 0xC0;
  if (kind == 0x80) {
    if (length > field.size() - 12) Corrupt();
    return std::vector<uint8_t>(field.begin() + 12, field.begin() + 12 + length);
  }
  // Bounding the length by the file size stops a damaged header from requesting an absurd amount
  // of data.
  if (length > image.size()) Corrupt();
  std::vector<uint8_t> value;
  RowId at = ReadRowPointer(field, 4);
  for (int hop = 0; hop < kMaxChain && value.size() < length; ++hop) {
    const std::span<const uint8_t> page = Page(image, at.page);
    if (page[0] != 0x01) Corrupt();
    const std::vector<Slot> slots = ReadSlots(page);
    if (at.row >= slots.size()) Corrupt();
    std::span<const uint8_t> data = page.subspan(slots[at.row].start,
                                                 slots[at.row].end - slots[at.row].start);
    if (kind == 0x40) {
      if (data.size() < length) Corrupt();
      return std::vector<uint8_t>(data.begin(), data.begin() + length);
    }
    // In a chain, each row starts with a 4-byte pointer to the next row, and page 0 ends the
    // chain. Bytes past the declared length in the last row are ignored.
    if (data.size() < 4) Corrupt();
    const RowId next = ReadRowPointer(data, 0);
    data = data.subspan(4);
    const size_t take = std::min<size_t>(data.size(), length - value.size());
    value.insert(value.end(), data.begin(), data.begin() + take);
    if (next.page == 0) break;
    at = next;
  }
  // A chain that ends early or passes kMaxChain leaves the value short, which is damage.
  if (value.size() != length) Corrupt();
  return value;
}

Value FormatField(std::span<const uint8_t> image, const ColumnDef& column,
                  const std::optional<std::vector<uint8_t>>& field) {
  if (!field) return std::nullopt;
  const std::vector<uint8_t>& b = *field;
  auto need = [&](size_t size) {
    if (b.size() < size) Corrupt();
  };
  switch (column.column.type) {
    case ColumnType::kBoolean: return Ascii(!b.empty() && b[0] ? "1" : "0");
    case ColumnType::kByte: need(1); return Ascii(std::to_string(b[0]));
    case ColumnType::kInteger:
      need(2);
      return Ascii(std::to_string(static_cast<int16_t>(Get16(b, 0))));
    case ColumnType::kLong:
      need(4);
      return Ascii(std::to_string(static_cast<int32_t>(Get32(b, 0))));
    case ColumnType::kMoney: {
      need(8);
      // Money is a signed 64-bit count of ten-thousandths: raw -12345 prints as "-1.2345". The
      // magnitude is taken by unsigned negation, so the most negative value also prints.
      const int64_t raw = static_cast<int64_t>(Get32(b, 0) | (static_cast<uint64_t>(Get32(b, 4)) << 32));
      char buffer[64];
      const uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
      std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", raw < 0 ? "-" : "",
                    static_cast<unsigned long long>(magnitude / 10000),
                    static_cast<unsigned long long>(magnitude % 10000));
      return Ascii(buffer);
    }
    case ColumnType::kSingle: {
      need(4);
      const uint32_t raw = Get32(b, 0);
      float value;
      std::memcpy(&value, &raw, 4);
      return FormatNumber(value);
    }
    case ColumnType::kDouble:
    case ColumnType::kDateTime: {
      need(8);
      const uint64_t raw = Get32(b, 0) | (static_cast<uint64_t>(Get32(b, 4)) << 32);
      double value;
      std::memcpy(&value, &raw, 8);
      return column.column.type == ColumnType::kDateTime ? FormatDate(value) : FormatNumber(value);
    }
    case ColumnType::kText: return DecodeText(b);
    // Memo text is decoded after reading its long value, so compressed text works for both kinds
    // of column.
    case ColumnType::kMemo: return DecodeText(ReadLongValue(image, b));
    case ColumnType::kOle: return Hex(ReadLongValue(image, b));
    default: return Hex(b);
  }
}

std::vector<CatalogEntry> ReadCatalog(std::span<const uint8_t> image) {
  const TableDef def = ReadTableDef(image, kCatalogPage);
  // Catalog columns are found by exact name; if any of the six is missing, the file is reported
  // damaged.
  auto column = [&](std::u16string_view name) -> int {
    for (size_t i = 0; i < def.columns.size(); ++i) {
      if (def.columns[i].column.name == name) return static_cast<int>(i);
    }
    Corrupt();
  };
  const int id = column(u"Id"), parent = column(u"ParentId"), name = column(u"Name"),
            type = column(u"Type"), flags = column(u"Flags"), props = column(u"LvProp");
  std::vector<CatalogEntry> entries;
  for (const StoredRow& row : ReadStoredRows(image, def)) {
    const RawFields fields = CrackRow(def, row.bytes);
    CatalogEntry entry;
    entry.id = row.id;
    auto number = [&](int i, size_t size) -> uint32_t {
      const auto& f = fields[static_cast<size_t>(i)];
      // A null number field reads as 0.
      if (!f) return 0;
      if (f->size() < size) Corrupt();
      return size == 2 ? Get16(*f, 0) : Get32(*f, 0);
    };
    entry.object_id = static_cast<int32_t>(number(id, 4));
    entry.parent_id = static_cast<int32_t>(number(parent, 4));
    entry.type = static_cast<int16_t>(number(type, 2));
    entry.flags = number(flags, 4);
    if (fields[static_cast<size_t>(name)]) entry.name = DecodeText(*fields[static_cast<size_t>(name)]);
    if (const auto& p = fields[static_cast<size_t>(props)]) entry.properties = ReadLongValue(image, *p);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IsUserTable(const CatalogEntry& entry) {
  // A user table has type 1 and neither of the two flag bits in 0x80000002 set.
  return entry.type == 1 && (entry.flags & 0x80000002u) == 0;
}

void CheckHeader(std::span<const uint8_t> image) {
  if (image.size() < 21) throw Error("O arquivo não é um banco de dados do Access.");
  // The 15-byte signature starts at offset 4 and the version byte sits at 0x14. Only version 1 is
  // accepted, with separate messages for 0 and for higher values.
  if (std::memcmp(image.data() + 4, "Standard Jet DB", 15) != 0) {
    throw Error("O arquivo não é um banco de dados do Access.");
  }
  const uint8_t version = image[0x14];
  if (version == 0) throw Error("Formato de banco de dados não suportado (Jet 3).");
  if (version != 1) throw Error("Formato de banco de dados não suportado (Access 2007 ou posterior).");
  // The image must be whole pages, and at least 3 of them.
  if (image.size() % kPageSize != 0 || image.size() < 3 * kPageSize) Corrupt();
  uint8_t header[0x18 + sizeof kHeaderMask];
  std::memcpy(header, image.data(), sizeof header);
  // Only this copy is unmasked; the image itself is not changed.
  for (size_t i = 0; i < sizeof kHeaderMask; ++i) header[0x18 + i] ^= kHeaderMask[i];
  const std::span<const uint8_t> h(header, sizeof header);
  if (Get32(h, 0x3E) != 0) throw Error("O banco de dados está criptografado.");
  // The password area is masked once more with the creation date's whole
  // days, as a 32-bit number.
  uint64_t date_bits = Get32(h, 0x72) | (static_cast<uint64_t>(Get32(h, 0x76)) << 32);
  double date;
  std::memcpy(&date, &date_bits, 8);
  uint8_t mask[4] = {0, 0, 0, 0};
  // The date is used only when it is finite and small enough to fit a signed 32-bit day count;
  // otherwise the mask stays zero.
  if (std::isfinite(date) && std::fabs(date) < 2e9) {
    const uint32_t days = static_cast<uint32_t>(static_cast<int32_t>(date));
    for (int i = 0; i < 4; ++i) mask[i] = static_cast<uint8_t>(days >> (8 * i));
  }
  for (size_t i = 0; i < 40; ++i) {
    // The 40-byte area at 0x42 is unmasked with the 4 day bytes taken in turn. Any byte that is
    // still nonzero means a password is set.
    if ((header[0x42 + i] ^ mask[i % 4]) != 0) throw Error("O banco de dados está protegido por senha.");
  }
}

}  // namespace jet::file
