/*
 * Checks a Jet 4 database image for consistency and reports each inconsistency found as a
 * sentence. Checker::Run first validates the header and reads the global usage map of free pages.
 * It then parses the MSysObjects definition on page 2, checks its rows, and uses them to find and
 * check each local table's definition, data pages, rows, long values, AutoNumbers and single-leaf
 * indexes. Every structure claims the pages it uses, and a last pass compares those claims with
 * the global map. Cases that cannot be judged go to the report's unchecked list instead of its
 * problems.
 */
#include "tests/native/jet_checker.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "jet/index.h"
#include "jet/jet.h"

namespace jet_checker {

namespace {

// Jet 4 layout, as the file format notes of mdbtools and Jackcess give it.
constexpr size_t kPageSize = 4096;

// The first byte of every page; CheckPageAccounting reports any value above kUsageMapPage other
// than kUnexplainedPage.
enum PageType : uint8_t {
  kHeaderPage = 0x00,  // page 0; also what a freed page may be left as
  kDataPage = 0x01,
  kTableDefPage = 0x02,
  kIndexNodePage = 0x03,
  kIndexLeafPage = 0x04,
  kUsageMapPage = 0x05,
  // Listed without a known meaning in the format notes; Access 2003 leaves
  // one in a blank database.
  kUnexplainedPage = 0x08,
};

// Header page.
constexpr size_t kEngineNameOffset = 4;
// The explicit length of 16 keeps the trailing zero byte in the view, so the header comparison
// also requires that zero byte.
constexpr std::string_view kEngineName{"Standard Jet DB\0", 16};
// Offset in page 0 of the single version byte, which must equal kJet4Version or the check stops.
constexpr size_t kVersionOffset = 0x14;
constexpr uint8_t kJet4Version = 0x01;

// Data pages: free space, owning table definition, row count, offsets.
constexpr size_t kDataFreeSpaceOffset = 2;
// Four bytes naming the first definition page of the owning table, or kLongValueOwner on pages
// that hold long values.
constexpr size_t kDataOwnerOffset = 4;
// The 2-byte count of offset table entries; the entries themselves start at kDataRowTableOffset,
// two bytes each.
constexpr size_t kDataRowCountOffset = 12;
constexpr size_t kDataRowTableOffset = 14;
// The low 13 bits of an entry give the row's start; the top three bits are the deleted, lookup and
// unknown flags.
constexpr uint16_t kRowOffsetMask = 0x1FFF;
constexpr uint16_t kDeletedRow = 0x8000;
// A live row flagged so holds a pointer (row, 3-byte page) to its data,
// stored elsewhere as a row flagged deleted so that scans pass it by.
constexpr uint16_t kLookupRow = 0x4000;
// Any slot carrying this bit is reported and makes the page's free-space figure go unchecked.
constexpr uint16_t kUnknownRowFlag = 0x2000;
constexpr uint32_t kLongValueOwner = 0x4C41564C;  // "LVAL"

// Table definition.
constexpr size_t kNextDefPageOffset = 4;
// Each page of a definition chain after the first drops this many leading bytes before its content
// is appended, so the concatenated bytes read as one definition.
constexpr size_t kDefContinuationHeader = 8;
constexpr size_t kRowCountOffset = 16;
// The AutoNumber counter; any stored AutoNumber above it is reported.
constexpr size_t kAutoNumberOffset = 20;  // the last number handed out
constexpr size_t kMaxColumnsOffset = 41;
constexpr size_t kVarColumnsOffset = 43;
constexpr size_t kColumnCountOffset = 45;
constexpr size_t kLogicalIndexCountOffset = 47;
constexpr size_t kRealIndexCountOffset = 51;
constexpr size_t kOwnedMapOffset = 55;
constexpr size_t kFreeMapOffset = 59;
// Column blocks begin right after these slots: with 2 real indexes, at 63 + 12 * 2 = 87.
constexpr size_t kRealIndexSlots = 63;  // 12 bytes each
constexpr size_t kRealIndexSlotSize = 12;
constexpr size_t kColumnBlockSize = 25;
// One block per real index, after all column names: ten 3-byte column slots plus map, root and
// flags.
constexpr size_t kIndexColumnBlockSize = 52;
constexpr size_t kIndexColumnsPerIndex = 10;
// Logical index blocks are only checked to fit inside the definition; their contents are not read.
constexpr size_t kLogicalIndexBlockSize = 28;

// Column block fields.
constexpr size_t kColumnTypeAt = 0;
// Column fields below are offsets within one 25-byte column block.
constexpr size_t kColumnNumberAt = 5;
constexpr size_t kColumnVarIndexAt = 7;
constexpr size_t kColumnFlagsAt = 15;
constexpr size_t kColumnExtFlagsAt = 16;
// Measured from just after the row's 2-byte column count.
constexpr size_t kColumnFixedOffsetAt = 21;
constexpr size_t kColumnLengthAt = 23;
constexpr uint8_t kFixedColumn = 0x01;
// Together with the Long type, marks a column as an AutoNumber for CheckAutoNumber.
constexpr uint8_t kAutoLongColumn = 0x04;
constexpr uint8_t kCompressedText = 0x01;  // extended flags

// Index column block fields (after 4 unknown bytes, ten column slots).
constexpr size_t kIndexColumnsAt = 4;
// Four-byte row pointer to the index's page usage map.
constexpr size_t kIndexMapAt = 34;
// Four-byte root page number of the index.
constexpr size_t kIndexRootAt = 38;
constexpr size_t kIndexFlagsAt = 46;
// A column slot holding this number is empty and is skipped.
constexpr uint16_t kNoColumn = 0xFFFF;
constexpr uint8_t kAscending = 0x01;
constexpr uint8_t kUniqueIndex = 0x01;
constexpr uint8_t kIgnoreNullsIndex = 0x02;

// Index pages.
constexpr size_t kIndexParentOffset = 4;
// A leaf root with any nonzero previous, next or tail link spans several pages and is left
// unchecked.
constexpr size_t kIndexPrevOffset = 12;
constexpr size_t kIndexNextOffset = 16;
constexpr size_t kIndexTailOffset = 20;

// Usage maps: a row of a data page; type 0 holds a start page and a bitmap,
// type 1 the numbers of usage map pages, each with a bitmap after 4 bytes.
constexpr uint8_t kInlineMap = 0x00;
// In a reference map, byte 0 is followed by 4-byte page numbers of map pages.
constexpr uint8_t kReferenceMap = 0x01;
constexpr size_t kInlineMapBitsAt = 5;
constexpr size_t kMapPageBitsAt = 4;
// 4092 bitmap bytes times 8 bits gives 32736 pages per map page, so the i-th referenced page
// covers pages from i * 32736.
constexpr size_t kPagesPerMapPage = (kPageSize - kMapPageBitsAt) * 8;
// The global usage map (page 1, row 0) lists the free pages; every page
// past its range counts as free.
constexpr uint32_t kGlobalMapPage = 1;

// Long value (Memo, OLE) fields: length and flags, row pointer, unused.
constexpr size_t kLongValueFieldSize = 12;
// Byte 3's top two bits select the storage; 0x80 means the value follows the 12-byte field in the
// row.
constexpr uint8_t kLongValueInline = 0x80;
// The value fills a single LVAL row; with neither bit set, the value is a chain of LVAL rows.
constexpr uint8_t kLongValueOneRow = 0x40;

// MSysObjects.
constexpr uint32_t kCatalogDefPage = 2;
// MSysObjects rows whose Type equals this are the local tables that are checked.
constexpr int16_t kLocalTableObject = 1;
// The low 24 bits of an object's Id give the table's first definition page.
constexpr uint32_t kObjectIdPageMask = 0x00FFFFFF;

// A long value chain with more hops than this counts as endless, which stops a cycle of row
// pointers from looping forever.
constexpr size_t kMaxChainLength = 100000;

// Little-endian reads; the caller must make sure the bytes from at onward exist, as std::span
// indexing does no bounds check.
uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Le24(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16);
}

uint32_t Le32(std::span<const uint8_t> bytes, size_t at) {
  return Le24(bytes, at) | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Encodes each UTF-16 code unit by its value alone as one to three bytes; for example U+00E9
// becomes C3 A9.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Text as a row or a definition stores it: UTF-16LE, or (when the column
// allows it) compressed: FF FE, then one byte per character, a zero byte
// switching to two bytes per character and back.
std::optional<std::u16string> DecodeText(std::span<const uint8_t> bytes, bool may_compress) {
  // Example: FF FE 41 42 00 43 00 gives "AB" and then one two-byte character 0x0043, "C".
  std::u16string text;
  // Without the FF FE mark, or when compression is not allowed, the bytes are read as plain
  // UTF-16LE.
  if (may_compress && bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    bool compressed = true;
    for (size_t at = 2; at < bytes.size();) {
      // A zero byte carries no character; it only switches between one-byte and two-byte mode.
      if (bytes[at] == 0) {
        compressed = !compressed;
        ++at;
      } else if (compressed) {
        text += static_cast<char16_t>(bytes[at++]);
      } else {
        // In two-byte mode, a lone trailing byte makes the whole text undecodable.
        if (at + 1 >= bytes.size()) return std::nullopt;
        text += static_cast<char16_t>(Le16(bytes, at));
        at += 2;
      }
    }
    return text;
  }
  // Plain UTF-16LE needs an even byte count.
  if (bytes.size() % 2 != 0) return std::nullopt;
  for (size_t at = 0; at < bytes.size(); at += 2) text += static_cast<char16_t>(Le16(bytes, at));
  return text;
}

// One column as its 25-byte definition block gives it, plus the name read from the name list after
// all blocks.
struct ColumnDef {
  uint8_t type = 0;
  // Its bit in a row's null mask; must be unique and below the table's max_columns.
  uint16_t number = 0;
  // Its entry in a row's variable offset table; only used when the column is not fixed.
  uint16_t var_index = 0;
  uint8_t flags = 0;
  uint8_t ext_flags = 0;
  uint16_t fixed_offset = 0;
  // Byte size of a fixed field; for Text, the most bytes the value may take.
  uint16_t length = 0;
  std::string name;
  bool fixed() const { return (flags & kFixedColumn) != 0; }
};

// One real index: its position among the real index blocks, its key columns in slot order, and its
// map pointer, root page and flags.
struct IndexDef {
  size_t number = 0;
  std::vector<std::pair<uint16_t, bool>> columns;  // column number, ascending
  uint32_t map = 0;
  uint32_t root = 0;
  uint8_t flags = 0;
};

// The fields of one table definition that the checks use; page is the first definition page, which
// data pages name as owner and leaf pages as parent.
struct TableDef {
  std::string name;
  uint32_t page = 0;
  uint32_t rows = 0;
  uint32_t autonumber = 0;
  uint16_t max_columns = 0;
  uint16_t var_columns = 0;
  uint32_t owned_map = 0;
  uint32_t free_map = 0;
  std::vector<ColumnDef> columns;
  std::vector<IndexDef> indexes;
};

// One field of a row: absent (null), or its bytes; a Yes/No column's value
// lives in the null mask and has no bytes.
using Field = std::optional<std::vector<uint8_t>>;

// A row that parsed; the index and AutoNumber checks use its fields, and index entries are
// expected to point at page and row.
struct LiveRow {
  uint32_t page = 0;  // where the row's entry in the offset table is
  uint8_t row = 0;
  std::vector<Field> fields;  // in the order of TableDef::columns
};

// A row's place in its page's offset table.
struct RowSlot {
  uint16_t raw = 0;
  size_t start = 0;
  size_t end = 0;
  bool deleted() const { return (raw & kDeletedRow) != 0; }
  bool lookup() const { return (raw & kLookupRow) != 0; }
};

// One pass over one image; each instance is built and run once through CheckJetFileInDetail.
class Checker {
 public:
  // page_count_ rounds down, so a partial last page is ignored after CheckHeader reports it.
  explicit Checker(std::span<const uint8_t> image)
      : image_(image), page_count_(image.size() / kPageSize), claims_(page_count_) {}

  // The order matters: the global map must be read before tables, because CheckTable skips pages
  // it marks free, and the page accounting must run last, after every claim is made.
  Report Run() {
    if (!CheckHeader()) return std::move(report_);
    ReadGlobalMap();
    const std::optional<TableDef> catalog = ReadTableDef(kCatalogDefPage, "MSysObjects");
    if (!catalog) return std::move(report_);
    std::vector<LiveRow> catalog_rows;
    CheckTable(*catalog, &catalog_rows);
    // Seeds the set with MSysObjects' own page, so a catalog row naming it, or two rows naming one
    // page, does not check that table twice.
    std::set<uint32_t> checked = {kCatalogDefPage};
    for (const auto& [page, name] : TablesOfCatalog(*catalog, catalog_rows)) {
      if (!checked.insert(page).second) continue;
      if (const auto table = ReadTableDef(page, name)) CheckTable(*table, nullptr);
    }
    CheckPageAccounting();
    return std::move(report_);
  }

 private:
  // Precondition: number is below page_count_; every caller checks this first.
  std::span<const uint8_t> Page(uint32_t number) const {
    return image_.subspan(number * kPageSize, kPageSize);
  }

  // Texts often begin with what they are about ("the owned-pages map of
  // ..."); as a sentence, with a capital.
  void Problem(std::string text) {
    // "the owned-pages map of ..." becomes "The owned-pages map of ...".
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
      text[0] = static_cast<char>(text[0] - 'a' + 'A');
    report_.problems.push_back(std::move(text));
  }

  // Pages in use, each with what uses it. A page may hold the rows of many
  // usage maps, and long values of several rows; everything else has one
  // user.
  void Claim(uint32_t page, const std::string& user, bool shared = false) {
    // Pages past the file are ignored here; the code that follows the pointer reports them.
    if (page >= page_count_) return;
    auto& users = claims_[page];
    for (const auto& [other, other_shared] : users) {
      // A user claiming the same page again, such as one long value chain passing a page twice,
      // adds nothing.
      if (other == user) return;
      // The conflict is reported unless both claims are shared, and at most once per new claim;
      // the new user is recorded either way.
      if (!shared || !other_shared) {
        Problem("Page " + std::to_string(page) + " is used both as " + other + " and as " + user +
                ".");
        break;
      }
    }
    users.emplace_back(user, shared);
  }

  // Returns false when the header is unusable; the rest of the checks then do not run.
  bool CheckHeader() {
    if (image_.size() % kPageSize != 0) {
      Problem("The file size " + std::to_string(image_.size()) +
              " is not a multiple of the 4096-byte page.");
    }
    // Pages 0, 1 and 2 must exist, because the header, global map and catalog definition are read
    // from them without further bounds checks.
    if (page_count_ < 3) {
      Problem("The file has " + std::to_string(page_count_) +
              " pages: too few for a header, the global usage map and MSysObjects.");
      return false;
    }
    const auto header = Page(0);
    if (header[0] != kHeaderPage ||
        std::string_view(reinterpret_cast<const char*>(header.data()) + kEngineNameOffset,
                         kEngineName.size()) != kEngineName) {
      Problem("Page 0 is no Jet database header (type or \"Standard Jet DB\" signature).");
      return false;
    }
    if (header[kVersionOffset] != kJet4Version) {
      Problem("The header's version byte is " + std::to_string(header[kVersionOffset]) +
              ", not 1 (Jet 4).");
      return false;
    }
    Claim(0, "the database header");
    return true;
  }

  // The slots of a data page's offset table, or nullopt (reported) when the
  // page has none that make sense.
  std::optional<std::vector<RowSlot>> Slots(uint32_t page_number, const std::string& what) {
    const auto page = Page(page_number);
    const size_t count = Le16(page, kDataRowCountOffset);
    // Example: 2 rows end the table at 14 + 4 = 18; row 0 starting at 4000 spans 4000 to 4096, and
    // row 1 at 3900 spans 3900 to 4000.
    const size_t table_end = kDataRowTableOffset + 2 * count;
    const std::string where = "Data page " + std::to_string(page_number) + " (" + what + ")";
    if (table_end > kPageSize) {
      Problem(where + " claims " + std::to_string(count) + " rows, more than fit the page.");
      return std::nullopt;
    }
    std::vector<RowSlot> slots;
    size_t end = kPageSize;
    bool sane = true;
    for (size_t row = 0; row < count; ++row) {
      RowSlot slot;
      slot.raw = Le16(page, kDataRowTableOffset + 2 * row);
      slot.start = slot.raw & kRowOffsetMask;
      const std::string row_where = where + " row " + std::to_string(row);
      if (slot.raw & kUnknownRowFlag) {
        Problem(row_where + " has the unknown flag 0x2000 in its offset.");
        sane = false;
      }
      // Each start must lie between the end of the offset table and the start of the previous row,
      // so rows never overlap.
      if (slot.start > end || slot.start < table_end) {
        Problem(row_where + " starts at " + std::to_string(slot.start) +
                ", outside the space between the offset table (ends at " +
                std::to_string(table_end) + ") and the previous row (starts at " +
                std::to_string(end) + ").");
        sane = false;
        // Clamped so that every later span stays inside the page and never runs backwards.
        slot.start = std::clamp(slot.start, table_end, end);
      }
      slot.end = end;
      // Deleted rows may be empty; a live one may not.
      if (!slot.deleted() && slot.end == slot.start) {
        Problem(row_where + " is live but holds no bytes.");
        sane = false;
      }
      end = slot.start;
      slots.push_back(slot);
    }
    // Only a fully sane table yields a free-space figure worth comparing: in the example above,
    // 3900 - 18 = 3882 bytes.
    if (sane) {
      const size_t free = end - table_end;
      const uint16_t stored = Le16(page, kDataFreeSpaceOffset);
      if (stored != free) {
        Problem(where + " states " + std::to_string(stored) + " free bytes; its rows leave " +
                std::to_string(free) + ".");
      }
    }
    return slots;
  }

  // Data pages are laid out and checked once, whatever the reason to visit.
  const std::vector<RowSlot>* CheckedSlots(uint32_t page_number, const std::string& what) {
    auto found = slots_.find(page_number);
    if (found == slots_.end()) {
      auto slots = Slots(page_number, what);
      found = slots_.emplace(page_number, slots ? std::move(*slots) : std::vector<RowSlot>()).first;
    }
    return &found->second;
  }

  // The bytes of a row reached through a row pointer (row byte, 3-byte
  // page), or empty after reporting why there is none.
  std::optional<std::span<const uint8_t>> RowAt(uint32_t pointer, const std::string& what,
                                                RowSlot* slot_out = nullptr) {
    // The pointer's low byte is the row and its upper 24 bits the page: 0x00000301 is page 3, row
    // 1.
    const uint32_t page = pointer >> 8;
    const uint8_t row = pointer & 0xFF;
    const std::string where =
        what + " (page " + std::to_string(page) + " row " + std::to_string(row) + ")";
    // Page 0 is the header and can never hold rows.
    if (page == 0 || page >= page_count_ || Page(page)[0] != kDataPage) {
      Problem(where + " is not on a data page.");
      return std::nullopt;
    }
    const auto* slots = CheckedSlots(page, what);
    if (row >= slots->size()) {
      Problem(where + " is past the page's " + std::to_string(slots->size()) + " rows.");
      return std::nullopt;
    }
    const RowSlot& slot = (*slots)[row];
    if (slot_out) *slot_out = slot;
    // Returns the bytes even for a deleted slot; callers that care read slot_out.
    return Page(page).subspan(slot.start, slot.end - slot.start);
  }

  // The pages a usage map lists; nullopt (reported) when unreadable.
  std::optional<std::set<uint32_t>> ReadUsageMap(uint32_t pointer, const std::string& what) {
    RowSlot slot;
    const auto row = RowAt(pointer, what, &slot);
    if (!row) return std::nullopt;
    // Claimed as shared, because one data page may hold the rows of many usage maps.
    Claim(pointer >> 8, "a page of usage maps", true);
    if (slot.deleted()) {
      Problem(what + " is a deleted row.");
      return std::nullopt;
    }
    std::set<uint32_t> pages;
    // Bit i, counting from the least significant bit of byte i / 8, marks page first + i.
    auto add_bits = [&](std::span<const uint8_t> bits, uint32_t first) {
      for (size_t i = 0; i < bits.size() * 8; ++i) {
        if (bits[i / 8] & (1u << (i % 8))) pages.insert(first + static_cast<uint32_t>(i));
      }
    };
    // Inline: byte 0 is the type, bytes 1 to 4 the first page, and the bitmap follows. Start 100
    // with bitmap byte 0x05 lists pages 100 and 102.
    if (row->size() >= kInlineMapBitsAt && (*row)[0] == kInlineMap) {
      add_bits(row->subspan(kInlineMapBitsAt), Le32(*row, 1));
    } else if (!row->empty() && (*row)[0] == kReferenceMap) {
      for (size_t i = 0; 1 + 4 * i + 4 <= row->size(); ++i) {
        const uint32_t map_page = Le32(*row, 1 + 4 * i);
        // A zero entry means no map page covers that range.
        if (map_page == 0) continue;
        if (map_page >= page_count_ || Page(map_page)[0] != kUsageMapPage) {
          Problem(what + " refers to page " + std::to_string(map_page) +
                  ", which is no usage map page.");
          continue;
        }
        // Unlike the row itself, a map page belongs to this one map alone.
        Claim(map_page, what);
        add_bits(Page(map_page).subspan(kMapPageBitsAt),
                 static_cast<uint32_t>(i * kPagesPerMapPage));
      }
    } else {
      Problem(what + " is of no known usage map type.");
      return std::nullopt;
    }
    return pages;
  }

  // Fills global_free_ from page 1, row 0.
  void ReadGlobalMap() {
    // All pages start out free, so pages outside the bitmap's range, and all pages when the row is
    // unreadable, stay free.
    global_free_.assign(page_count_, true);
    const uint32_t pointer = kGlobalMapPage << 8;
    RowSlot slot;
    const auto row = RowAt(pointer, "the global usage map", &slot);
    if (!row) return;
    Claim(kGlobalMapPage, "a page of usage maps", true);
    if (row->size() < kInlineMapBitsAt || (*row)[0] != kInlineMap) {
      // Every file we have keeps it inline; what a reference map past its
      // range would mean is not known, so the accounting is left out.
      report_.unchecked.push_back("the global usage map is not an inline map");
      // Marking every page as used makes CheckTable's scan for unlisted data pages look at every
      // page, while global_map_known_ turns the free-versus-used comparison off.
      global_free_.assign(page_count_, false);
      global_map_known_ = false;
      return;
    }
    const uint32_t first = Le32(*row, 1);
    const auto bits = row->subspan(kInlineMapBitsAt);
    for (uint32_t page = 0; page < page_count_; ++page) {
      // Pages before the map's first page or past its last bit keep their free default.
      if (page < first || page - first >= bits.size() * 8) continue;
      const size_t i = page - first;
      global_free_[page] = (bits[i / 8] & (1u << (i % 8))) != 0;
    }
  }

  // Follows the chain of definition pages from first_page until a next pointer of 0, concatenates
  // them, and parses the counts, columns, names and real indexes. It returns nullopt, after
  // reporting why, when the chain or the layout breaks.
  std::optional<TableDef> ReadTableDef(uint32_t first_page, const std::string& name) {
    const std::string what = "the definition of table " + name;
    std::vector<uint8_t> bytes;
    std::set<uint32_t> seen;
    for (uint32_t page = first_page; page != 0;) {
      if (page >= page_count_ || Page(page)[0] != kTableDefPage) {
        Problem("Page " + std::to_string(page) + ", part of " + what +
                ", is no table definition page.");
        return std::nullopt;
      }
      // A page seen before would loop the chain forever.
      if (!seen.insert(page).second) {
        Problem(what + " chains back to its page " + std::to_string(page) + ".");
        return std::nullopt;
      }
      Claim(page, what);
      const auto content = Page(page);
      // The first page is taken whole, so the fixed offsets above address it directly.
      bytes.insert(bytes.end(), content.begin() + (page == first_page ? 0 : kDefContinuationHeader),
                   content.end());
      page = Le32(content, kNextDefPageOffset);
    }
    // At least one full page is always present, so the fixed-offset reads below stay in bounds.
    const std::span<const uint8_t> def(bytes);
    TableDef table;
    table.name = name;
    table.page = first_page;
    table.rows = Le32(def, kRowCountOffset);
    table.autonumber = Le32(def, kAutoNumberOffset);
    table.max_columns = Le16(def, kMaxColumnsOffset);
    table.var_columns = Le16(def, kVarColumnsOffset);
    table.owned_map = Le32(def, kOwnedMapOffset);
    table.free_map = Le32(def, kFreeMapOffset);
    const size_t column_count = Le16(def, kColumnCountOffset);
    const size_t logical_indexes = Le32(def, kLogicalIndexCountOffset);
    const size_t real_indexes = Le32(def, kRealIndexCountOffset);
    // Columns begin after the real index slots.
    size_t at = kRealIndexSlots + kRealIndexSlotSize * real_indexes;
    auto fits = [&](size_t size) {
      if (at + size <= def.size()) return true;
      Problem(what + " ends before its columns and indexes do.");
      return false;
    };
    // The limit on index counts comes before any multiplication by block sizes, which keeps the
    // products from overflowing.
    if (real_indexes > 1000 || logical_indexes > 1000 || !fits(kColumnBlockSize * column_count)) {
      if (real_indexes > 1000 || logical_indexes > 1000)
        Problem(what + " claims an absurd number of indexes.");
      return std::nullopt;
    }
    for (size_t i = 0; i < column_count; ++i, at += kColumnBlockSize) {
      const auto block = def.subspan(at, kColumnBlockSize);
      ColumnDef column;
      column.type = block[kColumnTypeAt];
      column.number = Le16(block, kColumnNumberAt);
      column.var_index = Le16(block, kColumnVarIndexAt);
      column.flags = block[kColumnFlagsAt];
      column.ext_flags = block[kColumnExtFlagsAt];
      column.fixed_offset = Le16(block, kColumnFixedOffsetAt);
      column.length = Le16(block, kColumnLengthAt);
      table.columns.push_back(column);
    }
    // Names follow all column blocks, in the same order, each as a 2-byte byte length and the
    // text, which may be compressed.
    for (ColumnDef& column : table.columns) {
      if (!fits(2)) return std::nullopt;
      const size_t length = Le16(def, at);
      at += 2;
      if (!fits(length)) return std::nullopt;
      const auto text = DecodeText(def.subspan(at, length), true);
      // An undecodable name becomes "?" without a report; the checks go on.
      column.name = text ? Utf8(*text) : "?";
      at += length;
    }
    if (!fits(kIndexColumnBlockSize * real_indexes)) return std::nullopt;
    for (size_t i = 0; i < real_indexes; ++i, at += kIndexColumnBlockSize) {
      const auto block = def.subspan(at, kIndexColumnBlockSize);
      IndexDef index;
      index.number = i;
      for (size_t c = 0; c < kIndexColumnsPerIndex; ++c) {
        const uint16_t number = Le16(block, kIndexColumnsAt + 3 * c);
        if (number == kNoColumn) continue;
        // Each slot is 3 bytes: a 2-byte column number and an order byte that is ascending only if
        // it equals kAscending.
        index.columns.emplace_back(number, block[kIndexColumnsAt + 3 * c + 2] == kAscending);
      }
      index.map = Le32(block, kIndexMapAt);
      index.root = Le32(block, kIndexRootAt);
      index.flags = block[kIndexFlagsAt];
      table.indexes.push_back(index);
    }
    if (!fits(kLogicalIndexBlockSize * logical_indexes)) return std::nullopt;

    // The column blocks agree with the counts rows are laid out by.
    std::set<uint16_t> numbers, var_indexes;
    for (const ColumnDef& column : table.columns) {
      // A duplicate or too-large number would make two columns share a null mask bit, or point
      // past the mask.
      if (!numbers.insert(column.number).second || column.number >= table.max_columns) {
        Problem(what + " gives column " + column.name + " the number " +
                std::to_string(column.number) + ", taken or not below the maximum " +
                std::to_string(table.max_columns) + ".");
      }
      // A deleted column keeps its slot, so a slot may lie past the count.
      if (!column.fixed() && !var_indexes.insert(column.var_index).second) {
        Problem(what + " gives variable column " + column.name + " the slot " +
                std::to_string(column.var_index) + ", which another column has.");
      }
    }
    // Counts distinct variable slots, including slots of deleted columns kept past the count.
    if (var_indexes.size() != table.var_columns) {
      Problem(what + " states " + std::to_string(table.var_columns) +
              " variable columns; it "
              "describes " +
              std::to_string(var_indexes.size()) + ".");
    }
    return table;
  }

  // The fields of a row's bytes, or nullopt after reporting what is wrong.
  std::optional<std::vector<Field>> ParseRow(const TableDef& table, std::span<const uint8_t> row,
                                             const std::string& where) {
    auto bad = [&](const std::string& what) {
      Problem(where + " of table " + table.name + ": " + what + ".");
      return std::nullopt;
    };
    // A row too short or too odd to lay out is reported once, naming where and the table.
    if (row.size() < 2) return bad("too short for its column count");
    const size_t columns = Le16(row, 0);
    if (columns > table.max_columns || columns == 0) {
      return bad("holds " + std::to_string(columns) + " columns; the table has at most " +
                 std::to_string(table.max_columns));
    }
    // One mask bit per column the row holds: 10 columns need 2 bytes.
    const size_t mask_size = (columns + 7) / 8;
    if (row.size() < 2 + mask_size) return bad("too short for its null mask");
    const auto mask = row.subspan(row.size() - mask_size);
    size_t fixed_end = row.size() - mask_size;
    std::vector<size_t> var_starts;  // then eod as the end of the last one
    if (table.var_columns > 0) {
      if (row.size() < 2 + mask_size + 4) return bad("too short for its variable column table");
      const size_t count_at = row.size() - mask_size - 2;
      const size_t count = Le16(row, count_at);
      // Example: a count of 3 needs 8 bytes of offsets, and at least 2 bytes for the column count
      // before them.
      if (2 + 2 * (count + 1) > count_at) {
        return bad("has a variable column table of " + std::to_string(count) +
                   " entries, more than the row holds");
      }
      const size_t table_start = count_at - 2 * (count + 1);
      // Offsets are stored backward from the count, so entry i sits 2 * (i + 1) bytes before it.
      for (size_t i = 0; i <= count; ++i) var_starts.push_back(Le16(row, count_at - 2 * (i + 1)));
      size_t previous = 2;
      for (size_t i = 0; i <= count; ++i) {
        // Offsets must never decrease, start after the column count, and end before the offset
        // table.
        if (var_starts[i] < previous || var_starts[i] > table_start) {
          return bad("variable column offset " + std::to_string(i) + " (" +
                     std::to_string(var_starts[i]) + ") is out of order or outside the row");
        }
        previous = var_starts[i];
      }
      // The fixed part ends where the first variable field begins; without variable columns it
      // runs up to the null mask.
      fixed_end = var_starts.front();
    }
    std::vector<Field> fields;
    for (const ColumnDef& column : table.columns) {
      // A column numbered at or past the row's own count was added after the row was written, and
      // reads as null, or as No for Yes/No.
      const bool present = column.number < columns;
      // A set bit means the field is present; for Yes/No it is the value itself.
      const bool set = present && (mask[column.number / 8] & (1u << (column.number % 8)));
      if (column.type == static_cast<uint8_t>(jet::ColumnType::kBoolean)) {
        fields.emplace_back(std::vector<uint8_t>{static_cast<uint8_t>(set ? 1 : 0)});
        continue;
      }
      if (!set) {
        fields.emplace_back(std::nullopt);
        continue;
      }
      size_t start = 0, end = 0;
      if (column.fixed()) {
        // With fixed_offset 4 and length 4, the field spans bytes 6 to 10.
        start = 2 + column.fixed_offset;
        end = start + column.length;
        if (end > fixed_end) {
          return bad("column " + column.name + " reaches past the fixed part of the row");
        }
      } else {
        // The field ends where the next variable offset begins, so that next offset must exist.
        if (column.var_index + 1 >= var_starts.size()) {
          return bad("column " + column.name + " is not null but has no variable offset");
        }
        start = var_starts[column.var_index];
        end = var_starts[column.var_index + 1];
      }
      fields.emplace_back(std::vector<uint8_t>(row.begin() + static_cast<ptrdiff_t>(start),
                                               row.begin() + static_cast<ptrdiff_t>(end)));
    }
    return fields;
  }

  // Long values: inline, in one LVAL row, or a chain of LVAL rows each
  // starting with the pointer to the next.
  void CheckLongValue(const TableDef& table, const ColumnDef& column,
                      const std::vector<uint8_t>& field, const std::string& where) {
    const std::string what = where + " column " + column.name + " of table " + table.name;
    if (field.size() < kLongValueFieldSize) {
      Problem(what + ": a long value field of " + std::to_string(field.size()) + " bytes.");
      return;
    }
    const std::span<const uint8_t> bytes(field);
    // Of the first four bytes, the top two bits of the last are flags and the low 30 bits the
    // length: 0A 00 00 80 is an inline value of 10 bytes, so the field must be 22 bytes.
    const uint8_t flags = bytes[3] & 0xC0;
    const size_t length = Le32(bytes, 0) & 0x3FFFFFFF;
    if (flags == kLongValueInline) {
      if (field.size() != kLongValueFieldSize + length) {
        Problem(what + ": an inline long value of " + std::to_string(length) + " bytes in " +
                std::to_string(field.size() - kLongValueFieldSize) + ".");
      }
      return;
    }
    if (flags != kLongValueOneRow && flags != 0) {
      Problem(what + ": unknown long value flags.");
      return;
    }
    const std::string user = "long values of table " + table.name;
    // Bytes 4 to 7 point at the first row holding the value.
    uint32_t pointer = Le32(bytes, 4);
    size_t total = 0;
    for (size_t hop = 0; pointer != 0; ++hop) {
      if (hop > kMaxChainLength) {
        Problem(what + ": the long value's chain does not end.");
        return;
      }
      const auto row = RowAt(pointer, what + ", its long value");
      if (!row) return;
      const uint32_t page = pointer >> 8;
      // Shared, because one LVAL page holds parts of many values.
      Claim(page, user, true);
      if (Le32(Page(page), kDataOwnerOffset) != kLongValueOwner) {
        Problem(what + ": its long value is on page " + std::to_string(page) +
                ", which is no LVAL page.");
        return;
      }
      // A one-row value is the whole row, so the loop takes exactly one hop.
      if (flags == kLongValueOneRow) {
        total = row->size();
        break;
      }
      if (row->size() < 4) {
        Problem(what + ": a long value row too short for its chain pointer.");
        return;
      }
      // In a chain, each row begins with a 4-byte pointer to the next row, 0 at the end, and only
      // the bytes after it count toward the length.
      total += row->size() - 4;
      pointer = Le32(*row, 0);
    }
    if (total != length) {
      Problem(what + ": the long value states " + std::to_string(length) +
              " bytes; its rows hold " + std::to_string(total) + ".");
    }
  }

  // Reads the table's two usage maps, matches the owned pages against each page's owner field, and
  // checks each live row, following lookup rows to their overflow rows. It then compares counts,
  // AutoNumbers and indexes. The catalog passes rows_out to get its parsed rows back.
  void CheckTable(const TableDef& table, std::vector<LiveRow>* rows_out) {
    report_.tables.push_back(table.name);
    const std::string data_user = "a data page of table " + table.name;
    const auto owned = ReadUsageMap(table.owned_map, "the owned-pages map of table " + table.name);
    const auto free = ReadUsageMap(table.free_map, "the free-space map of table " + table.name);
    std::set<uint32_t> data_pages;
    if (owned) {
      for (uint32_t page : *owned) {
        if (page >= page_count_ || Page(page)[0] != kDataPage ||
            Le32(Page(page), kDataOwnerOffset) != table.page) {
          Problem("The owned-pages map of table " + table.name + " lists page " +
                  std::to_string(page) + ", which is no data page of that table.");
          continue;
        }
        data_pages.insert(page);
        Claim(page, data_user);
      }
    }
    // Checks the other direction: a non-free data page naming this table must appear in its
    // owned-pages map.
    for (uint32_t page = 0; page < page_count_; ++page) {
      if (global_free_[page] || Page(page)[0] != kDataPage) continue;
      if (Le32(Page(page), kDataOwnerOffset) == table.page && !data_pages.count(page)) {
        Problem("Data page " + std::to_string(page) + " belongs to table " + table.name +
                ", but the table's owned-pages map does not list it.");
      }
    }
    if (free) {
      for (uint32_t page : *free) {
        if (!owned || !owned->count(page)) {
          Problem("The free-space map of table " + table.name + " lists page " +
                  std::to_string(page) + ", which the table does not own.");
        }
      }
    }

    // Rows: live ones, and the overflow rows they point at.
    std::vector<LiveRow> rows;
    // An overflow row may back only one live row.
    std::set<std::pair<uint32_t, uint8_t>> overflow_targets;
    // Counted before parsing, so the comparison with the stated row count holds even when rows
    // fail to parse.
    size_t live = 0;  // rows not flagged deleted, parsed or not
    for (uint32_t page : data_pages) {
      const auto* slots = CheckedSlots(page, data_user);
      for (size_t r = 0; r < slots->size(); ++r) {
        const RowSlot& slot = (*slots)[r];
        if (slot.deleted()) continue;
        ++live;
        const std::string where = "Page " + std::to_string(page) + " row " + std::to_string(r);
        std::span<const uint8_t> bytes = Page(page).subspan(slot.start, slot.end - slot.start);
        // A lookup row holds only a pointer; the data it leads to replaces its bytes for parsing.
        if (slot.lookup()) {
          if (bytes.size() < 4) {
            Problem(where + " of table " + table.name +
                    " is an overflow row too short for its "
                    "pointer.");
            continue;
          }
          const uint32_t pointer = Le32(bytes, 0);
          RowSlot target;
          const auto data =
              RowAt(pointer, where + " of table " + table.name + ", its overflow row", &target);
          if (!data) continue;
          const uint32_t target_page = pointer >> 8;
          if (!data_pages.count(target_page)) {
            Problem(where + " of table " + table.name + " overflows to page " +
                    std::to_string(target_page) + ", not one of the table's data pages.");
            continue;
          }
          // The target must be flagged deleted, so that scans pass it by, must not be a lookup
          // row, and must hold bytes.
          if (!target.deleted() || target.lookup() || data->empty()) {
            Problem(where + " of table " + table.name + " overflows to page " +
                    std::to_string(target_page) + " row " + std::to_string(pointer & 0xFF) +
                    ", which is not a row hidden from scans (flagged deleted) with data.");
            continue;
          }
          if (!overflow_targets.emplace(target_page, pointer & 0xFF).second) {
            Problem(where + " of table " + table.name +
                    " overflows to a row another row "
                    "already uses.");
            continue;
          }
          bytes = *data;
        }
        auto fields = ParseRow(table, bytes, where);
        if (!fields) continue;
        for (size_t c = 0; c < table.columns.size(); ++c) {
          const ColumnDef& column = table.columns[c];
          const auto type = static_cast<jet::ColumnType>(column.type);
          if ((type == jet::ColumnType::kMemo || type == jet::ColumnType::kOle) && (*fields)[c]) {
            CheckLongValue(table, column, *(*fields)[c], where);
          }
          if (type == jet::ColumnType::kText && (*fields)[c]) {
            const auto text = DecodeText(*(*fields)[c], column.ext_flags & kCompressedText);
            // The column's length is in bytes, at two per character: length 100 allows 50
            // characters, even when stored compressed.
            if (!text || text->size() * 2 > column.length) {
              Problem(where + " of table " + table.name + ": column " + column.name +
                      " holds no text of at most " + std::to_string(column.length / 2) +
                      " characters.");
            }
          }
        }
        rows.push_back({page, static_cast<uint8_t>(r), std::move(*fields)});
      }
    }
    if (live != table.rows) {
      Problem("Table " + table.name + " states " + std::to_string(table.rows) +
              " rows; its data "
              "pages hold " +
              std::to_string(live) + " live rows.");
    }
    CheckAutoNumber(table, rows);
    // Keys of rows that do not parse are unknown: their fault is reported,
    // and the indexes would only repeat it.
    for (const IndexDef& index : table.indexes) {
      const auto map = ClaimIndexPages(table, index);
      // The indexes' pages are claimed either way; their entries are compared only when every live
      // row parsed.
      if (rows.size() == live) CheckIndex(table, index, map, rows);
    }
    if (rows_out) *rows_out = std::move(rows);
  }

  // For each AutoNumber column, every stored value, compared as a signed number, must not exceed
  // the table's counter: a counter of 5 and a row holding 7 is reported.
  void CheckAutoNumber(const TableDef& table, const std::vector<LiveRow>& rows) {
    for (size_t c = 0; c < table.columns.size(); ++c) {
      const ColumnDef& column = table.columns[c];
      if (!(column.flags & kAutoLongColumn) ||
          column.type != static_cast<uint8_t>(jet::ColumnType::kLong)) {
        continue;
      }
      for (const LiveRow& row : rows) {
        const Field& field = row.fields[c];
        if (!field || field->size() != 4) continue;
        const auto value = static_cast<int32_t>(Le32(*field, 0));
        if (value > static_cast<int32_t>(table.autonumber)) {
          Problem("Table " + table.name + " hands out AutoNumbers after " +
                  std::to_string(static_cast<int32_t>(table.autonumber)) + ", but page " +
                  std::to_string(row.page) + " row " + std::to_string(row.row) + " holds " +
                  column.name + " " + std::to_string(value) + ".");
        }
      }
    }
  }

  // A field as an index key sees it; nullopt for a type keys do not cover.
  static std::optional<jet::index::KeyValue> KeyValueOf(const ColumnDef& column,
                                                        const Field& field) {
    jet::index::KeyValue value;
    if (!field) return value;
    value.null = false;
    const std::span<const uint8_t> bytes(*field);
    switch (static_cast<jet::ColumnType>(column.type)) {
      case jet::ColumnType::kByte:
        if (bytes.size() != 1) return std::nullopt;
        value.number = bytes[0];
        return value;
      case jet::ColumnType::kInteger:
        if (bytes.size() != 2) return std::nullopt;
        value.number = static_cast<int16_t>(Le16(bytes, 0));
        return value;
      case jet::ColumnType::kLong:
        if (bytes.size() != 4) return std::nullopt;
        value.number = static_cast<int32_t>(Le32(bytes, 0));
        return value;
      case jet::ColumnType::kText: {
        const auto text = DecodeText(bytes, column.ext_flags & kCompressedText);
        if (!text) return std::nullopt;
        value.text = *text;
        return value;
      }
      default:
        return std::nullopt;
    }
  }

  // The pages an index's map lists, and its root, are the index's whether
  // or not its entries can be checked.
  std::optional<std::set<uint32_t>> ClaimIndexPages(const TableDef& table, const IndexDef& index) {
    const std::string user = IndexUser(table, index);
    const auto map = ReadUsageMap(index.map, "the page map of " + user);
    if (map) {
      for (uint32_t page : *map) Claim(page, user);
    }
    Claim(index.root, user);
    return map;
  }

  static std::string IndexUser(const TableDef& table, const IndexDef& index) {
    return "index " + std::to_string(index.number) + " of table " + table.name;
  }

  // Compares an index whose entries fit in one leaf page with the entries its rows imply, then
  // checks uniqueness. Cases it cannot judge go to the report's unchecked list instead of its
  // problems.
  void CheckIndex(const TableDef& table, const IndexDef& index,
                  const std::optional<std::set<uint32_t>>& map, const std::vector<LiveRow>& rows) {
    std::string name = "index " + std::to_string(index.number) + " (";
    std::vector<size_t> key_columns;
    std::vector<jet::index::KeyColumn> key_kinds;
    // Maps each key column number to its position in the table's column list; an unknown number
    // stops the check.
    for (const auto& [column_number, ascending] : index.columns) {
      const uint16_t number = column_number;
      const auto column = std::find_if(table.columns.begin(), table.columns.end(),
                                       [number](const ColumnDef& c) { return c.number == number; });
      if (column == table.columns.end()) {
        Problem("Table " + table.name + "'s index " + std::to_string(index.number) +
                " names column number " + std::to_string(number) + ", which the table lacks.");
        return;
      }
      if (!key_columns.empty()) name += ", ";
      name += column->name;
      key_columns.push_back(static_cast<size_t>(column - table.columns.begin()));
      key_kinds.push_back({static_cast<jet::ColumnType>(column->type), ascending});
    }
    name += ") of table " + table.name;
    if (index.root >= page_count_) {
      Problem("The root page " + std::to_string(index.root) + " of " + name +
              " is past the file's end.");
      return;
    }
    const auto root = Page(index.root);
    // A node root, or a leaf with any sibling or tail link, means the entries span several pages.
    if (root[0] == kIndexNodePage ||
        (root[0] == kIndexLeafPage &&
         (Le32(root, kIndexPrevOffset) || Le32(root, kIndexNextOffset) ||
          Le32(root, kIndexTailOffset)))) {
      report_.unchecked.push_back(name + ": its entries span several pages");
      return;
    }
    if (root[0] != kIndexLeafPage) {
      Problem("The root page " + std::to_string(index.root) + " of " + name +
              " is no index page (type " + std::to_string(root[0]) + ").");
      return;
    }
    // A single-leaf index must list exactly its root in its map.
    if (map && *map != std::set<uint32_t>{index.root}) {
      Problem("The page map of " + name + " does not list exactly its leaf page " +
              std::to_string(index.root) + ".");
    }
    if (Le32(root, kIndexParentOffset) != table.page) {
      Problem("The leaf page " + std::to_string(index.root) + " of " + name +
              " names table definition page " + std::to_string(Le32(root, kIndexParentOffset)) +
              ".");
    }
    std::vector<jet::index::Entry> stored;
    try {
      // Reading the leaf page may throw jet::Error; that is reported as a problem.
      stored = jet::index::ReadLeafPage(root);
    } catch (const jet::Error& e) {
      Problem("The leaf page " + std::to_string(index.root) + " of " + name +
              " does not read: " + e.what());
      return;
    }

    // What the rows say the page must hold.
    std::vector<jet::index::Entry> expected;
    for (const LiveRow& row : rows) {
      std::vector<jet::index::KeyValue> values;
      bool all_null = true;
      for (size_t column : key_columns) {
        const auto value = KeyValueOf(table.columns[column], row.fields[column]);
        // One key column of an unsupported type leaves the whole index unchecked.
        if (!value) {
          report_.unchecked.push_back(name + ": keys of column " + table.columns[column].name +
                                      "'s type are not encoded here");
          return;
        }
        all_null = all_null && value->null;
        values.push_back(*value);
      }
      // An ignore-nulls index skips a row only when every key column is null.
      if (all_null && (index.flags & kIgnoreNullsIndex)) continue;
      try {
        expected.push_back({jet::index::EncodeKey(key_kinds, values), row.page, row.row});
      } catch (const jet::Error& e) {
        report_.unchecked.push_back(name + ": " + e.what());
        return;
      }
    }
    // Sorted, because set_difference below needs ordered input; entries compare by key, then page,
    // then row.
    jet::index::SortEntries(expected);

    const std::string where = "The leaf page " + std::to_string(index.root) + " of " + name;
    auto describe = [](const jet::index::Entry& e) {
      return "key " + Hex(e.key) + " at page " + std::to_string(e.data_page) + " row " +
             std::to_string(e.data_row);
    };
    // Lets an extra entry be told apart: one pointing at a live row with a different key, or one
    // pointing at no row.
    std::map<std::pair<uint32_t, uint8_t>, const jet::index::Entry*> by_row;
    for (const auto& entry : expected) by_row[{entry.data_page, entry.data_row}] = &entry;
    std::vector<jet::index::Entry> missing, extra;
    std::set_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                        std::back_inserter(missing), [](const auto& a, const auto& b) {
                          return std::tie(a.key, a.data_page, a.data_row) <
                                 std::tie(b.key, b.data_page, b.data_row);
                        });
    std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra), [](const auto& a, const auto& b) {
                          return std::tie(a.key, a.data_page, a.data_row) <
                                 std::tie(b.key, b.data_page, b.data_row);
                        });
    for (const auto& entry : missing) {
      Problem(where + " lacks the entry of page " + std::to_string(entry.data_page) + " row " +
              std::to_string(entry.data_row) + " (" + describe(entry) + ").");
    }
    for (const auto& entry : extra) {
      const auto row = by_row.find({entry.data_page, entry.data_row});
      if (row == by_row.end()) {
        Problem(where + " holds an entry (" + describe(entry) + ") for no live row of the table.");
      } else {
        Problem(where + " holds an entry (" + describe(entry) + ") whose key is not its row's (" +
                Hex(row->second->key) + ").");
      }
    }
    // Counts indexes whose entries were compared, whether or not problems were found.
    ++report_.indexes_checked;
    if (index.flags & kUniqueIndex) {
      // Equal keys are only found when they sit next to each other in stored order.
      for (size_t i = 1; i < stored.size(); ++i) {
        if (stored[i].key == stored[i - 1].key) {
          Problem(where + " is unique but holds key " + Hex(stored[i].key) + " twice (" +
                  describe(stored[i - 1]) + ", " + describe(stored[i]) + ").");
        }
      }
    }
  }

  // Local tables MSysObjects lists: definition page and name.
  std::vector<std::pair<uint32_t, std::string>> TablesOfCatalog(const TableDef& catalog,
                                                                const std::vector<LiveRow>& rows) {
    auto column_of = [&](std::string_view name) -> std::optional<size_t> {
      for (size_t i = 0; i < catalog.columns.size(); ++i) {
        if (catalog.columns[i].name == name) return i;
      }
      Problem("MSysObjects has no column " + std::string(name) + ".");
      return std::nullopt;
    };
    const auto id = column_of("Id");
    const auto name = column_of("Name");
    const auto type = column_of("Type");
    std::vector<std::pair<uint32_t, std::string>> tables;
    if (!id || !name || !type) return tables;
    for (const LiveRow& row : rows) {
      const Field& type_field = row.fields[*type];
      if (!type_field || type_field->size() != 2 ||
          static_cast<int16_t>(Le16(*type_field, 0)) != kLocalTableObject) {
        continue;
      }
      const Field& id_field = row.fields[*id];
      const Field& name_field = row.fields[*name];
      std::optional<std::u16string> text;
      if (name_field)
        text = DecodeText(*name_field, catalog.columns[*name].ext_flags & kCompressedText);
      if (!id_field || id_field->size() != 4 || !text) {
        Problem("MSysObjects' table row at page " + std::to_string(row.page) + " row " +
                std::to_string(row.row) + " lacks its Id or Name.");
        continue;
      }
      tables.emplace_back(Le32(*id_field, 0) & kObjectIdPageMask, Utf8(*text));
    }
    return tables;
  }

  // Reports unknown page types on every page. When the global map is known, it also reports any
  // page, other than the header, that is free but claimed, or used but unclaimed.
  void CheckPageAccounting() {
    for (uint32_t page = 0; page < page_count_; ++page) {
      const uint8_t type = Page(page)[0];
      const bool free = global_free_[page];
      if (type > kUsageMapPage && type != kUnexplainedPage) {
        Problem("Page " + std::to_string(page) + " has the unknown type " + std::to_string(type) +
                ".");
      }
      // Page 0 is claimed by the header and skipped here.
      if (page == 0 || !global_map_known_) continue;
      if (free && !claims_[page].empty()) {
        Problem("Page " + std::to_string(page) + " is free in the global usage map but used as " +
                claims_[page].front().first + ".");
      }
      if (!free && claims_[page].empty()) {
        Problem("Page " + std::to_string(page) + " (type " + std::to_string(type) +
                ") is used by nothing, yet not free in the global usage map.");
      }
    }
  }

  std::span<const uint8_t> image_;
  size_t page_count_;
  Report report_;
  // Indexed by page number: each user's description and whether it allows sharing.
  std::vector<std::vector<std::pair<std::string, bool>>> claims_;
  // One flag per page, filled by ReadGlobalMap; true means free.
  std::vector<bool> global_free_;
  // False once the global map proves not to be inline; the free-versus-used comparison is then
  // skipped.
  bool global_map_known_ = true;
  // Offset tables laid out by CheckedSlots, keyed by page, so that each page is checked and
  // reported once.
  std::map<uint32_t, std::vector<RowSlot>> slots_;
};

}  // namespace

// Two lowercase digits per byte; the buffer holds them and the terminating zero. For example,
// bytes 0A FF give "0aff".
std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  char two[4];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

Report CheckJetFileInDetail(std::span<const uint8_t> image) { return Checker(image).Run(); }

// Returns only the problems, without the unchecked cases or table names.
std::vector<std::string> CheckJetFile(std::span<const uint8_t> image) {
  return CheckJetFileInDetail(image).problems;
}

}  // namespace jet_checker
