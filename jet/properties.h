// The property blob of a catalog entry (MSysObjects' LvProp): "MR2\0", then
// chunks of property names and chunks of values, one for the object itself
// and one per column.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jet::properties {

struct Property {
  uint8_t type = 0;  // a column type code (0x01 Yes/No, 0x0A text, 0x0C memo...)
  std::vector<uint8_t> data;
};

// Property name (letter case folded) to its value.
using Map = std::map<std::u16string, Property>;

struct Properties {
  Map object;                            // the table's own
  std::map<std::u16string, Map> columns;  // column name (case folded) to its
};

// Throws Error for a blob that does not parse.
Properties Parse(std::span<const uint8_t> blob);

// The text of a DefaultValue expression the layer evaluates: a quoted
// string ("a""b" is a"b), a number, Yes/No/True/False (as 1 and 0);
// nullopt for any other expression (functions, dates, arithmetic).
std::optional<std::u16string> EvaluateDefault(std::u16string_view expression);

// Letter case folded for the Latin-1 letters, as names compare.
std::u16string Fold(std::u16string_view text);

}  // namespace jet::properties
