// The display transfer's arithmetic: which LCD cells and pages a request
// sends, the column bytes and frames made of the copied bits, and the queue
// of waiting rectangles. A model LCD, written by the frames exactly as the
// handset addresses them, checks the pictures end to end.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "usbfone/lcd_transfer.h"

namespace usbfone {
namespace {

// A monochrome picture as the host drew it: true is black.
struct Picture {
  int32_t width, height;
  std::vector<bool> black;
  Picture(int32_t w, int32_t h) : width(w), height(h), black(static_cast<size_t>(w * h)) {}
  bool at(int32_t x, int32_t y) const { return black[static_cast<size_t>(y * width + x)]; }
  void set(int32_t x, int32_t y, bool v) { black[static_cast<size_t>(y * width + x)] = v; }
};

Picture RandomSurface(unsigned seed) {
  Picture surface(kSurfaceWidth, kSurfaceHeight);
  std::mt19937 random(seed);
  for (size_t i = 0; i < surface.black.size(); ++i) surface.black[i] = random() % 3 == 0;
  return surface;
}

// What the copy out of the surface gives: the area's source rectangle in
// GetBitmapBits' layout, a black pixel as a set bit.
std::vector<uint8_t> CopyBits(const Picture& surface, const TransferArea& area) {
  const size_t stride = BitmapStride(area.width);
  std::vector<uint8_t> bits(stride * static_cast<size_t>(area.height));
  for (int32_t row = 0; row < area.height; ++row) {
    for (int32_t col = 0; col < area.width; ++col) {
      if (surface.at(area.sourceX + col, area.sourceY + row)) {
        bits[static_cast<size_t>(row) * stride + static_cast<size_t>(col / 8)] |=
            static_cast<uint8_t>(0x80 >> (col % 8));
      }
    }
  }
  return bits;
}

struct Frame {
  uint8_t h1;
  std::vector<uint8_t> payload;
};

bool Collect(void* context, uint8_t h1, std::span<const uint8_t> payload) {
  static_cast<std::vector<Frame>*>(context)->push_back({h1, {payload.begin(), payload.end()}});
  return true;
}

std::vector<Frame> Transfer(const Picture& surface, const UpdateRect& rect,
                            const LcdGeometry& lcd) {
  std::vector<Frame> frames;
  if (const auto area = AlignRect(rect, lcd)) {
    PackFrames(CopyBits(surface, *area), *area, Collect, &frames);
  }
  return frames;
}

// The handset: each frame writes its column bytes from the addressed cell on.
// Pixels never written stay unknown (-1).
struct ModelLcd {
  int32_t width, height;
  std::vector<int> pixels;
  ModelLcd(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<size_t>(w * h), -1) {}
  void Apply(const Frame& frame) {
    ASSERT_EQ(frame.h1, frame.payload.size() + 1);
    const int32_t cells = width / kCellWidth;
    const int32_t page = frame.payload[0] / cells;
    const int32_t column0 = (frame.payload[0] % cells) * kCellWidth;
    for (size_t c = 1; c < frame.payload.size(); ++c) {
      const int32_t column = column0 + static_cast<int32_t>(c) - 1;
      ASSERT_LT(column, width) << "a frame ran past the row";
      for (int k = 0; k < 8; ++k) {
        pixels[static_cast<size_t>((page * 8 + k) * width + column)] = (frame.payload[c] >> k) & 1;
      }
    }
  }
  int at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

TEST(LcdAlignTest, AreasForRequests) {
  struct Case {
    const char* name;
    LcdGeometry lcd;
    UpdateRect rect;  // as LCDUpdateArea(x, y, w, h) stores it
    bool sends;
    TransferArea area;
  };
  const LcdGeometry standard{132, 64, 22, 0};
  const LcdGeometry turned{132, 64, 22, 1};
  const LcdGeometry narrow{128, 64, 21, 0};
  const LcdGeometry short_lcd{132, 60, 22, 0};
  const LcdGeometry huge{1000, 1000, 166, 0};
  const Case cases[] = {
      {"full screen", standard, {0, 0, 0, 0}, true, {0, 0, 132, 64, 0, 22, 0, 0, false}},
      {"one pixel in cell 1", standard, {7, 3, 8, 4}, true, {6, 0, 6, 8, 0, 22, 6, 0, false}},
      {"inverted corner", turned, {0, 0, 6, 8}, true, {126, 56, 6, 8, 7, 22, 0, 0, true}},
      {"past the right edge", standard, {120, 8, 400, 9}, true, {120, 8, 12, 8, 1, 22, 120, 8, false}},
      {"last 2 columns join", narrow, {0, 0, 121, 8}, true, {0, 0, 128, 8, 0, 21, 0, 0, false}},
      {"128 wide, x = 126", narrow, {126, 16, 127, 17}, true, {120, 16, 8, 8, 2, 21, 120, 16, false}},
      {"128 wide, full", narrow, {0, 0, 0, 0}, true, {0, 0, 128, 64, 0, 21, 0, 0, false}},
      {"height 60", short_lcd, {0, 0, 0, 0}, true, {0, 0, 132, 60, 0, 22, 0, 0, false}},
      {"negative origin", standard, {-10, -10, 2, 2}, true, {0, 0, 6, 8, 0, 22, 0, 0, false}},
      {"negative, to the edge", standard, {-10, -20, -10, -20}, true, {0, 0, 126, 48, 0, 22, 0, 0, false}},
      {"left of the LCD", standard, {-10, 0, -4, 8}, false, {}},
      {"right of the LCD", standard, {140, 0, 150, 8}, false, {}},
      {"below the LCD", standard, {0, 64, 10, 70}, false, {}},
      {"LCD larger than the surface", huge, {0, 0, 0, 0}, true, {0, 0, 320, 240, 0, 166, 0, 0, false}},
      {"LCD of no size", {0, 0, 0, 0}, {0, 0, 0, 0}, false, {}},
      {"LCD narrower than a cell", {4, 8, 0, 0}, {0, 0, 0, 0}, true, {0, 0, 4, 8, 0, 0, 0, 0, false}},
      {"huge request", standard, {INT32_MAX - 1, INT32_MAX - 1, INT32_MIN + 5, INT32_MIN + 5}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto area = AlignRect(c.rect, c.lcd);
    ASSERT_EQ(area.has_value(), c.sends);
    if (area) EXPECT_EQ(*area, c.area);
  }
}

std::string Describe(const std::vector<Frame>& frames) {
  std::string text;
  for (const Frame& f : frames) {
    text += std::to_string(f.payload[0]) + ":" + std::to_string(f.payload.size() - 1) + " ";
  }
  return text;
}

TEST(LcdPackTest, FramesOfTheWorkedExamples) {
  Picture surface(kSurfaceWidth, kSurfaceHeight);
  // Full screen: 8 page rows of 54, 54 and 24 columns at 22p, 22p + 9, 22p + 18.
  std::string expected;
  for (int p = 0; p < 8; ++p) {
    expected += std::to_string(22 * p) + ":54 " + std::to_string(22 * p + 9) + ":54 " +
                std::to_string(22 * p + 18) + ":24 ";
  }
  EXPECT_EQ(Describe(Transfer(surface, {0, 0, 0, 0}, {132, 64, 22, 0})), expected);

  // (7, 3, 1, 1): one frame at address 1, h1 = 8; pixel (7, 3) is column 1, bit 3.
  surface.set(7, 3, true);
  auto frames = Transfer(surface, {7, 3, 8, 4}, {132, 64, 22, 0});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].h1, 8);
  EXPECT_EQ(frames[0].payload, (std::vector<uint8_t>{1, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}));

