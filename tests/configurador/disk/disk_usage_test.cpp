/*
 * Checks the disk page's pure calculations with fixed separator sets, touching no drive or window.
 * Number texts are built with grouping and decimal separators, then padded into byte figures or
 * turned into gigabyte figures. One calculation turns free and total bytes into figures, two
 * slices and a footer, and rejects impossible pairs. The slices are then turned into pie arcs.
 */
#include "configurador/disk/disk_usage.h"

#include <gtest/gtest.h>

namespace disk {
namespace {

// Each set is grouping separator first, then decimal separator. France groups with a no-break
// space.
const Separators kBrazil{".", ","};
const Separators kUs{",", "."};
const Separators kFrance{"\u00a0", ","};

// Rounding goes half away from zero: 0.125 gives "0,13" and 2.5 gives "3". -0.4 rounds to "0" with
// no minus sign.
TEST(DiskFigures, NumbersWithTheUsersSeparators) {
  const struct {
    double value;
    int decimals;
    Separators separators;
    const char* text;
  } cases[] = {
      {1073741824, 0, kBrazil, "1.073.741.824"}, {268435456, 0, kBrazil, "268.435.456"},
      {999, 0, kBrazil, "999"},                  {1000, 0, kUs, "1,000"},
      {0, 2, kBrazil, "0,00"},                   {0.75, 2, kBrazil, "0,75"},
      {1234567.891, 2, kUs, "1,234,567.89"},     {0.125, 2, kBrazil, "0,13"},
      {2.5, 0, kBrazil, "3"},                    {-1, 0, kBrazil, "-1"},
      {-0.4, 0, kBrazil, "0"},                   {931.5, 2, kBrazil, "931,50"},
      {1234567.5, 2, kFrance, "1\u00a0234\u00a0567,50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.decimals, c.separators), c.text) << c.value;
  }
}

TEST(DiskFigures, BytesPaddedToTwelveAndGigabytesWithTwoDecimals) {
  // Byte figures are right-aligned to 12 characters. "268.435.456" has 11 characters, so one space
  // is added, and 0 gets eleven. Longer numbers are not cut.
  EXPECT_EQ(BytesFigure(268435456, kBrazil), " 268.435.456 bytes");
  EXPECT_EQ(BytesFigure(1073741824, kBrazil), "1.073.741.824 bytes");
  EXPECT_EQ(BytesFigure(0, kBrazil), "           0 bytes");
  EXPECT_EQ(BytesFigure(500107862016.0, kUs), "500,107,862,016 bytes");
  EXPECT_EQ(GigaFigure(1073741824, kBrazil), "1,00GB");
  // Gigabytes are bytes divided by 2^30: 500107862016 / 1073741824 ≈ 465.76. No space is put
  // before "GB".
  EXPECT_EQ(GigaFigure(500107862016.0, kUs), "465.76GB");
}

TEST(DiskFigures, OneCalculation) {
  // Used space is total minus free: 1073741824 − 268435456 = 805306368 bytes, that is 0.75 GB.
  const Usage usage = ComputeUsage(268435456, 1073741824, 'c', kBrazil);
  ASSERT_TRUE(usage.measured);
  EXPECT_EQ(usage.total_giga, "1,00GB");
  EXPECT_EQ(usage.used_giga, "0,75GB");
  EXPECT_EQ(usage.free_giga, "0,25GB");
  EXPECT_EQ(usage.total_bytes, "1.073.741.824 bytes");
  EXPECT_EQ(usage.used_bytes, " 805.306.368 bytes");
  EXPECT_EQ(usage.free_bytes, " 268.435.456 bytes");
  ASSERT_EQ(usage.slices.size(), 2u);
  EXPECT_EQ(usage.slices[0].name, "Usado");
  EXPECT_EQ(usage.slices[0].rgb, 0x0000FFu);
  EXPECT_DOUBLE_EQ(usage.slices[0].value, 0.75);
  EXPECT_EQ(usage.slices[1].name, "Livre");
  EXPECT_EQ(usage.slices[1].rgb, 0xFF00FFu);
  EXPECT_EQ(PercentLabel(usage.slices[0].value, 1.0, kBrazil), "75 %");
  EXPECT_EQ(PercentLabel(usage.slices[1].value, 1.0, kBrazil), "25 %");
  EXPECT_EQ(usage.footer, "Unidade c");
}

TEST(DiskFigures, UnmeasurableDriveShowsNothing) {
  // A negative figure, a zero total, or more free space than total all count as unmeasured. The
  // footer still names the drive.
  for (const auto& [free, total] : {std::pair<int64_t, int64_t>{-1, -1}, {-1, 100}, {5, 0}, {10, 5}}) {
    const Usage usage = ComputeUsage(free, total, 'a', kBrazil);
    EXPECT_FALSE(usage.measured);
    EXPECT_TRUE(usage.slices.empty());
    EXPECT_EQ(usage.total_bytes, "");
    EXPECT_EQ(usage.footer, "Unidade a");
  }
}

TEST(DiskPie, SlicesFollowClockwiseFromTwelve) {
  const std::vector<SliceArc> arcs =
      PieArcs({{"Usado", 0.75, kUsedColour}, {"Livre", 0.25, kFreeColour}});
  ASSERT_EQ(arcs.size(), 2u);
  // Angles are in degrees, counter-clockwise from three o'clock, so 90 is twelve o'clock and a
  // negative sweep runs clockwise. 0.75 of 360 gives −270, and the middle is 90 − 135 = −45.
  EXPECT_DOUBLE_EQ(arcs[0].start, 90);
  EXPECT_DOUBLE_EQ(arcs[0].sweep, -270);
  EXPECT_DOUBLE_EQ(arcs[0].middle, -45);
  // Each slice starts where the previous one ends: 90 − 270 = −180.
  EXPECT_DOUBLE_EQ(arcs[1].start, -180);
  EXPECT_DOUBLE_EQ(arcs[1].sweep, -90);
  EXPECT_DOUBLE_EQ(arcs[1].middle, -225);
  // An empty slice takes no room; no values at all, no pie.
  const std::vector<SliceArc> full = PieArcs({{"Usado", 0, kUsedColour}, {"Livre", 2, kFreeColour}});
  EXPECT_DOUBLE_EQ(full[0].sweep, 0);
  EXPECT_DOUBLE_EQ(full[1].sweep, -360);
  // A lone zero-valued slice gets a zero sweep rather than a division by a zero total.
  EXPECT_DOUBLE_EQ(PieArcs({{"Usado", 0, kUsedColour}})[0].sweep, 0);
}

}  // namespace
}  // namespace disk
