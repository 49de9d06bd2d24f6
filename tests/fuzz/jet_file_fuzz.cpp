// Database files may be damaged or made up: opening one, listing its tables,
// reading every row, checking its consistency, adding a row, rewriting one
// with its own values and deleting one must either work or refuse with
// jet::Error (and then change nothing), never read outside the image or
// fail in any other way. Seeded with the fixtures (whole files, their pages as
// Access wrote them); an input that stops inside a page is padded with
// zeros so that the fuzzer's cuts still reach past the size check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/check.h"
#include "jet/jet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  image.resize((size + 4095) / 4096 * 4096, 0);
  try {
    jet::CheckDatabase(image);
  } catch (const jet::Error&) {
  }
  try {
    auto db = jet::Database::Open(image);
    for (const std::u16string& name : db->TableNames()) {
      try {
        jet::Table& table = db->OpenTable(name);
        const std::vector<jet::Row> rows = table.ReadRows();
        for (const jet::Row& row : rows) {
          if (row.values.size() != table.columns().size()) __builtin_trap();
        }
        // Each change either works or changes nothing.
        auto attempt = [&](const auto& change) {
          const std::vector<uint8_t> before = db->file();
          try {
            change();
          } catch (const jet::Error&) {
            if (db->file() != before) __builtin_trap();
          }
        };
        attempt([&] { table.Insert({}); });
        if (!rows.empty()) {
          std::vector<std::pair<int, jet::Value>> same;
          for (size_t c = 0; c < rows[0].values.size(); ++c) {
            if (!table.columns()[c].autonumber) same.emplace_back(static_cast<int>(c), rows[0].values[c]);
          }
          attempt([&] { table.Update(rows[0].id, same); });
          attempt([&] { table.Delete(rows.back().id); });
        }
      } catch (const jet::Error&) {
      }
    }
  } catch (const jet::Error&) {
  }
  return 0;
}
