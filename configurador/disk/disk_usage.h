// The disk page's figures and pie, without any Windows call: number
// formatting with the user's separators, and the pie's geometry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disk {

// The user's regional separators (UTF-8: some are not one byte, such as a
// no-break space).
struct Separators {
  std::string thousands = ".";
  std::string decimal = ",";
};

// A number with thousands separators and exactly `decimals` decimals,
// rounded half away from zero ("1.073.741.824", "0,75").
std::string FormatNumber(double value, int decimals, const Separators& separators);

// The bytes figure: the number without decimals, right-aligned in at least
// 12 characters, then " bytes".
std::string BytesFigure(double bytes, const Separators& separators);

// The gigabytes figure: bytes / 2^30 with two decimals, "GB" right behind.
std::string GigaFigure(double bytes, const Separators& separators);

// A slice's share of the whole as the chart labels it: a whole number with
// thousands separators, a blank and a percent sign ("75 %").
std::string PercentLabel(double value, double whole, const Separators& separators);

inline constexpr double kGiga = 1073741824.0;

struct Slice {
  std::string name;
  double value = 0;   // in gigabytes
  uint32_t rgb = 0;   // 0xRRGGBB
};

inline constexpr uint32_t kUsedColour = 0x0000FF;  // pure blue
inline constexpr uint32_t kFreeColour = 0xFF00FF;  // fuchsia

// What one press of "Calcular" shows. Empty figures and no slices when the
// drive could not be measured (the system answers -1 for both sizes).
struct Usage {
  bool measured = false;
  std::string total_bytes, used_bytes, free_bytes;
  std::string total_giga, used_giga, free_giga;
  std::vector<Slice> slices;  // "Usado", then "Livre"
  std::string footer;         // "Unidade " + the drive letter
};

Usage ComputeUsage(int64_t free_bytes, int64_t total_bytes, char drive_letter,
                   const Separators& separators);

// Where a slice lies on the pie: angles in degrees, counter-clockwise from
// three o'clock, the first slice starting at twelve o'clock and the slices
// following clockwise in the order given. Angles are parametric on the
// pie's ellipse, so that areas stay proportional to the values.
struct SliceArc {
  double start = 0;  // degrees
  double sweep = 0;  // degrees, negative: clockwise
  double middle = 0; // where the label's arrow points
};

std::vector<SliceArc> PieArcs(const std::vector<Slice>& slices);

}  // namespace disk
