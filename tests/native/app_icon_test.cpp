// The programs' icon: the drawing (transparent around, the grey case, the
// black screen with its green handset, soft edges) and the .ico file read
// back as Windows reads it (directory, bitmap headers, colours, masks).
#include "icon/app_icon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

namespace app_icon {
namespace {

// Little-endian reads through at(), so an offset past the end throws and fails the test instead of
// reading past the buffer.
unsigned U16(const std::vector<uint8_t>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
unsigned U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Pictures are rows of size pixels, top row first, four bytes each in red, green, blue, alpha
// order.
const uint8_t* Pixel(const Picture& p, int x, int y) {
  return &p.rgba[(static_cast<size_t>(y) * p.size + x) * 4];
}

TEST(AppIcon, DrawingShowsTheHandsetShapedCase) {
  for (const int size : kSizes) {
    SCOPED_TRACE(size);
    const Picture p = Draw(size);
    ASSERT_EQ(p.rgba.size(), static_cast<size_t>(size) * size * 4);
    const auto alpha = [&](int x, int y) { return Pixel(p, x, y)[3]; };
    // Taller than wide: the corners and the sides are transparent.
    for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1},
                               {size - 1, size - 1}, {0, size / 2}, {size - 1, size / 2}}) {
      EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    }
    // The middle column is covered from top to bottom.
    EXPECT_EQ(alpha(size / 2, size / 2), 255);
    EXPECT_EQ(alpha(size / 2, 1), 255);
    EXPECT_EQ(alpha(size / 2, size - 2), 255);
    // Soft edges: some pixels are partly covered.
    int partial = 0, green = 0, black = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const uint8_t* c = Pixel(p, x, y);
        // Only fully opaque pixels are counted. Green needs a strong green channel with red and
        // blue held down, and black needs all three channels under 30.
        partial += c[3] > 0 && c[3] < 255;
        green += c[3] == 255 && c[1] > 140 && c[0] < 110 && c[2] < 130;
        black += c[3] == 255 && c[0] < 30 && c[1] < 30 && c[2] < 30;
      }
    }
    EXPECT_GT(partial, size / 2);
    EXPECT_GT(green, size * size / 40) << "the green handset and bar on the screen";
    EXPECT_GT(black, size * size / 40) << "the screen";
    // The case's edge beside the screen is grey.
    int x = 0;
    while (alpha(x, size / 2) < 255) ++x;
    const uint8_t* edge = Pixel(p, x, size / 2);
    // Grey here means red and blue within 24 of each other, with green above 80.
    EXPECT_LT(std::abs(edge[0] - edge[2]), 24);
    EXPECT_GT(edge[1], 80);
  }
}

TEST(AppIcon, IcoHoldsEachSizeInFullColourAndIn256Colours) {
  std::vector<Picture> pictures;
  for (const int size : kSizes) pictures.push_back(Draw(size));
  const std::vector<uint8_t> ico = EncodeIco(pictures);
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(U16(ico, 0), 0u);
  EXPECT_EQ(U16(ico, 2), 1u) << "an icon, not a cursor";
  const unsigned count = U16(ico, 4);
  ASSERT_EQ(count, 6u);
  std::set<std::pair<int, int>> formats;
  // The first image starts right after the 6-byte header and the 16-byte directory entries, at 102
  // for six images.
  size_t end_of_previous = 6 + 16 * count;
  for (unsigned i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    const int size = ico.at(entry);
    // Each directory entry holds width, height, colour count and a reserved byte, then planes at
    // 4, bits per pixel at 6, byte count at 8 and offset at 12.
    const int bits = static_cast<int>(U16(ico, entry + 6));
    SCOPED_TRACE(std::to_string(size) + " px, " + std::to_string(bits) + " bits");
    formats.emplace(size, bits);
    EXPECT_EQ(ico.at(entry + 1), size);
    EXPECT_EQ(ico.at(entry + 2), 0) << "colour count is 0 from 256 colours on";
    EXPECT_EQ(U16(ico, entry + 4), 1u) << "planes";
    const size_t bytes = U32(ico, entry + 8), offset = U32(ico, entry + 12);
    EXPECT_EQ(offset, end_of_previous) << "images follow one another";
    ASSERT_LE(offset + bytes, ico.size());
    end_of_previous = offset + bytes;

    // The bitmap header: the height counts the colours and the mask.
    EXPECT_EQ(U32(ico, offset), 40u);
    EXPECT_EQ(U32(ico, offset + 4), static_cast<unsigned>(size));
    EXPECT_EQ(U32(ico, offset + 8), static_cast<unsigned>(2 * size));
    EXPECT_EQ(U16(ico, offset + 14), static_cast<unsigned>(bits));
    EXPECT_EQ(U32(ico, offset + 16), 0u) << "uncompressed";
    const size_t palette = bits == 8 ? 256 : 0;
    EXPECT_EQ(U32(ico, offset + 32), palette);
    // Rows are padded to whole 4-byte words. At 48 px and 8 bits, colour rows take 48 bytes and
    // mask rows 8, so that image holds 40 + 1024 + 56 × 48 = 3752 bytes.
    const size_t colour_row = ((size * bits + 31) / 32) * 4, mask_row = ((size + 31) / 32) * 4;
    ASSERT_EQ(bytes, 40 + palette * 4 + (colour_row + mask_row) * size);

    // Picks the drawing by size, since pictures holds the 16, 32 and 48 pixel drawings at 0, 1 and
    // 2.
    const Picture& picture = pictures.at(static_cast<size_t>(
        size == 16 ? 0 : size == 32 ? 1 : 2));
    const size_t colours = offset + 40 + palette * 4;
    const size_t mask = colours + colour_row * size;
    long error = 0;
    for (int y = 0; y < size; ++y) {
      const size_t row = static_cast<size_t>(size - 1 - y);  // bottom row first
      for (int x = 0; x < size; ++x) {
        const uint8_t* want = Pixel(picture, x, y);
        // Mask bits run most significant bit first, and a set bit marks a transparent pixel, which
        // the drawing must have below half alpha.
        const bool transparent = (ico.at(mask + row * mask_row + x / 8) >> (7 - x % 8)) & 1;
        EXPECT_EQ(transparent, want[3] < 128) << x << "," << y;
        if (bits == 32) {
          // 32-bit rows store blue, green, red, alpha.
          const size_t at = colours + row * colour_row + x * 4;
          EXPECT_EQ(ico.at(at), want[2]);
          EXPECT_EQ(ico.at(at + 1), want[1]);
          EXPECT_EQ(ico.at(at + 2), want[0]);
          EXPECT_EQ(ico.at(at + 3), want[3]);
        } else if (!transparent) {
          const size_t index = ico.at(colours + row * colour_row + x);
          for (int c = 0; c < 3; ++c) {
            // Palette entries are stored blue, green, red, reserved, so channel c sits at byte 2 -
            // c. Only opaque pixels add to the error.
            error += std::abs(ico.at(offset + 40 + index * 4 + 2 - c) - want[c]);
          }
        }
      }
    }
    if (bits == 8) {
      // The nearest palette colours stay close to the drawing.
      EXPECT_LT(error / (3 * size * size), 12);
    }
  }
  EXPECT_EQ(end_of_previous, ico.size());
  EXPECT_EQ(formats, (std::set<std::pair<int, int>>{
                         {16, 32}, {32, 32}, {48, 32}, {16, 8}, {32, 8}, {48, 8}}));
}

}  // namespace
}  // namespace app_icon
