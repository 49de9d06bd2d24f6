/*
 * Renders the icon by sampling signed-distance shapes, then packs the result into .ico bytes. Draw
 * maps each pixel's 8 x 8 sub-samples into the case's 448 x 698 units and asks every layer in
 * Layers() whether the sample falls inside its shape. The paint of the last layer that does is
 * kept, so later layers cover earlier ones. Coverage becomes alpha, and the mean over covered
 * samples becomes the colour. EncodeIco turns each Picture into a bitmap through Image, once at 32
 * bits and once against the fixed palette, and puts a directory before them whose offsets point at
 * those images in order.
 */
#include "icon/app_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace app_icon {

namespace {

struct Colour {
  double r, g, b;
};

// Linear blend per channel: t = 0 gives a, t = 1 gives b, t = 0.5 the midpoint.
Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Channels are kept as fractions from 0 to 1; Draw scales them back to bytes.
constexpr Colour Rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Signed distances (negative inside), in the window picture's own units:
// the case is 448 x 698 there.
double RoundRect(double x, double y, double left, double top, double right, double bottom,
                 double radius) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  // hx and hy are the half sizes of the inner rectangle whose corners are the centres of the
  // corner arcs; the rounded outline lies radius beyond it.
  const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
  const double dx = std::abs(x - cx) - hx, dy = std::abs(y - cy) - hy;
  const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
  // Worked case for the rim layer (0, 0, 448, 698, radius 74) at its centre (224, 349): dx = -150,
  // dy = -275, outside = 0, max = -150, result -224, which is 224 units from the nearest side.
  return outside + std::min(std::max(dx, dy), 0.0) - radius;
}

double Circle(double x, double y, double cx, double cy, double radius) {
  return std::hypot(x - cx, y - cy) - radius;
}

