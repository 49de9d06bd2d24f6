#include "usbfone/lcd_transfer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

namespace usbfone {
namespace {

// Far beyond any LCD: "to the edge" in the queue's comparisons.
constexpr int64_t kEdge = std::numeric_limits<int32_t>::max();

struct Extent {
  int64_t left, top, right, bottom;
  bool Contains(const Extent& other) const {
    return other.left >= left && other.top >= top && other.right <= right &&
           other.bottom <= bottom;
  }
};

// The most of the LCD a request can ever send, whatever the LCD's size
// when it is processed.
Extent Outer(const UpdateRect& r) {
  return {std::max<int64_t>(r.left, 0), std::max<int64_t>(r.top, 0),
          r.right > r.left ? int64_t{r.right} : kEdge,
          r.bottom > r.top ? int64_t{r.bottom} : kEdge};
}

// What a request surely sends. "To the edge" from a negative start ends
// where the LCD's size says; nothing is assumed then.
std::optional<Extent> Inner(const UpdateRect& r) {
  if ((r.right <= r.left && r.left < 0) || (r.bottom <= r.top && r.top < 0)) {
    return std::nullopt;
  }
  return Extent{r.left, r.top, r.right > r.left ? int64_t{r.right} : kEdge,
                r.bottom > r.top ? int64_t{r.bottom} : kEdge};
}

bool Covers(const UpdateRect& outer, const UpdateRect& inner) {
  const std::optional<Extent> sure = Inner(outer);
  return sure && sure->Contains(Outer(inner));
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

std::optional<TransferArea> AlignRect(const UpdateRect& rect, const LcdGeometry& lcd) {
  // Pixels of an LCD larger than the surface have nothing to show.
  const int64_t W = std::min(lcd.width, kSurfaceWidth);
  const int64_t H = std::min(lcd.height, kSurfaceHeight);
  if (W <= 0 || H <= 0) return std::nullopt;
  int64_t x = rect.left, y = rect.top;
  int64_t w = int64_t{rect.right} - rect.left;
  int64_t h = int64_t{rect.bottom} - rect.top;
  if (w <= 0) w = W;
  if (h <= 0) h = H;
  // Cut at the LCD's edges: negative coordinates and pixels past the right
  // or bottom edge are never sent.
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (w <= 0 || h <= 0 || x >= W || y >= H) return std::nullopt;
  w = std::min(w, W - x);
  h = std::min(h, H - y);

  TransferArea area;
  area.inverted = lcd.inverted != 0;
  if (area.inverted) {
    x = W - (x + w);
    y = H - (y + h);
  }

  // Cells of 6 columns; the last, partial cell of a row travels with the
  // one before it.
  int64_t g0 = x / kCellWidth;
  if (g0 >= lcd.cellsPerRow) g0 -= 1;
  g0 = std::max<int64_t>(g0, 0);
  const int64_t px0 = kCellWidth * g0;
  int64_t px1 = kCellWidth * ((x + w + kCellWidth - 1) / kCellWidth);
  if (px1 > W || W - px1 < kCellWidth) px1 = W;
  // Pages of 8 rows.
  const int64_t p0 = y / kPageHeight;
  const int64_t py0 = kPageHeight * p0;
  const int64_t py1 = std::min(kPageHeight * ((y + h + kPageHeight - 1) / kPageHeight), H);
  if (px1 <= px0 || py1 <= py0) return std::nullopt;

  area.px0 = static_cast<int32_t>(px0);
  area.py0 = static_cast<int32_t>(py0);
  area.width = static_cast<int32_t>(px1 - px0);
  area.height = static_cast<int32_t>(py1 - py0);
  area.page0 = static_cast<int32_t>(p0);
  area.addressCells = lcd.width / kCellWidth;
  // Turned by half a turn, surface pixel (sx, sy) shows on LCD pixel
  // (W - 1 - sx, H - 1 - sy).
  area.sourceX = static_cast<int32_t>(area.inverted ? W - px1 : px0);
  area.sourceY = static_cast<int32_t>(area.inverted ? H - py1 : py0);
  return area;
}

size_t BitmapStride(int32_t width) {
  return width <= 0 ? 0 : 2 * ((static_cast<size_t>(width) + 15) / 16);
}

int PackFrames(std::span<const uint8_t> bits, const TransferArea& area, FrameOutput output,
               void* context) {
  if (area.width <= 0 || area.height <= 0) return 0;
  const size_t stride = BitmapStride(area.width);
  if (bits.size() / stride < static_cast<size_t>(area.height)) return 0;
  const int32_t last_col = area.width - 1;
  const int32_t last_row = area.height - 1;
  auto pixel = [&](int32_t col, int32_t row) -> uint8_t {
    if (area.inverted) {
      col = last_col - col;
      row = last_row - row;
    }
    const uint8_t byte = bits[static_cast<size_t>(row) * stride + static_cast<size_t>(col) / 8];
    return static_cast<uint8_t>((byte >> (7 - col % 8)) & 1);
  };

  std::array<uint8_t, 1 + kFrameColumns> payload{};
  int frames = 0;
  for (int32_t pr = 0; pr < area.height / kPageHeight; ++pr) {
    for (int32_t first = 0, m = 0; first < area.width; first += m) {
      m = std::min(kFrameColumns, area.width - first);
      // On an LCD whose width is not a multiple of 6, the columns of the
      // last, partial cell have no address of their own (that address is
      // the next page's first cell): they travel with the cell before them,
      // so a frame that would start there is moved back by one cell.
      if (first + m < area.width && (int64_t{area.px0} + first + m) / kCellWidth >=
                                        area.addressCells) {
        m -= kCellWidth;
      }
      // Addresses are one byte: cells beyond 255 wrap.
      const int64_t address = int64_t{area.page0 + pr} * area.addressCells +
                              (int64_t{area.px0} + first) / kCellWidth;
      payload[0] = static_cast<uint8_t>(address & 0xFF);
      for (int32_t c = 0; c < m; ++c) {
        uint8_t column = 0;
        for (int32_t k = 0; k < kPageHeight; ++k) {
          column = static_cast<uint8_t>(column | pixel(first + c, kPageHeight * pr + k) << k);
        }
        payload[1 + static_cast<size_t>(c)] = column;
      }
      ++frames;
      if (!output(context, static_cast<uint8_t>(m + 2),
                  std::span<const uint8_t>(payload.data(), 1 + static_cast<size_t>(m)))) {
        return frames;
      }
    }
  }
  return frames;
}

bool UpdateQueue::Append(const UpdateRect& rect, bool* wasEmpty) {
  std::lock_guard lock(mutex_);
  if (wasEmpty != nullptr) *wasEmpty = rects_.empty();
  if (!open_) return false;
  for (const UpdateRect& waiting : rects_) {
    if (Covers(waiting, rect)) return true;
  }
  std::erase_if(rects_, [&](const UpdateRect& waiting) { return Covers(rect, waiting); });
  if (rects_.size() >= kMaxQueued) {
    // One rectangle around all of them sends every pixel they would.
    Extent all = Outer(rect);
    for (const UpdateRect& waiting : rects_) {
      const Extent e = Outer(waiting);
      all = {std::min(all.left, e.left), std::min(all.top, e.top),
             std::max(all.right, e.right), std::max(all.bottom, e.bottom)};
    }
    const int32_t left = Clamp32(all.left), top = Clamp32(all.top);
    rects_.clear();
    rects_.push_back({left, top, all.right >= kEdge ? left : Clamp32(all.right),
                      all.bottom >= kEdge ? top : Clamp32(all.bottom)});
    return true;
  }
  rects_.push_back(rect);
  return true;
}

std::optional<UpdateRect> UpdateQueue::Take() {
  std::lock_guard lock(mutex_);
  if (rects_.empty()) return std::nullopt;
  const UpdateRect rect = rects_.front();
  rects_.pop_front();
  return rect;
}

void UpdateQueue::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

size_t UpdateQueue::CloseAndClear() {
  std::lock_guard lock(mutex_);
  open_ = false;
  const size_t count = rects_.size();
  rects_.clear();
  rects_.shrink_to_fit();
  return count;
}

size_t UpdateQueue::size() const {
  std::lock_guard lock(mutex_);
  return rects_.size();
}

bool UpdateQueue::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

namespace {

struct FrameSink {
  DisplayPort* port;
  bool stopped = false;
};

bool SendThroughPort(void* context, uint8_t h1, std::span<const uint8_t> payload) {
  auto* sink = static_cast<FrameSink*>(context);
  sink->stopped = !sink->port->SendFrame(h1, payload);
  return !sink->stopped;
}

}  // namespace

int ServeDisplayQueue(UpdateQueue& queue, DisplayPort& port, std::vector<uint8_t>& bits) {
  int failed = 0;
  while (const std::optional<UpdateRect> rect = queue.Take()) {
    const std::optional<TransferArea> area = AlignRect(*rect, port.Geometry());
    if (!area) continue;
    DisplayPort::Copy copy = DisplayPort::Copy::Failed;
    try {
      copy = port.CopyArea(*area, bits);
    } catch (const std::bad_alloc&) {
      // Like a busy surface: memory may come back.
    }
    if (copy == DisplayPort::Copy::Nothing) continue;
    if (copy == DisplayPort::Copy::Failed) {
      ++failed;
      // Kept: the rectangle waits again behind the others, and the worker
      // pauses so a surface held by the host is not hammered. Refused only
      // when the queue was closed, that is when the worker is stopping.
      if (!queue.Append(*rect) || !port.Wait(kCopyRetryWaitMs)) return failed;
      continue;
    }
    FrameSink sink{&port};
    PackFrames(bits, *area, SendThroughPort, &sink);
    // Stopping: the rest of this rectangle and those waiting are not sent.
    if (sink.stopped) return failed;
  }
  return failed;
}

}  // namespace usbfone
