/*
 * Reads a catalog entry's property blob into maps keyed by case-folded names, and supplies the
 * name folding and the DefaultValue evaluation the table code uses. Parse walks the blob chunk by
 * chunk: name chunks add to one list in order, and value entries point into that list by index, so
 * a name chunk must come before the values that use it. Every stored name is folded, so lookups
 * must fold their key too.
 */
#include "jet/properties.h"

#include "jet/file.h"

namespace jet::properties {

std::u16string Fold(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) {
    // Adds 0x20 to A-Z and to 0xC0-0xDE except 0xD7, so 0xC4 becomes 0xE4; every other unit, those
    // above 0xFF included, stays as it is.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 0x20);
  }
  return folded;
}

std::optional<std::u16string> EvaluateDefault(std::u16string_view expression) {
  std::u16string e(expression);
  while (!e.empty() && e.back() == u' ') e.pop_back();
  while (!e.empty() && e.front() == u' ') e.erase(e.begin());
  if (e.size() >= 2 && e.front() == u'"' && e.back() == u'"') {
    std::u16string text;
    for (size_t i = 1; i + 1 < e.size(); ++i) {
      if (e[i] == u'"') {
        // A doubled quote stands for one quote. The i + 2 test keeps the closing quote from being
        // taken as the second half of a pair, so "a""b" gives a"b, while "a"b" returns nullopt.
        if (i + 2 < e.size() && e[i + 1] == u'"') {
          ++i;
        } else {
          return std::nullopt;  // two strings joined, or worse
        }
      }
      text += e[i];
    }
    return text;
  }
  const std::u16string folded = Fold(e);
  if (folded == u"yes" || folded == u"true") return u"1";
  if (folded == u"no" || folded == u"false") return u"0";
  // A decimal number: sign, digits, one point.
  size_t i = (!e.empty() && (e[0] == u'-' || e[0] == u'+')) ? 1 : 0;
  bool digits = false, point = false;
  for (; i < e.size(); ++i) {
    if (e[i] >= u'0' && e[i] <= u'9') {
      digits = true;
    } else if (e[i] == u'.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone sign or point leaves digits false, so "-", "." and an empty expression are refused. The
  // trimmed text is returned unchanged, so "+3.5" stays "+3.5".
  if (!digits) return std::nullopt;
  return e;
}

Properties Parse(std::span<const uint8_t> blob) {
  using file::Get16;
  using file::Get32;
  Properties result;
  if (blob.empty()) return result;
  if (blob.size() < 4 || blob[0] != 'M' || blob[1] != 'R' || blob[2] != '2' || blob[3] != 0) {
    file::Corrupt();
  }
  std::vector<std::u16string> names;
  size_t at = 4;
  while (at < blob.size()) {
    const uint32_t length = Get32(blob, at);
    const uint16_t type = Get16(blob, at + 4);
    if (length < 6 || length > blob.size() - at) file::Corrupt();
    const std::span<const uint8_t> chunk = blob.subspan(at + 6, length - 6);
    at += length;
    if (type == 0x80) {
      for (size_t i = 0; i < chunk.size();) {
        const uint16_t size = Get16(chunk, i);
        if (size > chunk.size() - i - 2) file::Corrupt();
        names.push_back(file::DecodeText(chunk.subspan(i + 2, size)));
        i += 2 + static_cast<size_t>(size);
      }
      continue;
    }
    if (type != 0x00 && type != 0x01) continue;
    // Value chunk: a header (its length, the object's name), then entries.
    const uint32_t header = Get32(chunk, 0);
    const uint16_t name_size = Get16(chunk, 4);
    if (header < 6 || header > chunk.size() || name_size > chunk.size() - 6) file::Corrupt();
    const std::u16string object = Fold(file::DecodeText(chunk.subspan(6, name_size)));
    // Type 0x00 holds the object's own properties; 0x01 holds one column's, named in the header,
    // and that column's map is made on first use. A name seen twice keeps its last value.
    Map& map = type == 0x00 ? result.object : result.columns[object];
    for (size_t i = header; i < chunk.size();) {
      const uint16_t entry = Get16(chunk, i);
      if (entry < 8 || entry > chunk.size() - i) file::Corrupt();
      const uint8_t value_type = chunk[i + 3];
      const uint16_t name_index = Get16(chunk, i + 4);
      const uint16_t value_size = Get16(chunk, i + 6);
      if (value_size > entry - 8u || name_index >= names.size()) file::Corrupt();
      const std::span<const uint8_t> value = chunk.subspan(i + 8, value_size);
      map[Fold(names[name_index])] = Property{value_type, {value.begin(), value.end()}};
      i += entry;
    }
  }
  return result;
}

}  // namespace jet::properties
