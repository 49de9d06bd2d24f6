// Database files may be damaged or made up: opening one, listing its tables,
// reading every row, checking its consistency and adding a row must either
// work or refuse with jet::Error, never read outside the image or fail in
// any other way. Seeded with the fixtures (whole files, their pages as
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
        for (const jet::Row& row : table.ReadRows()) {
          if (row.values.size() != table.columns().size()) __builtin_trap();
        }
        const std::vector<uint8_t> before = db->file();
        try {
          table.Insert({});
        } catch (const jet::Error&) {
          if (db->file() != before) __builtin_trap();  // a refusal changes nothing
        }
      } catch (const jet::Error&) {
      }
    }
  } catch (const jet::Error&) {
  }
  return 0;
}
