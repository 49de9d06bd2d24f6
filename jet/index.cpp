#include "jet/index.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "jet/index_codes.h"

namespace jet::index {

namespace {

// Leaf page layout (Jet 4). Header numbers are little-endian; entry bytes
// (keys, data page, row) are big-endian so that byte order is sort order.
constexpr size_t kPageSize = 4096;
constexpr uint8_t kLeafPageType = 0x04;
constexpr uint8_t kIntermediatePageType = 0x03;
constexpr size_t kFreeSpaceOffset = 2;
// Entries after the first may leave out a prefix they share with the first
// one, of this length; the Access-written pages we have use none.
constexpr size_t kPrefixLengthOffset = 24;
constexpr size_t kMaskOffset = 27;
constexpr size_t kEntriesOffset = 480;
constexpr size_t kMaskSize = kEntriesOffset - kMaskOffset;
// The entry mask has a bit for each byte offset in the entry area (low bit
// first); a set bit marks where an entry ends and the next begins. It has a
// few bits more than the area has bytes; those must stay clear.
constexpr size_t kEntryArea = kPageSize - kEntriesOffset;
constexpr size_t kRowPointerSize = 4;  // data page (3 bytes) and row (1 byte)

// Entry flags before each column's bytes.
constexpr uint8_t kAscendingValue = 0x7F;
constexpr uint8_t kDescendingValue = 0x80;
constexpr uint8_t kAscendingNull = 0x00;
constexpr uint8_t kDescendingNull = 0xFF;

// Text keys: Access indexes at most the first 255 characters.
constexpr size_t kMaxIndexedChars = 255;
constexpr uint8_t kEndOfText = 0x01;
constexpr uint8_t kEndOfKey = 0x00;
constexpr uint8_t kNoAccent = 0x02;  // accents part: a character without one
constexpr uint8_t kUnprintableMarker = 0x06;

[[noreturn]] void Refuse(const std::string& what) {
  throw Error("Índice não suportado: " + what + ".");
}

uint16_t ReadLe16(std::span<const uint8_t> page, size_t at) {
  return static_cast<uint16_t>(page[at] | (page[at + 1] << 8));
}

void WriteLe16(std::vector<uint8_t>& page, size_t at, size_t value) {
  page[at] = static_cast<uint8_t>(value & 0xFF);
  page[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  return static_cast<uint8_t>(c - 'A' + 10);
}

// "803" -> 08 03: the table leaves out a leading zero.
void AppendHexCodes(std::string_view hex, std::vector<uint8_t>& out) {
  size_t at = 0;
  if (hex.size() % 2 != 0) {
    out.push_back(HexDigit(hex[0]));
    at = 1;
  }
  for (; at + 1 < hex.size(); at += 2) {
    out.push_back(static_cast<uint8_t>(HexDigit(hex[at]) << 4 | HexDigit(hex[at + 1])));
  }
}

void AppendInteger(ColumnType type, int64_t number, bool ascending, std::vector<uint8_t>& out) {
  int64_t low = 0, high = 0;
  size_t size = 0;
  switch (type) {
    case ColumnType::kByte:
      low = 0, high = 255, size = 1;
      break;
    case ColumnType::kInteger:
      low = -32768, high = 32767, size = 2;
      break;
    default:
      low = INT32_MIN, high = INT32_MAX, size = 4;
      break;
  }
  if (number < low || number > high) {
    Refuse("número " + std::to_string(number) + " fora do intervalo da coluna");
  }
  const auto bits = static_cast<uint64_t>(number);
  const size_t start = out.size();
  for (size_t i = size; i-- > 0;) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  // Signed columns sort with the sign bit flipped; a Byte is unsigned.
  if (type != ColumnType::kByte) out[start] ^= 0x80;
  if (!ascending) {
    for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }
}

// A text key: the sort codes of the printable characters, then (when there
// are any) the accent codes, then the unprintable characters with their
// positions.
void AppendText(const std::u16string& text, bool ascending, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  std::vector<uint8_t> accents;       // the accents part
  size_t accent_chars = 0;            // characters the accents part covers
  std::vector<uint8_t> unprintables;  // position, marker and code of each
  size_t position = 0;                // characters in the sorted text so far
  const size_t length = std::min(text.size(), kMaxIndexedChars);
  for (size_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c > 0xFF) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      Refuse(std::string("caractere ") + code + " no texto de uma chave");
    }
    const std::string_view codes = GeneralSortCodes(static_cast<uint8_t>(c));
    const char kind = codes[0];
    const std::string_view hex = codes.substr(1);
    if (kind == 'S') {
      AppendHexCodes(hex, out);
      ++position;
    } else if (kind == 'I') {
      const size_t comma = hex.find(',');
      AppendHexCodes(hex.substr(0, comma), out);
      // The accents part holds one code per character up to the last
      // accented one; characters without an accent hold a placeholder.
      accents.insert(accents.end(), position - accent_chars, kNoAccent);
      AppendHexCodes(hex.substr(comma + 1), accents);
      accent_chars = position + 1;
      ++position;
    } else if (kind == 'U') {
      // Its position counts the accent bytes written so far and the
      // characters after them.
      const size_t at = accents.empty() ? position : accents.size() + (position - accent_chars);
      const size_t marker = (7 + 4 * at) | 0x8000;
      unprintables.push_back(static_cast<uint8_t>((marker >> 8) & 0xFF));
      unprintables.push_back(static_cast<uint8_t>(marker & 0xFF));
      unprintables.push_back(kUnprintableMarker);
      AppendHexCodes(hex, unprintables);
    }
    // 'X': ignored altogether.
  }
  out.push_back(kEndOfText);
  // Trailing accent codes up to the placeholder say nothing.
  while (!accents.empty() && accents.back() <= kNoAccent) accents.pop_back();
  out.insert(out.end(), accents.begin(), accents.end());
  if (!unprintables.empty()) {
    out.insert(out.end(), {kEndOfText, kEndOfText, kEndOfText});
    out.insert(out.end(), unprintables.begin(), unprintables.end());
  }
  if (!ascending) {
    out.push_back(kEndOfKey);
    for (size_t i = start; i < out.size(); ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }
  out.push_back(kEndOfKey);
}

bool EntryLess(const Entry& a, const Entry& b) {
  return std::tie(a.key, a.data_page, a.data_row) < std::tie(b.key, b.data_page, b.data_row);
}

}  // namespace

KeyValue KeyValueOf(ColumnType type, const Value& field) {
  KeyValue value;
  if (!field) return value;
  value.null = false;
  if (type != ColumnType::kByte && type != ColumnType::kInteger && type != ColumnType::kLong) {
    value.text = *field;
    return value;
  }
  const std::u16string& digits = *field;
  size_t at = (!digits.empty() && digits[0] == u'-') ? 1 : 0;
  if (at == digits.size() || digits.size() - at > 10) {
    Refuse("número inválido numa chave");
  }
  int64_t number = 0;
  for (; at < digits.size(); ++at) {
    if (digits[at] < u'0' || digits[at] > u'9') Refuse("número inválido numa chave");
    number = number * 10 + (digits[at] - u'0');
  }
  value.number = digits[0] == u'-' ? -number : number;
  return value;
}

std::vector<uint8_t> EncodeKey(std::span<const KeyColumn> columns,
                               std::span<const KeyValue> values) {
  if (columns.size() != values.size() || columns.empty()) {
    Refuse("chave com " + std::to_string(values.size()) + " valores para " +
           std::to_string(columns.size()) + " colunas");
  }
  std::vector<uint8_t> key;
  for (size_t i = 0; i < columns.size(); ++i) {
    const KeyColumn& column = columns[i];
    const KeyValue& value = values[i];
    const bool integer = column.type == ColumnType::kByte || column.type == ColumnType::kInteger ||
                         column.type == ColumnType::kLong;
    if (!integer && column.type != ColumnType::kText) {
      Refuse("coluna do tipo " + std::to_string(static_cast<int>(column.type)) + " numa chave");
    }
    if (value.null) {
      key.push_back(column.ascending ? kAscendingNull : kDescendingNull);
      continue;
    }
    key.push_back(column.ascending ? kAscendingValue : kDescendingValue);
    if (integer) {
      AppendInteger(column.type, value.number, column.ascending, key);
    } else {
      AppendText(value.text, column.ascending, key);
    }
  }
  return key;
}

void SortEntries(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), EntryLess);
}

