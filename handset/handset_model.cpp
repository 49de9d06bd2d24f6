/*
 * Handset firmware logic without a window. FrameAssembler gathers feature reports into checksummed
 * frames; Handset::Receive sends each completed frame to Lcd::Write for display data or to
 * ApplyControl for control data, and counts accepted and refused frames. Handset owns the
 * assembler, the LCD, the indicators and the pending-contrast flag, so a partial frame and an
 * armed contrast prefix both carry over from one Receive call to the next until Reset. Describe
 * and Hex build the log text Receive returns, and the key functions build input reports.
 */
#include "handset/handset_model.h"

#include <algorithm>
#include <cstdio>

#include "usbfone/events.h"
#include "usbfone/tx_ring.h"

namespace handset {
namespace {

using usbfone::kCmdControl;
using usbfone::kCmdDisplayData;
using usbfone::kDisplayH0;
using usbfone::kDisplayH2;
using usbfone::kFeatureReportId;
// The stream is laid out as length n, command, h0..h2, payload, checksum, so n must cover at least
// the four header bytes.
constexpr size_t kMinFrameLength = 4;  // command and three header bytes

std::string HexByte(unsigned value) {
  char text[4];
  // The buffer holds two uppercase hex digits plus the terminating NUL.
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

}  // namespace

std::string Hex(std::span<const uint8_t> bytes) {
  // Bytes are separated by single spaces; an empty span gives an empty string.
  std::string text;
  for (const uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += HexByte(byte);
  }
  return text;
}

std::string Describe(const Frame& frame, size_t limit) {
  const uint8_t header[] = {frame.command, frame.h0, frame.h1, frame.h2};
  std::string text = Hex(header) + " |";
  // With a 20-byte payload and limit 16, the line is the four header bytes, " |", 16 payload bytes
  // and " ... (20 bytes)".
  const size_t shown = std::min(limit, frame.payload.size());
  if (shown > 0) text += ' ' + Hex(std::span(frame.payload).first(shown));
  if (shown < frame.payload.size()) {
    text += std::string(" ... (") + std::to_string(frame.payload.size()) + " bytes)";
  }
  return text;
}

Assembled FrameAssembler::Add(std::span<const uint8_t> report) {
  Assembled result;
  // A wrong id or a report with no stream byte discards any partial frame, so the next good report
  // must start a new one.
  if (report.size() < 2 || report[0] != kFeatureReportId) {
    Reset();
    result.error = report.empty() ? std::string("relatório vazio")
                                  : "relatório com identificador " + HexByte(report[0]);
    return result;
  }
  // needed_ is 0 between frames, so report[1] is read as the new frame's length byte. On a
  // too-short length nothing is reset and needed_ stays 0, so the next report is also read as a
  // frame start.
  if (needed_ == 0) {
    const size_t length = report[1];
    if (length < kMinFrameLength) {
      result.error = std::string("quadro de comprimento ") + std::to_string(length);
      return result;
    }
    // Feature length 9 gives chunk 7: length 10 needs 12 stream bytes, carried as 7 in the first
    // report and 5 in the second, with the rest of the second report left as padding.
    needed_ = length + 2;
    stream_.clear();
  }
  // The amount taken is limited by what the frame still lacks, by the per-report chunk size, and
  // by the bytes that follow the id.
  const size_t take = std::min({needed_, chunk_, report.size() - 1});
  const auto first = report.begin() + 1;
  stream_.insert(stream_.end(), first, first + static_cast<ptrdiff_t>(take));
  needed_ -= take;
  result.carried = take;
  if (take == 0) {  // a report that cannot carry anything ends the frame here
    Reset();
    result.error = "relatório sem espaço para o quadro";
    return result;
  }
  if (needed_ > 0) return result;
  unsigned sum = 0;
  // The sum starts after the length byte and includes the checksum. Frame bytes summing to 0x2F0
  // need checksum 0x10 so the total reaches 0x300.
  for (size_t i = 1; i < stream_.size(); ++i) sum += stream_[i];
  if (sum % 256 != 0) {
    result.error = std::string("soma de verificação errada em ") + Hex(stream_);
    // needed_ is already 0 at this point, so clearing the stream leaves the assembler ready for a
    // new frame.
    stream_.clear();
    return result;
  }
  Frame frame;
  frame.command = stream_[1];
  frame.h0 = stream_[2];
  frame.h1 = stream_[3];
  frame.h2 = stream_[4];
  // The payload is everything between the four header bytes and the trailing checksum: n - 4
  // bytes.
  frame.payload.assign(stream_.begin() + 5, stream_.end() - 1);
  stream_.clear();
  result.frame = std::move(frame);
  return result;
}

// Members are initialised in declaration order, so pages() already sees the clamped height_. All
// column bytes start at 0, a blank display.
Lcd::Lcd(int width, int height)
    : width_(std::clamp(width, kCellWidth, kMaxLcdWidth)),
      height_(std::clamp(height, 1, kMaxLcdHeight)),
      columns_(static_cast<size_t>(width_ * pages()), 0) {}

void Lcd::Clear() { std::fill(columns_.begin(), columns_.end(), 0); }

std::string Lcd::Write(const Frame& frame) {
  if (frame.h0 != kDisplayH0 || frame.h2 != kDisplayH2) return "cabeçalho de imagem errado";
  if (frame.payload.empty()) return "quadro de imagem sem endereço";
  const size_t count = frame.payload.size() - 1;
  // h1 counts the column bytes plus 2, so six column bytes need h1 = 8.
  if (frame.h1 != static_cast<uint8_t>(count + 2)) return "contagem de colunas errada";
  const int address = frame.payload[0];
  // The address is a cell index counted row by row: with c cells per row, address a lands on page
  // a / c at pixel column (a % c) * kCellWidth.
  const int page = address / cellsPerRow();
  const int column = (address % cellsPerRow()) * kCellWidth;
  // The check keeps every column byte inside the page's own row, so a write longer than one cell
  // may continue into the following cells but never wraps onto the next page.
  if (page >= pages() || column + static_cast<int>(count) > width_) {
    return std::string("endereço ") + std::to_string(address) + " fora do LCD";
  }
  // columns_ is stored page by page, width_ bytes per page.
  std::copy(frame.payload.begin() + 1, frame.payload.end(),
            columns_.begin() + page * width_ + column);
  return {};
}

std::string ApplyControl(const Frame& frame, Indicators& indicators, bool& contrastNext) {
  const std::vector<uint8_t>& p = frame.payload;
  // A control frame has three zero header bytes, then payload byte 0 equal to zero, then the
  // operation byte.
  if (frame.h0 != 0 || frame.h1 != 0 || frame.h2 != 0 || p.size() < 2 || p[0] != 0) {
    return "comando de controle malformado";
  }
  // Handsfree and backlight operations accept no further bytes.
  const bool bare = p.size() == 2;
  switch (p[1]) {
    case usbfone::kOpHandsfreeOn:
    case usbfone::kOpHandsfreeOff:
      if (!bare) break;
      indicators.handsfree = p[1] == usbfone::kOpHandsfreeOn;
      return {};
    case usbfone::kOpBacklightOn:
    case usbfone::kOpBacklightOff:
      if (!bare) break;
      indicators.backlight = p[1] == usbfone::kOpBacklightOn;
      return {};
    case usbfone::kOpLcdByte:
      if (p.size() != 3) break;
      // The contrast prefix arms contrastNext, and the next LCD byte becomes the contrast level
      // instead of lcdByte; the prefix itself is never stored. contrastNext belongs to the caller,
      // so this pairing works even across separate frames.
      if (contrastNext) {
        indicators.contrast = p[2];
        contrastNext = false;
      } else if (p[2] == usbfone::kContrastPrefix) {
        contrastNext = true;
      } else {
        indicators.lcdByte = p[2];
      }
      return {};
    case usbfone::kOpSlcdCommand:
      if (p.size() != 3) break;
      indicators.lastRaw = std::string("SLCD comando ") + HexByte(p[2]);
      return {};
    case usbfone::kOpSlcdData:
      if (p.size() < 4) break;
      // Shows byte 2 in hex, byte 3 in decimal, and at most 8 following bytes, with " ..." added
      // when more follow.
      indicators.lastRaw = std::string("SLCD dados em ") + HexByte(p[2]) + ", " +
                           std::to_string(p[3]) + ": " +
                           Hex(std::span(p).subspan(4, std::min<size_t>(p.size() - 4, 8)));
      if (p.size() > 12) indicators.lastRaw += " ...";
      return {};
    default:
      return std::string("operação ") + HexByte(p[1]) + " desconhecida";
  }
  // Reached only by the breaks above: a known operation with a payload of the wrong size.
  return std::string("operação ") + HexByte(p[1]) + " com carga errada";
}

std::string Handset::Receive(std::span<const uint8_t> report, bool* lcdChanged) {
  *lcdChanged = false;
  Assembled assembled = assembler_.Add(report);
  if (!assembled.error.empty()) {
    ++bad_;
    return "recusado: " + assembled.error;
  }
  if (!assembled.frame) return {};
  const Frame& frame = *assembled.frame;
  std::string error;
  if (frame.command == kCmdDisplayData) {
    error = lcd_.Write(frame);
    *lcdChanged = error.empty();
  } else if (frame.command == kCmdControl) {
    error = ApplyControl(frame, indicators_, contrast_next_);
  } else {
    error = std::string("comando ") + HexByte(frame.command) + " desconhecido";
  }
  if (!error.empty()) {
    ++bad_;
    return "recusado (" + error + "): " + Describe(frame);
  }
  ++good_;
  return Describe(frame);
}

// The frame counters are kept: power-on clears the display and indicators but not the totals.
void Handset::Reset() {
  assembler_.Reset();
  lcd_.Clear();
  indicators_ = Indicators{};
  contrast_next_ = false;
}

std::vector<uint8_t> MatrixKeyReport(int code, bool pressed, size_t length) {
  // The report is at least 5 bytes. Byte 2 is the report type, byte 3 the column bit and byte 4
  // the row bit; code 7 gives column bit 0x02 (6 % 5 = 1) and row bit 0x02 (6 / 5 = 1). A release
  // or a code outside 1..40 leaves both bytes zero.
  std::vector<uint8_t> report(std::max<size_t>(length, 5), 0);
  report[2] = usbfone::kKeyMatrixReport;
  if (pressed && code >= 1 && code <= kMatrixRows * kMatrixColumns) {
    report[3] = static_cast<uint8_t>(1u << ((code - 1) % kMatrixColumns));
    report[4] = static_cast<uint8_t>(1u << ((code - 1) / kMatrixColumns));
  }
  return report;
}

std::vector<uint8_t> CodeKeyReport(uint8_t code, bool pressed, size_t length) {
  // The report is at least 7 bytes, with the code in byte 6 and 0 there on release.
  std::vector<uint8_t> report(std::max<size_t>(length, 7), 0);
  report[2] = usbfone::kKeyCodeReport;
  report[6] = pressed ? code : 0;
  return report;
}

namespace {
struct NamedKey {
  int code;
  const char* label;
};
// The codes follow 5 * row + column + 1: "7" at 11 is row 2, column 0, and Enter and Esc are
// columns 3 and 4 of row 0.
constexpr NamedKey kNamedKeys[] = {
    {1, "1"},  {2, "2"},  {3, "3"},  {4, "Enter"}, {5, "Esc"}, {6, "4"},  {7, "5"},
    {8, "6"},  {11, "7"}, {12, "8"}, {13, "9"},    {16, "*"},  {17, "0"}, {18, "#"},
};
}  // namespace

std::string MatrixKeyLabel(int code) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.code == code) return key.label;
  }
  char label[16];
  // Unnamed codes get "T" and the decimal code, so 20 gives "T20".
  std::snprintf(label, sizeof label, "T%d", code);
  return label;
}

int MatrixKeyForLabel(const std::string& label) {
  for (const NamedKey& key : kNamedKeys) {
    // The match is exact and case-sensitive; 0 can mean "none" because matrix codes start at 1.
    if (label == key.label) return key.code;
  }
  return 0;
}

}  // namespace handset
