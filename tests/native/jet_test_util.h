// Helpers of the Access file layer's tests: fixtures, temporary files,
// mdbtools run as an independent reader, and rows printed the way
// mdb-export prints them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jet/check.h"
#include "jet/file.h"
#include "jet/jet.h"
#include "tests/native/fixture_dir.h"
#include "tests/native/jet_checker.h"

namespace jet_test {

using Bytes = std::vector<uint8_t>;

inline const std::string kFixtures = JetFixtureDir();

inline Bytes ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using jet::file::Utf8;

// The problems our two checkers find, one per line: the layer's own and the
// tests' one, which parses the file apart from the layer.
inline std::string Problems(const Bytes& image) {
  std::string text;
  for (const std::string& p : jet::CheckDatabase(image)) text += p + "\n";
  return text;
}
inline std::string IndependentProblems(const Bytes& image) {
  std::string text;
  for (const std::string& p : jet_checker::CheckJetFile(image)) text += p + "\n";
  return text;
}

inline std::u16string U16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// A file in a fresh temporary folder, removed with it.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes) {
    char pattern[] = "/tmp/jet_test_XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/db.mdb";
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// Standard output of a command; the test fails when it exits non-zero.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

inline std::string MdbExport(const std::string& path, const std::string& table) {
  return RunCommand("mdb-export '" + path + "' '" + table + "'");
}

// A table's rows as CSV, as mdb-export prints them by default: a header
// line, text and dates quoted with quotes doubled, nulls and zero-length
// texts alike empty.
inline std::string Csv(jet::Table& table) {
  std::string out;
  const auto& columns = table.columns();
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? "," : "") + Utf8(columns[i].name);
  out += "\n";
  for (const jet::Row& row : table.ReadRows()) {
    for (size_t i = 0; i < row.values.size(); ++i) {
      if (i) out += ",";
      if (!row.values[i] || row.values[i]->empty()) continue;
      const std::string text = Utf8(*row.values[i]);
      const jet::ColumnType type = columns[i].type;
      if (type == jet::ColumnType::kText || type == jet::ColumnType::kMemo ||
          type == jet::ColumnType::kDateTime) {
        out += '"';
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        out += '"';
      } else {
        out += text;
      }
    }
    out += "\n";
  }
  return out;
}

inline const char* const kFixtureFiles[] = {
    "empty.mdb",          "empty2003.mdb",           "delTestV2000.mdb",
    "indexTestV2000.mdb", "indexCursorTestV2000.mdb", "fixedTextTestV2000.mdb",
    "testUnicodeCompV2003.mdb"};

}  // namespace jet_test