// A line from (x1, y1) to (x2, y2) with round ends, radius thick.
double Capsule(double x, double y, double x1, double y1, double x2, double y2, double radius) {
  const double vx = x2 - x1, vy = y2 - y1;
  // t is the point's projection onto the segment as a fraction of its length, clamped so points
  // past either end measure to that end point, which gives the round caps.
  const double t = std::clamp(((x - x1) * vx + (y - y1) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(x - x1 - t * vx, y - y1 - t * vy) - radius;
}

// The green handset on the screen: a curved grip between the ear piece
// (top left) and the mouth piece (bottom right), as on the window's pages.
double Handset(double x, double y) {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double cx = 330, cy = 190, radius = 170, thick = 30;
  constexpr double from = kPi / 2 + 0.18, to = kPi - 0.18;
  // With y growing downwards, pi/2 points straight down and pi points left, so the arc runs from
  // just left of straight down round to just below straight left. Normalising to 0..2pi keeps the
  // comparison on one scale.
  double angle = std::atan2(y - cy, x - cx);
  if (angle < 0) angle += 2 * kPi;
  const auto at = [&](double a) {
    return std::array<double, 2>{cx + radius * std::cos(a), cy + radius * std::sin(a)};
  };
  const auto [ex1, ey1] = at(from);
  const auto [ex2, ey2] = at(to);
  // Inside the arc's angle range the grip is a band of thick on either side of the radius-170
  // circle; outside that range the distance is to the nearer end point, which rounds the ends.
  const double grip = angle >= from && angle <= to
                          ? std::abs(std::hypot(x - cx, y - cy) - radius) - thick
                          : std::min(std::hypot(x - ex1, y - ey1), std::hypot(x - ex2, y - ey2)) -
                                thick;
  // The two pieces stand out towards the grip's inside.
  const auto piece = [&](double a) {
    const auto [px, py] = at(a);
    // Each piece is a capsule that runs from 14 to 70 units in from the arc, towards the centre,
    // with a 44-unit radius; the 0.06 nudges below place it just past the grip's ends.
    return Capsule(x, y, px - 14 * std::cos(a), py - 14 * std::sin(a), px - 70 * std::cos(a),
                   py - 70 * std::sin(a), 44);
  };
  // The minimum of the distances is the union of the three shapes.
  return std::min({grip, piece(from - 0.06), piece(to + 0.06)});
}

// One drawn shape: shape gives a signed distance (zero or less inside) and paint gives the colour
// at a point inside it.
struct Layer {
  std::function<double(double, double)> shape;
  std::function<Colour(double, double)> paint;
};

Colour Flat(Colour c, double, double) { return c; }

const std::vector<Layer>& Layers() {
  // Built once on first use; the list order is the drawing order, and later entries paint over
  // earlier ones.
  static const std::vector<Layer> layers = [] {
    using namespace std::placeholders;
    std::vector<Layer> l;
    // Binds a fixed colour into the two-argument paint signature, ignoring the point.
    const auto flat = [](Colour c) { return std::bind(Flat, c, _1, _2); };
    // The case: rim, then the body with its top-to-bottom shading.
    l.push_back({[](double x, double y) { return RoundRect(x, y, 0, 0, 448, 698, 74); },
                 flat(Rgb(96, 98, 104))});
    l.push_back({[](double x, double y) { return RoundRect(x, y, 14, 14, 434, 684, 62); },
                 [](double, double y) {
                   // Shading runs from the lighter grey at y = 0 to the darker one at y = 698,
                   // clamped beyond those rows.
                   return Mix(Rgb(222, 224, 228), Rgb(146, 148, 154), std::clamp(y / 698, 0.0, 1.0));
                 }});
    // The screen in its bezel.
    l.push_back({[](double x, double y) { return RoundRect(x, y, 40, 40, 408, 560, 30); },
                 flat(Rgb(60, 62, 66))});
    l.push_back({[](double x, double y) { return RoundRect(x, y, 62, 62, 386, 538, 18); },
                 flat(Rgb(0, 0, 0))});
    // The green handset and the green bar under it.
    l.push_back({[](double x, double y) { return Handset(x - 4, y + 10); },
                 flat(Rgb(40, 200, 70))});
    l.push_back({[](double x, double y) { return RoundRect(x, y, 118, 446, 330, 490, 22); },
                 flat(Rgb(40, 200, 70))});
    // The key pad with its two keys.
    l.push_back({[](double x, double y) { return RoundRect(x, y, 72, 584, 376, 664, 40); },
                 flat(Rgb(110, 112, 118))});
    l.push_back({[](double x, double y) { return Circle(x, y, 150, 624, 30); },
                 flat(Rgb(236, 238, 240))});
    l.push_back({[](double x, double y) { return Circle(x, y, 298, 624, 30); },
                 flat(Rgb(236, 238, 240))});
    return l;
  }();
  return layers;
}

}  // namespace

Picture Draw(int size) {
  // The case, 448 x 698, stands centred in the square with a small margin.
  const double scale = size * 0.98 / 698;
  // Example at size 48: scale = 48 * 0.98 / 698 ≈ 0.0674, the case covers about 30.2 x 47.0
  // pixels, so left ≈ 8.9 and top ≈ 0.5.
  const double left = (size - 448 * scale) / 2, top = (size - 698 * scale) / 2;
  constexpr int kSamples = 8;  // per pixel and direction
  Picture picture{size, std::vector<uint8_t>(static_cast<size_t>(size) * size * 4)};
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Sub-sample centres sit at (s + 0.5) / 8 inside the pixel and are mapped back into case
          // units by undoing the offset and the scale.
          const double x = (px + (sx + 0.5) / kSamples - left) / scale;
          const double y = (py + (sy + 0.5) / kSamples - top) / scale;
          bool covered = false;
          Colour c{};
          for (const Layer& layer : Layers()) {
            // There is no early exit: every layer is tested, so the last one covering the sample
            // decides its colour.
            if (layer.shape(x, y) <= 0) {
              c = layer.paint(x, y);
              covered = true;
            }
          }
          // Uncovered samples add nothing, so the colour is the mean of covered samples only and
          // edges do not darken; the fade is carried by alpha alone.
          if (covered) {
            r += c.r;
            g += c.g;
            b += c.b;
            a += 1;
          }
        }
      }
      uint8_t* out = &picture.rgba[(static_cast<size_t>(py) * size + px) * 4];
      const auto byte = [](double v) { return static_cast<uint8_t>(std::lround(v * 255)); };
      // Pixels with no covered sample keep the zero-initialised red, green and blue.
      if (a > 0) {
        out[0] = byte(r / a);
        out[1] = byte(g / a);
        out[2] = byte(b / a);
      }
      // Alpha is the covered fraction: 48 of 64 samples gives 0.75, byte 191.
      out[3] = byte(a / (kSamples * kSamples));
    }
  }
  return picture;
}

namespace {

// The 256 colours of the small images: a 6 x 6 x 6 cube and 40 greys.
std::array<std::array<uint8_t, 3>, 256> Palette() {
  std::array<std::array<uint8_t, 3>, 256> palette{};
  int i = 0;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        // Cube levels are 0, 51, ..., 255 at index r * 36 + g * 6 + b, so index 0 is black and the
        // greys fill indices 216 to 255.
        palette[i++] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                        static_cast<uint8_t>(b * 51)};
      }
    }
  }
  for (int k = 0; k < 40; ++k) {
    // Greys run from 3 (k = 0) to 241 (k = 39); the k / 8 term adds one more step every eight
    // greys.
    const auto v = static_cast<uint8_t>(3 + k * 6 + k / 8);
    palette[i++] = {v, v, v};
  }
  return palette;
}

