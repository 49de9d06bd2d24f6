// A consistency check of a database file, independent of the code that
// changes it: what a reader (Access, Jet, mdbtools) relies on between the
// catalog, the table definitions, the usage maps, the data pages and the
// index pages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet {

// The problems found, one text each (UTF-8); empty when the file is
// consistent. A file the layer cannot read at all is one problem.
std::vector<std::string> CheckDatabase(std::span<const uint8_t> image);

}  // namespace jet
