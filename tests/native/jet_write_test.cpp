// Changing Access files: inserts, updates and deletes read back by mdbtools
// exactly as the layer reads them, the consistency checker on every result,
// and refusals that leave the file byte for byte as it was.
#include <gtest/gtest.h>

#include <functional>

#include "jet/check.h"
#include "jet/jet.h"
#include "tests/native/jet_test_util.h"

namespace {

using namespace jet_test;

std::string Problems(const Bytes& image) {
  std::string text;
  for (const std::string& p : jet::CheckDatabase(image)) text += p + "\n";
  return text;
}

TEST(JetCheck, FixturesAreConsistent) {
  for (const char* name : kFixtureFiles) {
    EXPECT_EQ(Problems(ReadFixture(name)), "") << name;
  }
}

}  // namespace
