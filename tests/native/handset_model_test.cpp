// The virtual handset's firmware against the library's own transmit path:
// pictures sent by the display transfer through the transmit ring land on
// the model LCD pixel for pixel, control commands set the indicators, bad
// frames change nothing, and the keys' reports decode to their codes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "handset/handset_model.h"
#include "usbfone/commands.h"
#include "usbfone/events.h"
#include "usbfone/lcd_transfer.h"
#include "usbfone/tx_ring.h"

namespace handset {
namespace {

using Bytes = std::vector<uint8_t>;

// The library's transmit ring, its reports handed to the model handset.
class Wire {
 public:
  // feature is the report length. Each report carries feature - 2 stream bytes, the same seven out
  // of nine that the assembler test below counts.
  Wire(int width, int height, uint16_t feature)
      : handset(width, height, feature) {
    // The ring hands its reports to Deliver with this Wire as context. The tests read the LCD
    // right after sending, so they rely on delivery having happened by then.
    ring_.SetSender(Deliver, this);
    ring_.SetReportLength(feature);
    ring_.SetChunkSize(feature - 2u);
  }
  void Send(uint8_t command, uint8_t h1, const Bytes& payload) {
    // Display data frames carry the library's fixed display header bytes around h1, and every
    // other command sends zeros there.
    ring_.SendFrame(command, command == usbfone::kCmdDisplayData ? usbfone::kDisplayH0 : 0, h1,
                    command == usbfone::kCmdDisplayData ? usbfone::kDisplayH2 : 0, payload);
  }
  void Control(const Bytes& payload) { Send(usbfone::kCmdControl, 0, payload); }
  Handset handset;
  // The non-empty lines the model said, the last of them shown when a transfer produced bad
  // frames.
  std::vector<std::string> log;

 private:
  static int32_t Deliver(void* context, std::span<uint8_t> report, bool) {
    auto* wire = static_cast<Wire*>(context);
    bool changed = false;
    // changed is dropped here, since these tests look at the LCD and the indicators instead.
    const std::string line = wire->handset.Receive(report, &changed);
    if (!line.empty()) wire->log.push_back(line);
    return 1;
  }
  usbfone::TxRing ring_;
};

// The host's surface: true is drawn black.
using Surface = std::vector<std::vector<bool>>;

Surface RandomSurface(unsigned seed) {
  std::mt19937 random(seed);
  Surface surface(usbfone::kSurfaceHeight, std::vector<bool>(usbfone::kSurfaceWidth));
  for (auto& row : surface) {
    // About one pixel in three is drawn black, with the same pattern for the same seed.
    for (size_t x = 0; x < row.size(); ++x) row[x] = random() % 3 == 0;
  }
  return surface;
}

// The callback PackFrames calls for each frame, with the Wire as its context.
bool SendFrame(void* context, uint8_t h1, std::span<const uint8_t> payload) {
  static_cast<Wire*>(context)->Send(usbfone::kCmdDisplayData, h1,
                                    Bytes(payload.begin(), payload.end()));
  return true;
}

// The display transfer of one rectangle, as the library's display worker
// makes it (the copy out of the surface done here).
void Transfer(Wire& wire, const Surface& surface, const usbfone::UpdateRect& rect,
              const usbfone::LcdGeometry& lcd) {
  // AlignRect widens the rectangle to whole cells and pages. An inverted area is not handled here,
  // so it stops the test.
  const auto area = usbfone::AlignRect(rect, lcd);
  ASSERT_TRUE(area.has_value());
  ASSERT_FALSE(area->inverted);
  // Bits are packed a row at a time, most significant bit as the leftmost pixel, and each row is
  // padded to BitmapStride bytes and read from the surface at the aligned source corner.
  const size_t stride = usbfone::BitmapStride(area->width);
  Bytes bits(stride * static_cast<size_t>(area->height));
  for (int32_t row = 0; row < area->height; ++row) {
    for (int32_t col = 0; col < area->width; ++col) {
      const auto& line = surface[static_cast<size_t>(area->sourceY + row)];
      if (line[static_cast<size_t>(area->sourceX + col)]) {
        bits[static_cast<size_t>(row) * stride + static_cast<size_t>(col / 8)] |=
            static_cast<uint8_t>(0x80 >> (col % 8));
      }
    }
  }
  usbfone::PackFrames(bits, *area, SendFrame, &wire);
}

// Counts differing pixels in the first rows only, so that a partial last page can be left out.
int Mismatches(const Lcd& lcd, const Surface& surface, int rows) {
  int wrong = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < lcd.width(); ++x) {
      wrong += lcd.lit(x, y) != surface[static_cast<size_t>(y)][static_cast<size_t>(x)];
    }
  }
  return wrong;
}

