// A consistency check of a whole Access (Jet 4) file, for the tests of the
// file layer. It parses the file on its own (pages, table definitions, rows,
// usage maps) and shares only the index key encoding with the layer, so that
// a mistake of the layer's table code shows up here instead of being read
// back the same wrong way.
//
// Checked: the header page (signature, Jet 4 version, size in whole pages)
// and every page's type; MSysObjects' rows and the table definition of every
// local table they list (chained pages included, column numbering); per
// table the row count against the live rows, the owned-pages usage map
// (inline or reference) against the data pages naming the table as owner,
// the free-space map (only pages the table owns), each data page's
// free-space field, offset table (in range, descending, no overlap) and row
// flags, each live row's layout (column count, null mask, fixed and
// variable offsets, text within its column's length), overflow rows (their
// data hidden from scans as a deleted row, used once), the long values rows
// point at (on LVAL pages, lengths), the AutoNumber counter (the last number
// handed out: no row may hold more); every index whose root is a single leaf
// page: exactly one entry per live row with the row's key, in key order, no
// key twice in a unique index, the index's page map and the leaf's table;
// and every page either used by something found above or free in the global
// usage map (page 1, row 0: it lists the free pages), never both.
//
// Not checked: indexes spread over several pages, and keys the key encoding
// does not cover (both listed in Report::unchecked); the per-index counts in
// the table definition (a statistic of distinct keys Access does not keep
// exact after deletions); whether a page with room is missing from the
// free-space map (Access drops pages from it by a rule of its own); a global
// usage map that is not inline; the contents of fields beyond their
// lengths.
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

// Bytes as lower-case hex digits, two a byte, for messages.
std::string Hex(std::span<const uint8_t> bytes);

}  // namespace jet_checker
