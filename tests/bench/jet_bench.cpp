// CPU cost of what the telephones page asks of the Access file layer, on a
// list of 14 rows made from Access' blank file: opening the file image and
// reading the table (the page's start), and one saved change (insert,
// update, delete), each on a fresh copy of the image as the page makes it.
// Build without sanitizers:
//   cmake -S . -B build-bench -G Ninja -DSANITIZE=OFF -DCMAKE_BUILD_TYPE=Release \
//         -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
//   cmake --build build-bench --target jet_bench && build-bench/jet_bench
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jet/jet.h"
#include "jet/make_table.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& List() {
  static const Bytes list = [] {
    std::ifstream in(std::string(JET_FIXTURE_DIR) + "/empty.mdb", std::ios::binary);
    const Bytes blank(std::istreambuf_iterator<char>(in), {});
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (int i = 0; i < 14; ++i) {
      rows.emplace_back(u"Contato de número " + std::u16string(1, static_cast<char16_t>(u'A' + i)),
                        u"(11) 5555-01" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
    }
    return jet::MakeTelefonesDatabase(blank, rows);
  }();
  return list;
}

void BM_OpenAndReadList(benchmark::State& state) {
  for (auto _ : state) {
    auto db = jet::Database::Open(List());
    jet::Table& table = db->OpenTable(u"telefones");
    benchmark::DoNotOptimize(table.ReadRows());
  }
  state.counters["file_bytes"] = static_cast<double>(List().size());
}
BENCHMARK(BM_OpenAndReadList);

// One change as the page makes it: the file opened, the change, the new
// image taken for writing.
template <typename Change>
void SavedChange(benchmark::State& state, Change change) {
  for (auto _ : state) {
    auto db = jet::Database::Open(List());
    jet::Table& table = db->OpenTable(u"telefones");
    change(table);
    benchmark::DoNotOptimize(db->file().data());
  }
}

void BM_InsertFifteenth(benchmark::State& state) {
  SavedChange(state, [](jet::Table& table) {
    table.Insert({{table.FindColumn(u"Nome"), u"Recepção"},
                  {table.FindColumn(u"Telefone"), u"201"}});
  });
}
BENCHMARK(BM_InsertFifteenth);

void BM_UpdateOne(benchmark::State& state) {
  SavedChange(state, [](jet::Table& table) {
    const jet::RowId id = table.ReadRows()[7].id;
    table.Update(id, {{table.FindColumn(u"Telefone"), u"(21) 98765-4321"}});
  });
}
BENCHMARK(BM_UpdateOne);

void BM_DeleteOne(benchmark::State& state) {
  SavedChange(state, [](jet::Table& table) { table.Delete(table.ReadRows()[7].id); });
}
BENCHMARK(BM_DeleteOne);

}  // namespace

BENCHMARK_MAIN();