TEST(HandsetModel, WholePicturesSentByTheLibraryShowPixelForPixel) {
  struct Case {
    int width, height;
    uint16_t feature;
  };
  // Feature 3 leaves one stream byte per report, the slowest case. 96 x 40 ends in a full page,
  // and 132 x 60 ends in a half one.
  for (const Case c : {Case{132, 64, 9}, Case{132, 64, 10}, Case{128, 64, 9}, Case{96, 40, 64},
                       Case{132, 60, 3}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " feature " +
                 std::to_string(c.feature));
    Wire wire(c.width, c.height, c.feature);
    const Surface surface = RandomSurface(static_cast<unsigned>(c.width + c.feature));
    const usbfone::LcdGeometry lcd{c.width, c.height, c.width / 6, 0};
    Transfer(wire, surface, {0, 0, 0, 0}, lcd);
    EXPECT_EQ(wire.handset.badFrames(), 0) << (wire.log.empty() ? "" : wire.log.back());
    // Rows of a partial last page never travel.
    EXPECT_EQ(Mismatches(wire.handset.lcd(), surface, c.height / 8 * 8), 0);
  }
}

TEST(HandsetModel, SmallUpdatesChangeOnlyTheirCells) {
  Wire wire(132, 64, 9);
  const Surface first = RandomSurface(1);
  const Surface second = RandomSurface(2);
  const usbfone::LcdGeometry lcd;
  Transfer(wire, first, {0, 0, 0, 0}, lcd);
  Transfer(wire, second, {7, 3, 8, 9}, lcd);  // widened to cell 1 (columns 6-11), pages 0-1
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 132; ++x) {
      const bool inside = x >= 6 && x < 12 && y < 16;
      const Surface& expected = inside ? second : first;
      const bool drawn = expected[static_cast<size_t>(y)][static_cast<size_t>(x)];
      ASSERT_EQ(wire.handset.lcd().lit(x, y), drawn)
          << x << "," << y;
    }
  }
}

TEST(HandsetModel, ControlCommandsSetTheIndicators) {
  Wire wire(132, 64, 9);
  // A reference, so it follows the model's indicators as later frames change them.
  const Indicators& shown = wire.handset.indicators();
  EXPECT_FALSE(shown.backlight);
  wire.Control(usbfone::BacklightPayload(1));
  wire.Control(usbfone::HandsfreePayload(1));
  EXPECT_TRUE(shown.backlight);
  EXPECT_TRUE(shown.handsfree);
  wire.Control(usbfone::ContrastPrefixPayload());
  wire.Control(usbfone::ContrastLevelPayload(100));
  EXPECT_EQ(shown.contrast, 0xC8);
  wire.Control(usbfone::BacklightPayload(0));
  wire.Control(usbfone::HandsfreePayload(0));
  EXPECT_FALSE(shown.backlight);
  EXPECT_FALSE(shown.handsfree);
  wire.Control(usbfone::SlcdCommandPayload(0x1AB));
  EXPECT_EQ(shown.lastRaw, "SLCD comando AB");
  const uint8_t data[] = {1, 2, 3};
  wire.Control(usbfone::SlcdDataPayload(3, 5, data));
  EXPECT_EQ(shown.lastRaw, "SLCD dados em 03, 5: 01 02 03");
  EXPECT_EQ(wire.handset.badFrames(), 0);
  // One good frame for each of the eight Control calls above.
  EXPECT_EQ(wire.handset.goodFrames(), 8);
  wire.handset.Reset();
  EXPECT_FALSE(shown.contrast.has_value());
}

