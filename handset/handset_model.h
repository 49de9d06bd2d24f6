// The virtual handset's firmware, without any window: feature reports are
// reassembled into command frames, display frames are written into the LCD's
// column bytes exactly as the device addresses them, control frames set the
// handset's indicators, and keys become input reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usbfone/commands.h"
#include "usbfone/lcd_transfer.h"

namespace handset {

// The handset speaks the library's protocol: its frame, command, operation
// and key report numbers are those of the library's own headers.
using usbfone::kCellWidth;
using usbfone::kPageHeight;
constexpr int kDefaultLcdWidth = 132;
constexpr int kDefaultLcdHeight = 64;
// Sizes the display frames' one-byte cell addresses can reach.
constexpr int kMaxLcdWidth = 320;
constexpr int kMaxLcdHeight = 240;

// The lengths the handset announces: a report id and eight bytes each.
constexpr uint16_t kInputReportLength = 9;
constexpr uint16_t kFeatureReportLength = 9;


struct Frame {
  uint8_t command = 0, h0 = 0, h1 = 0, h2 = 0;
  std::vector<uint8_t> payload;
};

// One feature report taken apart: a whole frame when this report ended one,
// or a complaint about a report or frame that breaks the framing rules.
struct Assembled {
  std::optional<Frame> frame;
  std::string error;
  // How many of the frame's stream bytes this report carried behind its
  // id; the rest of the report is padding.
  size_t carried = 0;
};

// Reports carry `featureLength - 2` stream bytes behind report id 0x01; a
// frame's stream is its length byte n, n frame bytes and a checksum that
// makes the frame bytes add up to a multiple of 256; each frame starts a
// report of its own.
class FrameAssembler {
 public:
  explicit FrameAssembler(size_t featureLength)
      : chunk_(featureLength > 2 ? featureLength - 2 : 1) {}
  Assembled Add(std::span<const uint8_t> report);
  void Reset() { stream_.clear(), needed_ = 0; }
  // Whether a frame has begun and not ended: the next report continues it.
  bool partial() const { return needed_ > 0; }

 private:
  size_t chunk_;
  std::vector<uint8_t> stream_;
  size_t needed_ = 0;
};

// The graphic LCD: one column byte per column and page, bit 0 the page's top
// row. Pixels of rows at or below `height` are never shown.
class Lcd {
 public:
  Lcd(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  int cellsPerRow() const { return width_ / kCellWidth; }
  int pages() const { return (height_ + kPageHeight - 1) / kPageHeight; }
  bool lit(int x, int y) const {
    return (columns_[static_cast<size_t>((y / kPageHeight) * width_ + x)] >> (y % kPageHeight)) & 1;
  }
  void Clear();
  // A display frame's payload (address, column bytes): empty when written,
  // else why it was refused (nothing is written then).
  std::string Write(const Frame& frame);

 private:
  int width_, height_;
  std::vector<uint8_t> columns_;
};

// What the control frames set.
struct Indicators {
  bool backlight = false;
  bool handsfree = false;
  std::optional<uint8_t> contrast;  // the level byte after the 0x81 command
  std::optional<uint8_t> lcdByte;   // the last LCD byte that was no contrast
  std::string lastRaw;              // the last secondary-display command or data, in hex
};

// A control frame's effect on the indicators; empty when understood, else
// why it was refused.
std::string ApplyControl(const Frame& frame, Indicators& indicators, bool& contrastNext);

// The frame as a log line ("10 00 38 F1 | 2C 00 ..."), at most `limit`
// payload bytes shown.
std::string Describe(const Frame& frame, size_t limit = 16);
std::string Hex(std::span<const uint8_t> bytes);

// The handset's firmware state between a plug and the next unplug.
class Handset {
 public:
  Handset(int width, int height, uint16_t featureLength = kFeatureReportLength)
      : assembler_(featureLength), lcd_(width, height) {}
  // One feature report; the log line it deserves (empty when none) and
  // whether the LCD changed.
  std::string Receive(std::span<const uint8_t> report, bool* lcdChanged);
  // Power on: blank LCD, indicators off, no partial frame.
  void Reset();
  const Lcd& lcd() const { return lcd_; }
  const Indicators& indicators() const { return indicators_; }
  int goodFrames() const { return good_; }
  int badFrames() const { return bad_; }

 private:
  FrameAssembler assembler_;
  Lcd lcd_;
  Indicators indicators_;
  bool contrast_next_ = false;
  int good_ = 0, bad_ = 0;
};

// Keys. A matrix key's code is 5 * row + column + 1 (rows 0-7, columns 0-4);
// it is reported as a key-matrix report with the row's and the column's bit,
// and its release as one with both zero. A key-code key is reported with a
// key-code report carrying the code, and its release with code 0.
constexpr int kMatrixRows = 8;
constexpr int kMatrixColumns = 5;
std::vector<uint8_t> MatrixKeyReport(int code, bool pressed, size_t length = kInputReportLength);
std::vector<uint8_t> CodeKeyReport(uint8_t code, bool pressed, size_t length = kInputReportLength);

// The label of a matrix key on the handset's keypad: the telephone keys
// 1-9, *, 0, # on three columns of rows 0-3, Enter and Esc beside 1-3's row,
// the others by code ("T20").
std::string MatrixKeyLabel(int code);
// The matrix key a label names ("5", "*", "Enter"), or 0.
int MatrixKeyForLabel(const std::string& label);

}  // namespace handset