std::vector<Entry> ReadLeafPage(std::span<const uint8_t> page) {
  if (page.size() != kPageSize)
    Refuse("página de índice de tamanho " + std::to_string(page.size()));
  if (page[0] == kIntermediatePageType) Refuse("página intermediária de índice");
  if (page[0] != kLeafPageType)
    Refuse("página de tipo " + std::to_string(page[0]) + " no lugar da folha do índice");
  const size_t prefix_length = ReadLe16(page, kPrefixLengthOffset);
  std::vector<Entry> entries;
  std::vector<uint8_t> prefix;
  size_t start = 0;  // of the next entry, in the entry area
  for (size_t bit = 0; bit < kMaskSize * 8; ++bit) {
    if ((page[kMaskOffset + bit / 8] & (1u << (bit % 8))) == 0) continue;
    if (bit > kEntryArea) Refuse("entrada além do fim da página de índice");
    const auto stored = page.subspan(kEntriesOffset + start, bit - start);
    std::vector<uint8_t> bytes;
    if (entries.empty()) {
      if (stored.size() < prefix_length) Refuse("prefixo comum maior que a primeira entrada");
      prefix.assign(stored.begin(), stored.begin() + static_cast<ptrdiff_t>(prefix_length));
      bytes.assign(stored.begin(), stored.end());
    } else {
      bytes = prefix;
      bytes.insert(bytes.end(), stored.begin(), stored.end());
    }
    if (bytes.size() < kRowPointerSize + 1) Refuse("entrada de índice curta demais");
    Entry entry;
    const size_t key_size = bytes.size() - kRowPointerSize;
    entry.key.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(key_size));
    entry.data_page = static_cast<uint32_t>(bytes[key_size] << 16 | bytes[key_size + 1] << 8 |
                                            bytes[key_size + 2]);
    entry.data_row = bytes[key_size + 3];
    if (!entries.empty() && !EntryLess(entries.back(), entry)) {
      Refuse("entradas do índice fora de ordem");
    }
    entries.push_back(std::move(entry));
    start = bit;
  }
  if (entries.empty() && prefix_length != 0) Refuse("prefixo comum numa página de índice vazia");
  if (ReadLe16(page, kFreeSpaceOffset) != kEntryArea - start) {
    Refuse("espaço livre da página de índice não confere com as entradas");
  }
  return entries;
}

