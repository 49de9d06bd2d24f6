// The kernel handset's device logic, fed the kernel's requests as /dev/uhid
// hands them over: the library's own transmit ring and display packing draw
// on its LCD pixel for pixel through feature reports of the device's layout,
// each request answered with its id; reports of the wrong kind, id or length
// and bad frames are refused and draw nothing; commands become input
// reports, unplugs and plugs.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "handset/uhid_handset.h"
#include "usbfone/lcd_transfer.h"
#include "usbfone/tx_ring.h"

namespace handset::kernel {
namespace {

using Bytes = std::vector<uint8_t>;

uhid_event SetReport(uint32_t id, const Bytes& report, uint8_t rnum = kReportId,
                     uint8_t rtype = UHID_FEATURE_REPORT) {
  uhid_event event{};
  event.type = UHID_SET_REPORT;
  event.u.set_report.id = id;
  event.u.set_report.rnum = rnum;
  event.u.set_report.rtype = rtype;
  event.u.set_report.size = static_cast<uint16_t>(report.size());
  std::copy(report.begin(), report.end(), event.u.set_report.data);
  return event;
}

// The library's transmit ring at the device's report length, every report
// handed to the handset as the kernel would; checks every answer.
class Wire {
 public:
  // The ring is given its sender before its sizes, and its chunk size is set two bytes shorter
  // than the feature report length.
  explicit Wire(KernelHandset& handset) : handset_(handset) {
    ring_.SetSender(Deliver, this);
    ring_.SetReportLength(kFeatureReportLength);
    ring_.SetChunkSize(kFeatureReportLength - 2);
  }
  // PackFrames calls this for each packed payload. It wraps the payload in a display-data frame
  // carrying the packer's h1, and it always returns true. Packing therefore never stops on this
  // side, and a wrong answer shows up only through the checks in Deliver.
  static bool DisplayFrame(void* context, uint8_t h1, std::span<const uint8_t> payload) {
    static_cast<Wire*>(context)->ring_.SendFrame(usbfone::kCmdDisplayData, usbfone::kDisplayH0,
                                                 h1, usbfone::kDisplayH2,
                                                 Bytes(payload.begin(), payload.end()));
    return true;
  }
  // Counts delivered reports. Each report gets the id 1000 plus this count, so the first request
  // is 1000, the next 1001, and each reply can be matched to its own request.
  uint32_t requests = 0;