  // Inverted (0, 0, 6, 8): address 175; surface (0, 0) shows on LCD (131, 63),
  // the last column's bit 7; surface (5, 1) on LCD (126, 62), column 0, bit 6.
  Picture corner(kSurfaceWidth, kSurfaceHeight);
  corner.set(0, 0, true);
  corner.set(5, 1, true);
  frames = Transfer(corner, {0, 0, 6, 8}, {132, 64, 22, 1});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, (std::vector<uint8_t>{175, 0x40, 0, 0, 0, 0, 0x80}));

  // 128 wide from x = 126: columns 120-127 as one frame at 21p + 20.
  EXPECT_EQ(Describe(Transfer(surface, {126, 16, 127, 17}, {128, 64, 21, 0})), "62:8 ");
  // Height 60: the partial last page is not sent.
  EXPECT_EQ(Transfer(surface, {0, 0, 0, 0}, {132, 60, 22, 0}).size(), 21u);
  // Cells beyond 255 wrap in the one address byte.
  EXPECT_EQ(Describe(Transfer(surface, {0, 232, 6, 240}, {320, 240, 53, 0})),
            std::to_string((29 * 53) % 256) + ":6 ");
}

// Every request, on every geometry, shows exactly the surface's pixels on the
// model LCD, within the aligned area and nowhere else.
TEST(LcdPackTest, ModelLcdShowsTheSurface) {
  const Picture surface = RandomSurface(7);
  std::mt19937 random(11);
  const LcdGeometry geometries[] = {{132, 64, 22, 0}, {132, 64, 22, 1}, {128, 64, 21, 0},
                                    {128, 64, 21, 1}, {132, 60, 22, 1}, {60, 40, 10, 0}};
  for (const LcdGeometry& lcd : geometries) {
    for (int i = 0; i < 300; ++i) {
      const int32_t x = static_cast<int32_t>(random() % 160) - 10;
      const int32_t y = static_cast<int32_t>(random() % 80) - 10;
      const UpdateRect rect{x, y, x + static_cast<int32_t>(random() % 60) - 5,
                            y + static_cast<int32_t>(random() % 40) - 5};
      SCOPED_TRACE(testing::Message() << lcd.width << "x" << lcd.height << " inv "
                                      << lcd.inverted << " rect " << rect.left << ","
                                      << rect.top << "," << rect.right << "," << rect.bottom);
      ModelLcd model(lcd.width, lcd.height);
      for (const Frame& frame : Transfer(surface, rect, lcd)) model.Apply(frame);
      const auto area = AlignRect(rect, lcd);
      for (int32_t ly = 0; ly < lcd.height; ++ly) {
        for (int32_t lx = 0; lx < lcd.width; ++lx) {
          const bool inside = area && lx >= area->px0 && lx < area->px0 + area->width &&
                              ly >= area->py0 && ly < area->py0 + area->height / 8 * 8;
          if (!inside) {
            ASSERT_EQ(model.at(lx, ly), -1) << "LCD pixel " << lx << "," << ly;
            continue;
          }
          const bool black = lcd.inverted ? surface.at(lcd.width - 1 - lx, lcd.height - 1 - ly)
                                          : surface.at(lx, ly);
          ASSERT_EQ(model.at(lx, ly), black ? 1 : 0) << "LCD pixel " << lx << "," << ly;
        }
      }
      // The requested pixels (cut at the LCD) are always among those sent,
      // unless they lie in a partial last page.
      if (area) {
        int32_t rx = std::max(x, 0), ry = std::max(y, 0);
        // "To the edge" is a width of the LCD's width from the request's x.
        const int32_t rx1 =
            std::min(rect.right > rect.left ? rect.right : x + lcd.width, lcd.width);
        const int32_t ry1 = std::min(rect.bottom > rect.top ? rect.bottom : y + lcd.height,
                                     lcd.height / 8 * 8);
        for (; ry < ry1; ++ry) {
          for (int32_t cx = rx; cx < rx1; ++cx) {
            const int32_t lx = lcd.inverted ? lcd.width - 1 - cx : cx;
            const int32_t ly = lcd.inverted ? lcd.height - 1 - ry : ry;
            if (ly >= lcd.height / 8 * 8) continue;
            ASSERT_NE(model.at(lx, ly), -1) << "requested pixel " << cx << "," << ry;
          }
        }
      }
    }
  }
}

TEST(LcdPackTest, ShortBufferSendsNothingAndStopIsHonoured) {
  const TransferArea area{0, 0, 132, 64, 0, 22, 0, 0, false};
  std::vector<Frame> frames;
  std::vector<uint8_t> bits(BitmapStride(132) * 64 - 1);
  EXPECT_EQ(PackFrames(bits, area, Collect, &frames), 0);
  EXPECT_TRUE(frames.empty());
  bits.push_back(0);
  int calls = 0;
  auto stop_after_two = [](void* context, uint8_t, std::span<const uint8_t>) {
    return ++*static_cast<int*>(context) < 2;
  };
  EXPECT_EQ(PackFrames(bits, area, stop_after_two, &calls), 2);
  EXPECT_EQ(BitmapStride(1), 2u);
  EXPECT_EQ(BitmapStride(16), 2u);
  EXPECT_EQ(BitmapStride(17), 4u);
  EXPECT_EQ(BitmapStride(132), 18u);
}

TEST(UpdateQueueTest, DropsWhileClosedFreesOnClose) {
  UpdateQueue queue;
  EXPECT_FALSE(queue.Append({0, 0, 6, 8}));
  EXPECT_EQ(queue.size(), 0u);
  queue.Open();
  bool was_empty = false;
  EXPECT_TRUE(queue.Append({0, 0, 6, 8}, &was_empty));
  EXPECT_TRUE(was_empty);
  EXPECT_TRUE(queue.Append({20, 20, 30, 30}, &was_empty));
  EXPECT_FALSE(was_empty);
  EXPECT_TRUE(queue.Append({1, 1, 2, 2}, &was_empty));  // covered
  EXPECT_FALSE(was_empty);
  EXPECT_EQ(queue.CloseAndClear(), 2u);
  EXPECT_FALSE(queue.Take().has_value());
  EXPECT_FALSE(queue.Append({0, 0, 6, 8}));
}

TEST(UpdateQueueTest, CoveredRectanglesAddNothing) {
  UpdateQueue queue;
  queue.Open();
  queue.Append({10, 10, 20, 20});
  queue.Append({12, 12, 14, 14});   // inside the first: nothing new
  queue.Append({40, 0, 50, 8});
  queue.Append({0, 0, 30, 30});     // covers the first: it goes, this one waits last
  queue.Append({100, 50, 90, 40});  // to the edges from (100, 50)
  queue.Append({110, 60, 120, 64}); // inside that
  queue.Append({-5, 0, -5, 8});     // to the edge from a negative x: size unknown, kept
  std::vector<UpdateRect> taken;
  while (auto rect = queue.Take()) taken.push_back(*rect);
  EXPECT_EQ(taken, (std::vector<UpdateRect>{
                       {40, 0, 50, 8}, {0, 0, 30, 30}, {100, 50, 90, 40}, {-5, 0, -5, 8}}));
}

// Whatever is appended, the queue stays small, and the LCD ends up showing
// the same picture as if every request had been transferred.
TEST(UpdateQueueTest, BoundedAndPictureKept) {
  const Picture surface = RandomSurface(3);
  std::mt19937 random(5);
  for (int inverted = 0; inverted < 2; ++inverted) {
    const LcdGeometry lcd{132, 64, 22, inverted};
    UpdateQueue queue;
    queue.Open();
    std::vector<UpdateRect> all;
    for (int i = 0; i < 2000; ++i) {
      const int32_t x = static_cast<int32_t>(random() % 150) - 8;
      const int32_t y = static_cast<int32_t>(random() % 70) - 4;
      const UpdateRect rect{x, y, x + static_cast<int32_t>(random() % 20) - 2,
                            y + static_cast<int32_t>(random() % 12) - 2};
      all.push_back(rect);
      ASSERT_TRUE(queue.Append(rect));
      ASSERT_LE(queue.size(), UpdateQueue::kMaxQueued);
    }
    ModelLcd every(lcd.width, lcd.height), queued(lcd.width, lcd.height);
    for (const UpdateRect& rect : all) {
      for (const Frame& f : Transfer(surface, rect, lcd)) every.Apply(f);
    }
    while (auto rect = queue.Take()) {
      for (const Frame& f : Transfer(surface, *rect, lcd)) queued.Apply(f);
    }
    for (size_t p = 0; p < every.pixels.size(); ++p) {
      // Everything the requests would show is shown, with the same pixels.
      if (every.pixels[p] != -1) ASSERT_EQ(queued.pixels[p], every.pixels[p]) << p;
    }
  }
}

// The display worker's loop with a surface that is busy for the first
// `busy` copies (the host drawing on it from another thread): the picture
// still reaches the LCD whole, with no rectangle dropped, and the other
// rectangles are not held up behind the busy one.
class BusySurfacePort : public DisplayPort {
 public:
  BusySurfacePort(const Picture& surface, int busy) : surface_(surface), busy_(busy) {}
  LcdGeometry Geometry() override { return lcd; }
  Copy CopyArea(const TransferArea& area, std::vector<uint8_t>& bits) override {
    ++copies;
    if (busy_ > 0) {
      --busy_;
      return Copy::Failed;
    }
    bits = CopyBits(surface_, area);
    return Copy::Copied;
  }
  bool SendFrame(uint8_t h1, std::span<const uint8_t> payload) override {
    frames.push_back({h1, {payload.begin(), payload.end()}});
    return frames.size() != stop_after_frames;
  }
  bool Wait(uint32_t ms) override {
    waited_ms += ms;  // a simulated clock: no time passes
    return !stop_at_wait;
  }

