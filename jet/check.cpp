/*
 * Checks a database image for inconsistencies and returns every one found as a readable line,
 * instead of stopping at the first. CheckDatabase runs a Checker, which validates the header and
 * reads the database's free-page map once. It then walks each table from the catalog: its
 * definition and usage maps, every data page that names it, its stored rows and autonumber
 * counter, and each index against the keys its rows should have. An Error while checking one table
 * is recorded under that table's name and checking moves on to the next table; an Error before
 * that ends the run with a single line.
 */
#include "jet/check.h"

#include <algorithm>
#include <map>
#include <set>

#include "jet/file.h"
#include "jet/index.h"
#include "jet/jet.h"
#include "jet/table_ops.h"

namespace jet {

namespace {

// Pages the database's own map counts as free (bit set), within its window.
struct FreePages {
  // Pages outside [first, end) have no bit in the map, so Free never reports them.
  uint32_t first = 0;
  uint32_t end = 0;
  std::set<uint32_t> pages;
  bool Free(uint32_t page) const { return page >= first && page < end && pages.count(page); }
};

FreePages ReadFreePages(std::span<const uint8_t> image) {
  FreePages free;
  const std::span<const uint8_t> page = file::Page(image, 1);
  const std::vector<file::Slot> slots = file::ReadSlots(page);
  if (slots.empty() || page[0] != 0x01) file::Corrupt();
  const std::span<const uint8_t> row = page.subspan(slots[0].start, slots[0].end - slots[0].start);
  if (row.size() < 5) file::Corrupt();
  // First byte 0x00 means the bitmap is inline: bytes 1 to 4 give its first page and each
  // remaining byte covers 8 pages, so a 13-byte row covers the 64 pages from first.
  if (row[0] == 0x00) {
    free.first = file::Get32(row, 1);
    free.end = free.first + static_cast<uint32_t>((row.size() - 5) * 8);
  } else {
    free.end = UINT32_MAX;  // bitmap pages: every page has its bit
  }
  // The map referenced from page 1, row 0 lists the pages it counts as free.
  for (uint32_t p : file::ReadUsageMap(image, file::MapRef{1, 0})) free.pages.insert(p);
  return free;
}

class Checker {
 public:
  explicit Checker(std::span<const uint8_t> image) : image_(image) {}

  std::vector<std::string> Run() {
    try {
      file::CheckHeader(image_);
      free_ = ReadFreePages(image_);
      std::vector<file::CatalogEntry> tables;
      for (const file::CatalogEntry& entry : file::ReadCatalog(image_)) {
        // Only type-1 entries whose id has a nonzero page in its low 24 bits are checked.
        if (entry.type == 1 && (entry.object_id & 0x00FFFFFF) != 0) tables.push_back(entry);
      }
      for (const file::CatalogEntry& entry : tables) {
        try {
          CheckTable(entry);
        } catch (const Error& error) {
          Problem(entry.name, error.what());
        }
      }
    } catch (const Error& error) {
      problems_.push_back(error.what());
    }
    return problems_;
  }

 private:
  void Problem(const std::u16string& table, const std::string& text) {
    problems_.push_back("Tabela '" + file::Utf8(table) + "': " + text);
  }

  void InUse(const std::u16string& table, uint32_t page, const char* what) {
    if (free_.Free(page)) {
      Problem(table, std::string(what) + " na página " + std::to_string(page) +
                         ", livre no mapa do banco de dados.");
    }
  }