 private:
  // The ring's sender, with its third argument ignored. It returns 0 only when the handset
  // produced no event. Otherwise it returns 1, after checking that there was exactly one event: a
  // SET_REPORT_REPLY with the request's id and error 0.
  static int32_t Deliver(void* context, std::span<uint8_t> report, bool) {
    auto* wire = static_cast<Wire*>(context);
    const uint32_t id = 1000 + wire->requests++;
    const Output output =
        wire->handset_.OnKernelEvent(SetReport(id, Bytes(report.begin(), report.end())));
    EXPECT_EQ(output.events.size(), 1u);
    // Stops here when there is no event, so that events[0] is never read from an empty vector.
    if (output.events.empty()) return 0;
    EXPECT_EQ(output.events[0].type, UHID_SET_REPORT_REPLY);
    EXPECT_EQ(output.events[0].u.set_report_reply.id, id);
    EXPECT_EQ(output.events[0].u.set_report_reply.err, 0);
    return 1;
  }
  KernelHandset& handset_;
  usbfone::TxRing ring_;
};

// A random 132 x 64 picture sent as the display worker sends a full screen.
std::vector<std::vector<bool>> SendPicture(Wire& wire, unsigned seed) {
  // The seed fixes the picture, so a failing pixel can be reproduced. Each pixel is lit when
  // random() % 3 == 0, which is roughly one pixel in three.
  std::mt19937 random(seed);
  const usbfone::LcdGeometry lcd;
  std::vector<std::vector<bool>> picture(64, std::vector<bool>(132));
  const auto area = usbfone::AlignRect({0, 0, 0, 0}, lcd);
  EXPECT_TRUE(area.has_value());
  // Rows are stride bytes apart and bits are packed most significant first. Pixel x sets bit 0x80
  // >> (x % 8) of byte x / 8, so x = 10 sets 0x20 in byte 1 of its row.
  const size_t stride = usbfone::BitmapStride(area->width);
  Bytes bits(stride * static_cast<size_t>(area->height));
  for (size_t y = 0; y < 64; ++y) {
    for (size_t x = 0; x < 132; ++x) {
      picture[y][x] = random() % 3 == 0;
      if (picture[y][x]) bits[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  // A full screen packs into 24 frames, so the two pictures sent in the next test add up to the 48
  // good frames it expects.
  EXPECT_EQ(usbfone::PackFrames(bits, *area, Wire::DisplayFrame, &wire), 24);
  return picture;
}

// Splits a reply at newlines. Text after the last newline still becomes a line, and an empty reply
// gives no lines.
std::vector<std::string> ReplyLines(const Output& output) {
  std::vector<std::string> lines;
  std::istringstream text(output.reply);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// rfind at position 0 is a prefix test. For the line "good 48", asking for "good" returns "48".
// "?" is returned when no line of the state reply starts with the name and a space.
std::string StateLine(KernelHandset& handset, const std::string& name) {
  for (const std::string& line : ReplyLines(handset.OnCommand("state"))) {
    if (line.rfind(name + " ", 0) == 0) return line.substr(name.size() + 1);
  }
  return "?";
}

TEST(KernelHandsetTest, PlugCreatesTheHandsetsUsbDevice) {
  KernelHandset handset;
  const Output output = handset.Plug();
  ASSERT_EQ(output.events.size(), 1u);
  const uhid_create2_req& create = output.events[0].u.create2;
  EXPECT_EQ(output.events[0].type, UHID_CREATE2);
  EXPECT_EQ(create.bus, 0x03);  // USB
  EXPECT_EQ(create.vendor, 0x0416u);
  EXPECT_EQ(create.product, 0x8201u);
  // The descriptor must match in length first, so the byte comparison below never reads past
  // rd_data's valid bytes.
  ASSERT_EQ(create.rd_size, ReportDescriptor().size());
  EXPECT_TRUE(std::equal(ReportDescriptor().begin(), ReportDescriptor().end(), create.rd_data));
  EXPECT_TRUE(handset.plugged());
  // A second Plug while plugged is refused with this reply.
  EXPECT_EQ(handset.Plug().reply, "erro: já ligado");
}

TEST(KernelHandsetTest, LibraryFeatureReportsDrawTheLcdPixelForPixel) {
  KernelHandset handset;
  handset.Plug();
  Wire wire(handset);
  // Both pictures go to the same handset. The second must fully overwrite the first, and the
  // counters add up across both: 24 frames each.
  for (unsigned seed : {1u, 2u}) {
    const auto picture = SendPicture(wire, seed);
    const Lcd& lcd = handset.firmware().lcd();
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 132; ++x) {
        ASSERT_EQ(lcd.lit(x, y), picture[static_cast<size_t>(y)][static_cast<size_t>(x)])
            << x << "," << y << " seed " << seed;
      }
    }
  }
  EXPECT_EQ(StateLine(handset, "good"), "48");
  EXPECT_EQ(StateLine(handset, "bad"), "0");
  // Every delivered feature report is counted once, so the reports counter equals the wire's
  // request count.
  EXPECT_EQ(StateLine(handset, "reports"), std::to_string(wire.requests));
  // The lcd command shows the same picture as text.
  const std::vector<std::string> lines = ReplyLines(handset.OnCommand("lcd"));
  // The reply is "ok", then the size line, then one line per row: 2 + 64 = 66 lines.
  ASSERT_EQ(lines.size(), 66u);
  EXPECT_EQ(lines[0], "ok");
  EXPECT_EQ(lines[1], "132x64");
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 132; ++x) {
      // '#' marks a lit pixel and any other character an unlit one, so the text must agree with
      // the LCD at every position.
      ASSERT_EQ(lines[static_cast<size_t>(y) + 2][static_cast<size_t>(x)] == '#',
                handset.firmware().lcd().lit(x, y));
    }
  }
  // Handsfree on, as the library frames it, answered and shown.
  handset.OnCommand("clear");
  const Bytes handsfree = {0x01, 0x06, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x91, 0x00};
  EXPECT_EQ(handset.OnKernelEvent(SetReport(7, handsfree)).events[0].u.set_report_reply.err, 0);
  EXPECT_EQ(StateLine(handset, "handsfree"), "1");
  // Each logged report is listed as uppercase two-digit hex bytes separated by single spaces.
  EXPECT_EQ(ReplyLines(handset.OnCommand("reports")),
            (std::vector<std::string>{"ok", "01 06 6E 00 00 00 00 01 91 00"}));
}

TEST(KernelHandsetTest, ReportsOutsideTheLayoutAndBadFramesAreRefused) {
  const Bytes good = {0x01, 0x06, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x91, 0x00};
  // One byte short of the ten-byte feature report.
  Bytes short_report = good;
  short_report.pop_back();
  Bytes other_id = good;
  // The report's first byte changes. The case below also passes rnum 2 to the handset.
  other_id[0] = 0x02;
  // A display frame for page 8 of a 64-row LCD: address 176, six columns.
  const Bytes beyond = {0x01, 0x0B, 0x10, 0x00, 0x08, 0xF1, 0xB0, 0xFF, 0xFF, 0xFF};
  // Together with the frame above, this forms one display frame whose page lies past the 64-row
  // LCD. Both reports pass the kind, id and length checks, so each is answered with error 0, yet
  // the frame counts as bad and draws nothing.
  const Bytes beyond_end = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x4D, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    std::vector<Bytes> reports;
    uint8_t rnum, rtype;
    uint16_t error;
  };
  const Case cases[] = {
      {"nine bytes", {short_report}, kReportId, UHID_FEATURE_REPORT, EIO},
      {"report id 2", {other_id}, 2, UHID_FEATURE_REPORT, EIO},
      {"an output report", {good}, kReportId, UHID_OUTPUT_REPORT, EIO},
      {"a page beyond the LCD", {beyond, beyond_end}, kReportId, UHID_FEATURE_REPORT, 0},
  };
  // A fresh handset for each case, so the counters and the LCD start from zero and blank.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KernelHandset handset;
    handset.Plug();
    for (const Bytes& report : c.reports) {
      const Output output = handset.OnKernelEvent(SetReport(3, report, c.rnum, c.rtype));
      ASSERT_EQ(output.events.size(), 1u);
      EXPECT_EQ(output.events[0].u.set_report_reply.id, 3u);
      EXPECT_EQ(output.events[0].u.set_report_reply.err, c.error);
    }
    // Each case counts exactly one bad item: a refused report, or the single out-of-range frame
    // built from two reports.
    EXPECT_EQ(StateLine(handset, "bad"), "1");
    EXPECT_EQ(StateLine(handset, "good"), "0");
    EXPECT_EQ(StateLine(handset, "handsfree"), "0");
    const Lcd& lcd = handset.firmware().lcd();
    for (int y = 0; y < lcd.height(); ++y) {
      for (int x = 0; x < lcd.width(); ++x) ASSERT_FALSE(lcd.lit(x, y));
    }
  }
}

