// A consistency check of a whole Access (Jet 4) file, for the tests of the
// file layer. It parses the file on its own (pages, table definitions, rows,
// usage maps) and shares only the index key encoding with the layer, so that
// a mistake of the layer's table code shows up here instead of being read
// back the same wrong way.
//
// Checked: the header page and every page's type; MSysObjects' rows and the
// table definition of every table they name (chained pages included); per
// table the row count, the owned-pages and free-space usage maps against the
// data pages, each data page's free-space field, row offset table and flags,
// each live row's layout (column count, null mask, variable offsets), the
// overflow rows, the long values the rows point at, the AutoNumber counter;
// every index whose root is a single leaf page against the rows' keys; the
// global usage map against the pages in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace jet_checker {

struct Report {
  // Faults: each a sentence naming the table, page or row.
  std::vector<std::string> problems;
  // What could not be checked (an index spread over several pages, keys of
  // column types or characters the key encoding does not cover).
  std::vector<std::string> unchecked;
  // What was checked: the tables MSysObjects lists (in its order, itself
  // first) and the number of indexes compared entry by entry with the rows.
  std::vector<std::string> tables;
  size_t indexes_checked = 0;
};

Report CheckJetFileInDetail(std::span<const uint8_t> image);

// The problems alone: empty when the file is consistent.
std::vector<std::string> CheckJetFile(std::span<const uint8_t> image);

}  // namespace jet_checker