  void CheckTable(const file::CatalogEntry& entry) {
    const std::u16string& name = entry.name;
    // The low 24 bits of the object id are the page of the table's definition.
    const uint32_t table_page = static_cast<uint32_t>(entry.object_id) & 0x00FFFFFF;
    const file::TableDef def = file::ReadTableDef(image_, table_page);
    for (uint32_t p : def.pages) InUse(name, p, "Definição");
    const std::vector<uint32_t> owned = file::ReadUsageMap(image_, def.owned);
    const std::vector<uint32_t> free_space = file::ReadUsageMap(image_, def.free_space);
    InUse(name, def.owned.page, "Mapa de páginas");
    InUse(name, def.free_space.page, "Mapa de espaço livre");
    for (uint32_t p : free_space) {
      // binary_search relies on owned being in ascending order.
      if (!std::binary_search(owned.begin(), owned.end(), p)) {
        Problem(name, "a página " + std::to_string(p) + " está no mapa de espaço livre sem ser da tabela.");
      }
    }
    // Every data page of the table: in its map, free space as its rows
    // leave it, overflow targets hidden and pointed at once.
    std::set<std::pair<uint32_t, uint8_t>> hidden_targets;
    std::set<std::pair<uint32_t, uint8_t>> hidden_rows;  // flagged deleted by one bit only
    for (uint32_t p = 0; p < file::PageCount(image_); ++p) {
      const std::span<const uint8_t> page = file::Page(image_, p);
      // A data page belongs to this table when its first byte is 0x01 and its owner field holds
      // this table's definition page. Every page in the file is scanned, so pages missing from the
      // table's map are still found.
      if (page[0] != 0x01 || file::Get32(page, file::kDataTablePage) != table_page) continue;
      const std::vector<file::Slot> slots = file::ReadSlots(page);
      bool live = false;
      // A page whose slots are all deleted need not be in the table's map or marked as in use.
      for (const file::Slot& slot : slots) live = live || !slot.deleted;
      if (live && !std::binary_search(owned.begin(), owned.end(), p)) {
        Problem(name, "a página de dados " + std::to_string(p) + " não está no mapa da tabela.");
      }
      if (live) InUse(name, p, "Dados");
      // Free space runs from the end of the slot table (kDataRowTable plus 2 bytes per slot) to
      // the start of the last slot's row, or to the page end when there are no slots. With 3 slots
      // and the last row at S, expected is S - kDataRowTable - 6.
      const size_t low = slots.empty() ? file::kPageSize : slots.back().start;
      const size_t expected = low - (file::kDataRowTable + 2 * slots.size());
      if (file::Get16(page, file::kDataFreeSpace) != expected) {
        Problem(name, "espaço livre da página " + std::to_string(p) + " é " +
                          std::to_string(file::Get16(page, file::kDataFreeSpace)) + ", deveria ser " +
                          std::to_string(expected) + ".");
      }
      for (size_t i = 0; i < slots.size(); ++i) {
        // A deleted slot that is not an overflow pointer yet still holds bytes may be left over
        // from a moved row.
        if (slots[i].deleted && !slots[i].overflow && slots[i].end > slots[i].start) {
          hidden_rows.insert({p, static_cast<uint8_t>(i)});
        }
        if (slots[i].deleted || !slots[i].overflow) continue;
        const RowId target = file::ReadRowPointer(page, slots[i].start);
        // insert returns false when another pointer has already claimed this target.
        if (!hidden_targets.insert({target.page, target.row}).second) {
          Problem(name, "duas linhas apontam para o mesmo lugar.");
        }
        const std::span<const uint8_t> target_page = file::Page(image_, target.page);
        const std::vector<file::Slot> target_slots = file::ReadSlots(target_page);
        // A target row beyond the target page's slot count is reported the same way as one that is
        // not deleted.
        if (target.row >= target_slots.size() || !target_slots[target.row].deleted) {
          Problem(name, "o destino de uma linha deslocada não está marcado como apagado.");
        }
      }
    }
    // Bytes a moved row left behind must be deleted with both flags: a
    // reader that takes only 0x4000 for "deleted" would show them.
    for (const auto& [p, row] : hidden_rows) {
      if (!hidden_targets.count({p, row})) {
        Problem(name, "a linha " + std::to_string(p) + ":" + std::to_string(row) +
                          " está marcada como apagada só pelo bit 0x8000 e nada aponta para ela.");
      }
    }
    const std::vector<file::StoredRow> rows = file::ReadStoredRows(image_, def);
    if (rows.size() != def.row_count) {
      Problem(name, "a definição conta " + std::to_string(def.row_count) + " linhas, há " +
                        std::to_string(rows.size()) + ".");
    }
    std::vector<file::RawFields> fields;
    for (const file::StoredRow& row : rows) fields.push_back(file::CrackRow(def, row.bytes));
    for (size_t c = 0; c < def.columns.size(); ++c) {
      if (!def.columns[c].column.autonumber) continue;
      for (const file::RawFields& f : fields) {
        // Values are compared as signed 32-bit numbers: with a counter of 5, a row holding 7 is
        // reported and a row holding 5 is not.
        if (f[c] && f[c]->size() >= 4 &&
            static_cast<int32_t>(file::Get32(*f[c], 0)) > static_cast<int32_t>(def.autonumber)) {
          Problem(name, "o contador de numeração automática (" + std::to_string(def.autonumber) +
                            ") não passa do número " +
                            std::to_string(static_cast<int32_t>(file::Get32(*f[c], 0))) + ".");
        }
      }
    }
    for (size_t r = 0; r < def.real_indexes.size(); ++r) {
      CheckIndex(name, def, r, rows, fields);
    }
  }

