// The display transfer without the drawing calls: which part of the surface a
// requested rectangle sends (aligned to the LCD's 6-column cells and 8-row
// pages), how the copied pixels become column bytes and display frames, and
// the queue of rectangles waiting for the display worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace usbfone {

constexpr int32_t kSurfaceWidth = 320;
constexpr int32_t kSurfaceHeight = 240;
constexpr int32_t kCellWidth = 6;
constexpr int32_t kPageHeight = 8;
// Columns per display frame: 9 whole cells, so every frame after the first of
// a page row starts on a cell boundary.
constexpr int32_t kFrameColumns = 54;
constexpr uint8_t kCmdDisplayData = 0x10;
constexpr uint8_t kDisplayH0 = 0x00;
constexpr uint8_t kDisplayH2 = 0xF1;

// The LCD as the host described it.
struct LcdGeometry {
  int32_t width = 132;
  int32_t height = 64;
  int32_t cellsPerRow = 22;
  int32_t inverted = 0;
};

// Surface pixels, right and bottom exclusive. A right not beyond left (or a
// bottom not below top) means "to the LCD's edge".
struct UpdateRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const UpdateRect&) const = default;
};

// One rectangle, aligned: LCD columns px0 to px0 + width - 1 and rows py0 to
// py0 + height - 1. The pixels come from the surface rectangle of the same
// size at (sourceX, sourceY); when inverted, that rectangle is turned by half
// a turn on its way to the LCD.
struct TransferArea {
  int32_t px0 = 0, py0 = 0, width = 0, height = 0;
  int32_t page0 = 0;
  int32_t addressCells = 0;  // cells per page row in the LCD's addressing: width / 6
  int32_t sourceX = 0, sourceY = 0;
  bool inverted = false;
  bool operator==(const TransferArea&) const = default;
};

// The aligned area for a request, or nothing when no whole pixel of the LCD
// is covered. Only LCD pixels that show a surface pixel are ever named: an LCD
// larger than the surface is treated as the surface's size, and negative
// coordinates are cut at the surface's edge.
std::optional<TransferArea> AlignRect(const UpdateRect& rect, const LcdGeometry& lcd);

// Bytes per row of a bitmap as GetBitmapBits returns it: whole 16-bit words.
size_t BitmapStride(int32_t width);

// Receives one display frame's h1 and payload (address byte, then the column
// bytes); false stops the transfer.
using FrameOutput = bool (*)(void* context, uint8_t h1, std::span<const uint8_t> payload);

// Cuts the copied area (rows top to bottom, BitmapStride(width) bytes each,
// leftmost pixel in the most significant bit, a set bit a pixel drawn black)
// into display frames of at most 54 columns per page row; a partial last page
// is not sent. Nothing is read outside `bits`: too short a buffer sends
// nothing. Returns the number of frames handed out.
int PackFrames(std::span<const uint8_t> bits, const TransferArea& area, FrameOutput output,
               void* context);

// Rectangles waiting for the display worker. Appending is refused unless the
// queue is open (the worker runs). The queue never holds more than
// kMaxQueued rectangles: a transfer shows the surface as it is when it is
// processed, so a rectangle covered by one still waiting adds nothing, and a
// queue grown long is replaced by its bounding rectangle.
class UpdateQueue {
 public:
  static constexpr size_t kMaxQueued = 32;

  // true: appended (or already covered by a waiting one); false: dropped.
  // `wasEmpty`, when given, tells whether the queue was empty before: only
  // then can the worker be waiting for work.
  bool Append(const UpdateRect& rect, bool* wasEmpty = nullptr);
  std::optional<UpdateRect> Take();
  void Open();
  // Closes and frees every waiting rectangle; returns how many there were.
  size_t CloseAndClear();
  size_t size() const;
  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  std::deque<UpdateRect> rects_;
  bool open_ = false;
};

// What the display worker needs of the platform for one rectangle.
class DisplayPort {
 public:
  enum class Copy {
    Copied,   // `bits` holds the area's pixels
    Nothing,  // no surface (or nothing to copy): the rectangle has nothing to send
    Failed,   // the surface was busy or a drawing object could not be made
  };
  virtual ~DisplayPort() = default;
  // The LCD as the host set it, read for each rectangle.
  virtual LcdGeometry Geometry() = 0;
  // Copies the area's source rectangle out of the surface (see PackFrames
  // for the layout).
  virtual Copy CopyArea(const TransferArea& area, std::vector<uint8_t>& bits) = 0;
  // One display frame; false stops the transfer (the worker is stopping).
  virtual bool SendFrame(uint8_t h1, std::span<const uint8_t> payload) = 0;
  // Waits up to ms before a failed copy is tried again; false once the
  // worker is stopping.
  virtual bool Wait(uint32_t ms) = 0;
};

// How long a rectangle whose copy failed waits before it is tried again.
constexpr uint32_t kCopyRetryWaitMs = 20;

// Transfers the queue's rectangles until it is empty or the worker stops. A
// rectangle whose copy failed is never dropped: it goes back into the queue
// (merged with what waits there, as any update) and is tried again after a
// short wait, while the others go ahead. Returns the number of failed copies.
int ServeDisplayQueue(UpdateQueue& queue, DisplayPort& port, std::vector<uint8_t>& bits);

}  // namespace usbfone