std::optional<std::vector<uint8_t>> BuildLeafPage(std::span<const uint8_t> current,
                                                  const std::vector<Entry>& sorted) {
  if (current.size() != kPageSize || current[0] != kLeafPageType) {
    Refuse("a página a refazer não é folha de índice");
  }
  size_t total = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const Entry& entry = sorted[i];
    if (entry.key.empty() || entry.data_page > 0xFFFFFF) Refuse("entrada de índice inválida");
    if (i > 0 && !EntryLess(sorted[i - 1], entry))
      Refuse("entradas do índice fora de ordem ou repetidas");
    total += entry.key.size() + kRowPointerSize;
  }
  if (total > kEntryArea) return std::nullopt;

  // Access writes leaf pages without a shared prefix and leaves the bytes
  // past the last entry as they were; so do we, so that a page rebuilt from
  // its own entries comes out as it stood.
  std::vector<uint8_t> page(current.begin(), current.end());
  page[1] = 0x01;
  WriteLe16(page, kFreeSpaceOffset, kEntryArea - total);
  WriteLe16(page, kPrefixLengthOffset, 0);
  std::fill(page.begin() + kMaskOffset, page.begin() + kEntriesOffset, 0);
  size_t at = 0;
  for (const Entry& entry : sorted) {
    uint8_t* out = page.data() + kEntriesOffset + at;
    out = std::copy(entry.key.begin(), entry.key.end(), out);
    *out++ = static_cast<uint8_t>((entry.data_page >> 16) & 0xFF);
    *out++ = static_cast<uint8_t>((entry.data_page >> 8) & 0xFF);
    *out++ = static_cast<uint8_t>(entry.data_page & 0xFF);
    *out = entry.data_row;
    at += entry.key.size() + kRowPointerSize;
    page[kMaskOffset + at / 8] |= static_cast<uint8_t>(1u << (at % 8));
  }
  return page;
}

}  // namespace jet::index
