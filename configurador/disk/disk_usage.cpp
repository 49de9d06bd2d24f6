/*
 * Turns a drive's free and total byte counts into the disk page's display strings and pie slices,
 * and turns slices into pie angles. ComputeUsage checks the two counts first. It then formats
 * total, used and free twice each, through BytesFigure and GigaFigure, which both end in
 * FormatNumber, and builds two slices measured in gigabytes. PieArcs and PercentLabel work from
 * such slice values on their own. No state is shared: each function depends only on its arguments.
 */
#include "configurador/disk/disk_usage.h"

#include <cmath>
#include <cstdio>

namespace disk {

// Rounds to the wanted decimals, prints the magnitude with printf's dot, then rebuilds the text. A
// thousands separator goes before every group of three whole digits counted from the right, and
// the user's decimal separator replaces the dot. Example: 1234567.891 with 2 decimals prints
// "1234567.89"; the whole part "1234567" gets separators at i=1 and i=4, giving "1.234.567,89".
std::string FormatNumber(double value, int decimals, const Separators& separators) {
  // printf rounds the binary value; bring exact halves away from zero first
  // as the user's number formatting does ("0,125" gives "0,13").
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(value * scale) / scale;
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.*f", decimals, std::fabs(rounded));
  std::string text(digits);
  // With zero decimals %.*f prints no dot, so point is npos; substr(0, npos) then takes the whole
  // text and no decimal part is added.
  const size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string out;
  if (rounded < 0) out += '-';  // round() leaves -0 for "-0,4", which shows as 0
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += separators.thousands;
    out += whole[i];
  }
  if (point != std::string::npos) {
    out += separators.decimal;
    out += text.substr(point + 1);
  }
  return out;
}

std::string BytesFigure(double bytes, const Separators& separators) {
  std::string number = FormatNumber(bytes, 0, separators);
  // The width counts bytes of the UTF-8 text, so a separator of several bytes uses more than one
  // of the 12 places.
  if (number.size() < 12) number.insert(0, 12 - number.size(), ' ');
  return number + " bytes";
}

std::string GigaFigure(double bytes, const Separators& separators) {
  return FormatNumber(bytes / kGiga, 2, separators) + "GB";
}

std::string PercentLabel(double value, double whole, const Separators& separators) {
  // A zero or negative whole gives 0 % rather than a division by zero; for example, 30 of 40 gives
  // 75 %.
  const double percent = whole > 0 ? value / whole * 100.0 : 0.0;
  return FormatNumber(percent, 0, separators) + " %";
}

Usage ComputeUsage(int64_t free_bytes, int64_t total_bytes, char drive_letter,
                   const Separators& separators) {
  Usage usage;
  usage.footer = std::string("Unidade ") + drive_letter;
  // A drive that cannot be measured (no medium, no access) answers -1:
  // nothing is shown rather than negative sizes and a broken pie.
  if (free_bytes < 0 || total_bytes <= 0 || free_bytes > total_bytes) return usage;
  const double total = static_cast<double>(total_bytes);
  const double free = static_cast<double>(free_bytes);
  // Used is derived, not measured: 100 GiB total and 40 GiB free give 60 GiB. The check above
  // keeps it between 0 and total.
  const double used = total - free;
  usage.measured = true;
  usage.total_bytes = BytesFigure(total, separators);
  usage.used_bytes = BytesFigure(used, separators);
  usage.free_bytes = BytesFigure(free, separators);
  usage.total_giga = GigaFigure(total, separators);
  usage.used_giga = GigaFigure(used, separators);
  usage.free_giga = GigaFigure(free, separators);
  // Slice values are in gigabytes, not bytes; PieArcs only uses their ratio to the sum.
  usage.slices = {{"Usado", used / kGiga, kUsedColour}, {"Livre", free / kGiga, kFreeColour}};
  return usage;
}

std::vector<SliceArc> PieArcs(const std::vector<Slice>& slices) {
  double whole = 0;
  // Negative values count as zero, both in the whole and in their own share, so such a slice gets
  // a zero sweep at the current angle; an all-zero list gives zero sweeps throughout.
  for (const Slice& slice : slices) whole += slice.value > 0 ? slice.value : 0;
  std::vector<SliceArc> arcs;
  // Starts at twelve o'clock and subtracts each sweep, so the slices go clockwise. Values 3 and 1
  // give a first arc with start 90, sweep -270 and middle -45, then a second with start -180,
  // sweep -90 and middle -225.
  double start = 90.0;
  for (const Slice& slice : slices) {
    const double share = whole > 0 && slice.value > 0 ? slice.value / whole : 0.0;
    SliceArc arc;
    arc.start = start;
    arc.sweep = -360.0 * share;
    arc.middle = start + arc.sweep / 2;
    arcs.push_back(arc);
    start += arc.sweep;
  }
  return arcs;
}

}  // namespace disk
