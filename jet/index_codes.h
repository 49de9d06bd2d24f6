// Sort codes of Jet 4 text index keys.
#pragma once

#include <cstdint>
#include <string_view>

namespace jet::index {

// The code string of one character in the "General" sort order (see
// index_codes.cpp for its letters); every character 0-255 has one.
std::string_view GeneralSortCodes(uint8_t c);

}  // namespace jet::index