TEST(HandsetModel, BadReportsAndFramesAreLoggedAndChangeNothing) {
  // A whole LCD lit first, so that any stray write would show.
  Handset model(132, 64, 9);
  bool changed = false;
  // Cuts the stream into 7-byte pieces, each in a 9-byte report with id 1 and zero padding, and
  // returns the last non-empty line the model said for them.
  auto send_stream = [&](Bytes stream) {
    std::string line;
    for (size_t at = 0; at < stream.size(); at += 7) {
      Bytes report(9, 0);
      report[0] = 1;
      const size_t end = std::min(stream.size(), at + 7);
      std::copy(stream.begin() + static_cast<ptrdiff_t>(at),
                stream.begin() + static_cast<ptrdiff_t>(end), report.begin() + 1);
      const std::string said = model.Receive(report, &changed);
      if (!said.empty()) line = said;
    }
    return line;
  };
  // A display frame for one address with columns of 0xFF, all lit, where the third header byte is
  // the column count plus two.
  auto display = [](uint8_t address, size_t columns) {
    Bytes payload = {address};
    payload.resize(columns + 1, 0xFF);
    return usbfone::FrameStream(0x10, 0, static_cast<uint8_t>(columns + 2), 0xF1, payload);
  };
  ASSERT_EQ(send_stream(display(0, 6)).find("recusado"), std::string::npos);
  // Address 0 lit columns 0 to 5 of page 0, and the checks below use address 1 for columns 6 to
  // 11. Each address therefore counts a six-column cell, 22 of them to a page.
  ASSERT_TRUE(model.lcd().lit(5, 7));
  struct Case {
    const char* name;
    Bytes stream;
  };
  Bytes bad_sum = display(1, 6);
  bad_sum.back() ^= 1;
  Bytes bad_count = display(1, 6);
  bad_count[3] = 9;
  bad_count.back() = static_cast<uint8_t>(bad_count.back() - 1);
  const Case cases[] = {
      {"checksum", bad_sum},
      {"page beyond the LCD", display(22 * 8, 6)},
      {"address 255", display(255, 6)},
      {"columns beyond the row's end", display(21, 12)},
      {"column count", bad_count},
      {"unknown command", usbfone::FrameStream(0x33, 0, 0, 0, Bytes{1, 2})},
      {"unknown operation", usbfone::FrameStream(0x6E, 0, 0, 0, Bytes{0, 0x44})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bad = model.badFrames();
    EXPECT_NE(send_stream(c.stream).find("recusado"), std::string::npos);
    EXPECT_EQ(model.badFrames(), bad + 1);
    // changed holds the flag from the last report of the bad stream, so a rejected frame must not
    // report an LCD change.
    EXPECT_FALSE(changed);
    // Cell 1 has not been written yet, so it lights only if a bad frame got through.
    EXPECT_FALSE(model.lcd().lit(6, 0));
  }
  // A report with another id, or too short to carry a byte.
  EXPECT_NE(model.Receive(Bytes{2, 6, 0x6E}, &changed).find("recusado"), std::string::npos);
  // Neither report carries a stream byte: one has the wrong id, and the other holds only the id.
  EXPECT_NE(model.Receive(Bytes{1}, &changed).find("recusado"), std::string::npos);
  // The framing recovers: the next good frame shows.
  EXPECT_EQ(send_stream(display(1, 6)).find("recusado"), std::string::npos);
  EXPECT_TRUE(model.lcd().lit(6, 0));
}

// For the tests that read reports through the assembler: how many stream
// bytes each report carried (the rest of it is padding) and whether a frame
// is still open.
TEST(HandsetModel, TheAssemblerTellsWhatEachReportCarriedAndWhetherAFrameIsOpen) {
  FrameAssembler assembler(9);  // 7 stream bytes a report
  const Bytes payload = {0, 0x11, 0x22, 0x33, 0x44};
  const Bytes stream = usbfone::FrameStream(0x6E, 0, 0, 0, payload);
  ASSERT_EQ(stream.size(), 11u);  // 7, then 4 and padding
  Bytes first(9, 0), second(9, 0);
  first[0] = second[0] = 1;
  std::copy(stream.begin(), stream.begin() + 7, first.begin() + 1);
  std::copy(stream.begin() + 7, stream.end(), second.begin() + 1);
  EXPECT_FALSE(assembler.partial());
  Assembled got = assembler.Add(first);
  EXPECT_EQ(got.error, "");
  EXPECT_FALSE(got.frame.has_value());
  EXPECT_EQ(got.carried, 7u);
  EXPECT_TRUE(assembler.partial());
  got = assembler.Add(second);
  EXPECT_EQ(got.error, "");
  ASSERT_TRUE(got.frame.has_value());
  EXPECT_EQ(got.frame->payload, payload);
  EXPECT_EQ(got.carried, 4u);
  EXPECT_FALSE(assembler.partial());
  // A report that starts no frame carries nothing and opens none.
  got = assembler.Add(Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_NE(got.error, "");
  EXPECT_EQ(got.carried, 0u);
  EXPECT_FALSE(assembler.partial());
}

TEST(HandsetModel, KeysReportWhatTheLibraryDecodesBackToTheirCodes) {
  // Runs every matrix position from 1 to rows x columns, checking the report length and type
  // before the code decodes back.
  for (int code = 1; code <= kMatrixRows * kMatrixColumns; ++code) {
    const Bytes down = MatrixKeyReport(code, true);
    ASSERT_EQ(down.size(), kInputReportLength);
    EXPECT_EQ(down[2], usbfone::kKeyMatrixReport);
    EXPECT_EQ(usbfone::MatrixKeyCode(down[3], down[4]), static_cast<uint32_t>(code));
    const Bytes up = MatrixKeyReport(code, false);
    // A release report clears both code bytes.
    EXPECT_TRUE(up[3] == 0 && up[4] == 0);
  }
  const Bytes code = CodeKeyReport(0x12, true);
  EXPECT_EQ(code[2], usbfone::kKeyCodeReport);
  EXPECT_EQ(code[6], 0x12);
  EXPECT_EQ(CodeKeyReport(0x12, false)[6], 0);
  EXPECT_EQ(MatrixKeyLabel(1), "1");
  // Code 17 is labelled 0, and a code with no label, such as 20, shows as T and its number. That
  // text is no label, so it maps back to 0.
  EXPECT_EQ(MatrixKeyLabel(17), "0");
  EXPECT_EQ(MatrixKeyLabel(20), "T20");
  for (const char* label : {"1", "5", "9", "*", "0", "#", "Enter", "Esc"}) {
    EXPECT_EQ(MatrixKeyLabel(MatrixKeyForLabel(label)), label);
  }
  EXPECT_EQ(MatrixKeyForLabel("T20"), 0);
}

}  // namespace
}  // namespace handset