  void CheckIndex(const std::u16string& table, const file::TableDef& def, size_t r,
                  const std::vector<file::StoredRow>& rows,
                  const std::vector<file::RawFields>& fields) {
    const file::RealIndexDef& real = def.real_indexes[r];
    const std::u16string name = ops::IndexName(def, r);
    const std::string label = "índice '" + file::Utf8(name) + "': ";
    InUse(table, real.root, "Índice");
    // Bytes 4 to 7 of an index page must name the table's definition page.
    if (file::Get32(file::Page(image_, real.root), 4) != def.page) {
      Problem(table, label + "a página " + std::to_string(real.root) + " é de outra tabela.");
    }
    // Only the root page is read as a leaf, so the entries are compared as if the whole index
    // lived on that page.
    const std::vector<index::Entry> stored = index::ReadLeafPage(file::Page(image_, real.root));
    // The key each row must have; none where the layer cannot encode it
    // (a type or character it does not know), and those rows are checked
    // for their place only.
    std::vector<index::KeyColumn> columns;
    bool encodable = true;
    try {
      columns = ops::KeyColumns(def, real, name);
    } catch (const Error&) {
      encodable = false;
    }
    std::map<std::pair<uint32_t, uint8_t>, std::optional<std::vector<uint8_t>>> expected;
    for (size_t i = 0; i < rows.size(); ++i) {
      std::optional<std::vector<uint8_t>> key;
      if (encodable) {
        try {
          ops::KeyNulls nulls;
          key = ops::RowKey(def, real, columns, fields[i], &nulls);
          // Rows whose nulls keep them out of this index expect no entry at all.
          if (!ops::HasEntry(real, nulls)) continue;
        } catch (const Error&) {
        }
      }
      // A key that could not be encoded stays empty: the row still needs an entry, but that
      // entry's key is not compared.
      expected[{rows[i].id.page, rows[i].id.row}] = key;
    }
    if (stored.size() != expected.size()) {
      Problem(table, label + std::to_string(stored.size()) + " entradas para " +
                         std::to_string(expected.size()) + " linhas.");
    }
    std::set<std::pair<uint32_t, uint8_t>> seen;
    for (size_t i = 0; i < stored.size(); ++i) {
      const index::Entry& e = stored[i];
      const std::string where = std::to_string(e.data_page) + ":" + std::to_string(e.data_row);
      const auto found = expected.find({e.data_page, e.data_row});
      if (found == expected.end()) {
        Problem(table, label + "a entrada " + where + " não aponta para uma linha.");
      } else if (found->second && *found->second != e.key) {
        Problem(table, label + "a chave da entrada " + where + " não é a da linha.");
      }
      if (!seen.insert({e.data_page, e.data_row}).second) {
        Problem(table, label + "a linha " + where + " tem duas entradas.");
      }
      if (i > 0) {
        // Sorting just the two neighbours applies the index's own ordering: if the earlier entry
        // does not stay first, the pair is out of order.
        std::vector<index::Entry> pair = {stored[i - 1], e};
        index::SortEntries(pair);
        if (!(pair[0] == stored[i - 1])) Problem(table, label + "entradas fora de ordem em " + where + ".");
        // Null keys (flag byte 0x00, or 0xFF descending) may repeat.
        if ((real.flags & ops::kIndexUnique) && stored[i - 1].key == e.key && !e.key.empty() &&
            e.key[0] != 0x00 && e.key[0] != 0xFF) {
          // Only neighbours are compared, which catches every repeat as long as the entries are in
          // order.
          Problem(table, label + "chave repetida num índice único.");
        }
      }
    }
  }

  std::span<const uint8_t> image_;
  // Filled by Run before any table is checked; InUse reads it.
  FreePages free_;
  // Collected across all tables and returned by Run.
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> CheckDatabase(std::span<const uint8_t> image) {
  return Checker(image).Run();
}

}  // namespace jet