// A feature read with the device's report id is answered with a full-length report that begins
// with that id. Changing only the kind to an input report turns the same request, still id 42,
// into an EIO reply.
TEST(KernelHandsetTest, FeatureReadsAreAnsweredWithTheRequestsId) {
  KernelHandset handset;
  handset.Plug();
  uhid_event request{};
  request.type = UHID_GET_REPORT;
  request.u.get_report.id = 42;
  request.u.get_report.rnum = kReportId;
  request.u.get_report.rtype = UHID_FEATURE_REPORT;
  Output output = handset.OnKernelEvent(request);
  ASSERT_EQ(output.events.size(), 1u);
  EXPECT_EQ(output.events[0].type, UHID_GET_REPORT_REPLY);
  EXPECT_EQ(output.events[0].u.get_report_reply.id, 42u);
  EXPECT_EQ(output.events[0].u.get_report_reply.err, 0);
  EXPECT_EQ(output.events[0].u.get_report_reply.size, kFeatureReportLength);
  EXPECT_EQ(output.events[0].u.get_report_reply.data[0], kReportId);
  request.u.get_report.rtype = UHID_INPUT_REPORT;
  output = handset.OnKernelEvent(request);
  EXPECT_EQ(output.events[0].u.get_report_reply.err, EIO);
}

