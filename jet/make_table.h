// Making the recorder's telephone database: a copy of a blank Access 2000
// database (Access' own empty file) with the table `telefones` (`Nome`
// Text(50), `Telefone` Text(20)) and the given rows, in order. The result
// is a complete file image that Access, Jet and this layer open.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace jet {

// Throws Error when the blank file is not one the layer can change or a row
// does not fit its columns.
std::vector<uint8_t> MakeTelefonesDatabase(
    std::span<const uint8_t> blank,
    const std::vector<std::pair<std::u16string, std::u16string>>& rows);

}  // namespace jet