  LcdGeometry lcd;
  int copies = 0;
  int waited_ms = 0;
  bool stop_at_wait = false;
  size_t stop_after_frames = 0;  // the worker stops once this many went out (0: never)
  std::vector<Frame> frames;

 private:
  const Picture& surface_;
  int busy_;
};

TEST(DisplayQueueTest, ARectangleWhoseCopyFailsIsSentLater) {
  const Picture surface = RandomSurface(3);
  for (const int busy : {1, 5, 250}) {
    SCOPED_TRACE(testing::Message() << busy << " failed copies");
    BusySurfacePort port(surface, busy);
    UpdateQueue queue;
    queue.Open();
    ASSERT_TRUE(queue.Append({0, 0, 132, 64}));
    std::vector<uint8_t> bits;
    EXPECT_EQ(ServeDisplayQueue(queue, port, bits), busy);
    EXPECT_EQ(port.copies, busy + 1);
    EXPECT_EQ(port.waited_ms, busy * static_cast<int>(kCopyRetryWaitMs));
    EXPECT_EQ(queue.size(), 0u);
    ModelLcd model(132, 64);
    for (const Frame& frame : port.frames) model.Apply(frame);
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 132; ++x) {
        ASSERT_EQ(model.at(x, y), surface.at(x, y) ? 1 : 0) << "LCD pixel " << x << "," << y;
      }
    }
  }

  // Two rectangles, the first one's copy failing once: the second goes out
  // first, then the first, and both show.
  BusySurfacePort port(surface, 1);
  UpdateQueue queue;
  queue.Open();
  ASSERT_TRUE(queue.Append({0, 0, 12, 8}));
  ASSERT_TRUE(queue.Append({60, 8, 72, 16}));
  std::vector<uint8_t> bits;
  EXPECT_EQ(ServeDisplayQueue(queue, port, bits), 1);
  ASSERT_EQ(port.frames.size(), 2u);
  EXPECT_EQ(port.frames[0].payload[0], 22 + 10);  // page 1, cell 10
  EXPECT_EQ(port.frames[1].payload[0], 0);

  // Stopping while a copy fails: the worker stops waiting and the
  // rectangle stays queued until the queue is closed.
  BusySurfacePort stopped(surface, 3);
  stopped.stop_at_wait = true;
  UpdateQueue waiting;
  waiting.Open();
  ASSERT_TRUE(waiting.Append({0, 0, 132, 64}));
  EXPECT_EQ(ServeDisplayQueue(waiting, stopped, bits), 1);
  EXPECT_TRUE(stopped.frames.empty());
  EXPECT_EQ(waiting.CloseAndClear(), 1u);

  // Stopping while a rectangle goes out: neither the rest of it nor the
  // rectangles behind it are sent.
  BusySurfacePort sending(surface, 0);
  sending.stop_after_frames = 2;
  UpdateQueue behind;
  behind.Open();
  ASSERT_TRUE(behind.Append({0, 0, 132, 8}));
  ASSERT_TRUE(behind.Append({0, 56, 6, 64}));
  EXPECT_EQ(ServeDisplayQueue(behind, sending, bits), 0);
  EXPECT_EQ(sending.frames.size(), 2u);
  EXPECT_EQ(behind.size(), 1u);
}

}  // namespace
}  // namespace usbfone