// The cases run in order on one handset, so later ones depend on earlier ones. After "unplug",
// "key 1 down" fails and a second unplug is refused, and the final "plug" recreates the device.
// Every input report is nine bytes: 0x01 and then eight payload bytes. " input 00 A3 f3 25 " shows
// that surrounding spaces are ignored, hex case does not matter, and the given bytes are
// zero-padded to eight.
TEST(KernelHandsetTest, CommandsBecomeInputReportsUnplugsAndPlugs) {
  struct Case {
    const char* line;
    std::string reply;
    Bytes input;  // the input report sent, if any
    bool destroy = false, create = false;
  };
  const Case cases[] = {
      {"key 6 down", "ok", {0x01, 0x00, 0xA3, 0x01, 0x02, 0, 0, 0, 0}},
      {"key 40 up", "ok", {0x01, 0x00, 0xA3, 0x00, 0x00, 0, 0, 0, 0}},
      {"keycode 18 down", "ok", {0x01, 0x00, 0xA1, 0x00, 0x00, 0x00, 0x12, 0, 0}},
      {"keycode 18 up", "ok", {0x01, 0x00, 0xA1, 0x00, 0x00, 0x00, 0x00, 0, 0}},
      {" input 00 A3 f3 25 ", "ok", {0x01, 0x00, 0xA3, 0xF3, 0x25, 0, 0, 0, 0}},
      {"key 41 down", "erro: key 1-40 down|up", {}},
      {"key 1 sideways", "erro: key 1-40 down|up", {}},
      {"keycode 0 down", "erro: keycode 1-255 down|up", {}},
      {"input", "erro: input leva de 1 a 8 bytes", {}},
      {"input 1 2 3 4 5 6 7 8 9", "erro: input leva de 1 a 8 bytes", {}},
      {"input 1G", "erro: byte inválido: 1G", {}},
      {"lcd now", "erro: lcd não leva argumentos", {}},
      {"", "erro: comando vazio", {}},
      {"press 1", "erro: comando desconhecido: press", {}},
      {"plug", "erro: já ligado", {}},
      {"unplug", "ok", {}, true},
      {"key 1 down", "erro: desligado", {}},
      {"unplug", "erro: já desligado", {}},
      {"plug", "ok", {}, false, true},
  };
  KernelHandset handset;
  handset.Plug();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Output output = handset.OnCommand(c.line);
    EXPECT_EQ(output.reply, c.reply);
    Bytes input;
    bool destroy = false, create = false;
    // If a command sent several input events, the last one is the one compared. destroy and create
    // only record whether such an event appeared at all.
    for (const uhid_event& event : output.events) {
      if (event.type == UHID_INPUT2) {
        input.assign(event.u.input2.data, event.u.input2.data + event.u.input2.size);
      }
      destroy |= event.type == UHID_DESTROY;
      create |= event.type == UHID_CREATE2;
    }
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(destroy, c.destroy);
    EXPECT_EQ(create, c.create);
  }
}

TEST(KernelHandsetTest, PluggingInAgainPowersOnWithABlankLcdAndIndicatorsOff) {
  KernelHandset handset;
  handset.Plug();
  Wire wire(handset);
  SendPicture(wire, 3);
  const Bytes backlight = {0x01, 0x06, 0x6E, 0x00, 0x00, 0x00, 0x00, 0x04, 0x8E, 0x00};
  // The reply is not checked here. Only the backlight state line that results is checked.
  handset.OnKernelEvent(SetReport(1, backlight));
  EXPECT_EQ(StateLine(handset, "backlight"), "1");
  handset.OnCommand("unplug");
  EXPECT_EQ(StateLine(handset, "plugged"), "0");
  // Plugging in again must reset the device state, clearing the backlight and the picture sent
  // above.
  handset.OnCommand("plug");
  EXPECT_EQ(StateLine(handset, "plugged"), "1");
  EXPECT_EQ(StateLine(handset, "backlight"), "0");
  const Lcd& lcd = handset.firmware().lcd();
  for (int y = 0; y < lcd.height(); ++y) {
    for (int x = 0; x < lcd.width(); ++x) ASSERT_FALSE(lcd.lit(x, y));
  }
}

}  // namespace
}  // namespace handset::kernel