uint8_t Nearest(const std::array<std::array<uint8_t, 3>, 256>& palette, const uint8_t* rgb) {
  int best = 0;
  // -1 marks that no candidate has been seen; the strict < keeps the lowest index among equally
  // close colours.
  long best_distance = -1;
  for (int i = 0; i < 256; ++i) {
    long d = 0;
    for (int c = 0; c < 3; ++c) {
      const long diff = static_cast<long>(palette[i][c]) - rgb[c];
      d += diff * diff;
    }
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return static_cast<uint8_t>(best);
}

// Low byte first, the order the bitmap and icon headers use for their fields.
void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, unsigned v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One image as the .ico holds it: the bitmap header (height counted twice,
// for the colours and the mask), the palette, the colours bottom row first,
// then the mask.
std::vector<uint8_t> Image(const Picture& picture, int bits) {
  const int n = picture.size;
  // Rows are padded to whole 4-byte words: 16 pixels give 16 bytes at 8 bits, 64 at 32 bits, and 4
  // for the 1-bit mask row.
  const size_t colour_row = ((static_cast<size_t>(n) * bits + 31) / 32) * 4;
  const size_t mask_row = ((static_cast<size_t>(n) + 31) / 32) * 4;
  std::vector<uint8_t> out;
  // A 40-byte bitmap header: size, width, doubled height, one plane, bits, no compression, data
  // size, two zero resolutions, the palette length (256 only at 8 bits) and zero important
  // colours.
  Put32(out, 40);
  Put32(out, static_cast<unsigned>(n));
  Put32(out, static_cast<unsigned>(2 * n));
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(bits));
  Put32(out, 0);  // BI_RGB
  Put32(out, static_cast<unsigned>((colour_row + mask_row) * n));
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, bits == 8 ? 256 : 0);
  Put32(out, 0);
  const auto palette = Palette();
  if (bits == 8) {
    for (const auto& c : palette) {
      // Palette entries are stored blue, green, red, then a zero byte.
      out.insert(out.end(), {c[2], c[1], c[0], 0});
    }
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(colour_row);
    for (int x = 0; x < n; ++x) {
      const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * n + x) * 4];
      if (bits == 32) {
        // 32-bit pixels go out as blue, green, red, alpha.
        row[x * 4] = p[2];
        row[x * 4 + 1] = p[1];
        row[x * 4 + 2] = p[0];
        row[x * 4 + 3] = p[3];
      } else {
        // Pixels under half opacity take index 0; the mask marks them transparent.
        row[x] = p[3] >= 128 ? Nearest(palette, p) : 0;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(mask_row);
    for (int x = 0; x < n; ++x) {
      if (picture.rgba[(static_cast<size_t>(y) * n + x) * 4 + 3] < 128) {
        // A set bit means transparent, with the most significant bit for the leftmost pixel of
        // each byte: x = 9 sets 0x40 in byte 1.
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeIco(const std::vector<Picture>& pictures) {
  std::vector<std::vector<uint8_t>> images;
  std::vector<std::pair<int, int>> formats;  // size, bits
  // The outer loop on bits puts all 32-bit images first and then all 8-bit ones; formats records
  // each image's size and depth in that same order.
  for (const int bits : {32, 8}) {
    for (const Picture& picture : pictures) {
      images.push_back(Image(picture, bits));
      formats.emplace_back(picture.size, bits);
    }
  }
  std::vector<uint8_t> out;
  Put16(out, 0);
  Put16(out, 1);  // an icon
  Put16(out, static_cast<unsigned>(images.size()));
  // Image data begins after the 6-byte header and one 16-byte directory entry per image: three
  // sizes make 6 images, so the first offset is 102.
  size_t offset = 6 + 16 * images.size();
  for (size_t i = 0; i < images.size(); ++i) {
    const auto [size, bits] = formats[i];
    // A width or height byte of 0 stands for 256 pixels.
    out.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
    out.push_back(static_cast<uint8_t>(size >= 256 ? 0 : size));
    out.push_back(0);  // colour count: 0 for 256 and more
    out.push_back(0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(bits));
    Put32(out, static_cast<unsigned>(images[i].size()));
    Put32(out, static_cast<unsigned>(offset));
    offset += images[i].size();
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

}  // namespace app_icon
