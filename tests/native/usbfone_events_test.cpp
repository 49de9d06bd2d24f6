// Key decoding and status handling of the handset library, as the host sees
// them: the notifications made, in order, for each sequence of events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usbfone/device_worker.h"
#include "usbfone/events.h"

namespace usbfone {
namespace {

// Arbitrary message numbers given to the handler through SetMessages, so the Recorder can name
// each notification it receives.
constexpr uint32_t kReady = 0x401, kLost = 0x402, kDown = 0x403, kUp = 0x404;

// Records what the handler asks for, as readable lines.
class Recorder : public EventOutput {
 public:
  // Each notification becomes "name param1 param2". An unknown number shows as "?", so a wrong
  // message stands out in the diff.
  void Notify(uint32_t message, uint32_t param1, uint32_t param2) override {
    const char* name = message == kReady ? "ready"
                       : message == kLost ? "lost"
                       : message == kDown ? "down"
                       : message == kUp   ? "up"
                                          : "?";
    lines.push_back(std::string(name) + " " + std::to_string(param1) + " " +
                    std::to_string(param2));
  }
  void ShowFatalBox() override { lines.push_back("fatal box"); }
  void SetChunkSize(uint32_t size) override {
    lines.push_back("chunk " + std::to_string(size));
  }
  std::vector<std::string> lines;
};

// An 8-byte matrix report: the report type in byte 2, the column bitmask in byte 3 and the row
// bitmask in byte 4.
std::vector<uint8_t> Matrix(uint8_t col, uint8_t row) {
  return {0x00, 0x00, kKeyMatrixReport, col, row, 0x00, 0x00, 0x00};
}
// A key code report keeps its type in byte 2 and the code in byte 6.
std::vector<uint8_t> KeyCode(uint8_t code) {
  return {0x00, 0x00, kKeyCodeReport, 0x00, 0x00, 0x00, code, 0x00};
}
// Prefixes the report with the 4-byte input event kind, as the handler expects from the device
// worker.
std::vector<uint8_t> InputEvent(const std::vector<uint8_t>& report) {
  std::vector<uint8_t> event(4 + report.size());
  WriteU32(event, kEventInput);
  std::copy(report.begin(), report.end(), event.begin() + 4);
  return event;
}

// recorder is declared before handler, so it is built first; the handler is constructed with a
// reference to it.
class EventHandlerTest : public testing::Test {
 protected:
  EventHandlerTest() {
    MessageNumbers messages;
    messages.deviceReady = kReady;
    messages.deviceLost = kLost;
    messages.keyDown = kDown;
    messages.keyUp = kUp;
    handler.SetMessages(messages);
  }
  void Feed(const std::vector<std::vector<uint8_t>>& reports) {
    for (const auto& report : reports) handler.Handle(InputEvent(report), 10);
  }
  Recorder recorder;
  EventHandler handler{recorder};
};

// The single-bit rows fit row*5 + column + 1, with 0-based bit positions: column 0x10 is bit 4 and
// row 0x80 is bit 7, giving 7*5 + 4 + 1 = 40. The rows with several bits set pin down which bits
// decide the code.
TEST(MatrixKeyCodeTest, WorkedExamples) {
  struct Case { uint8_t col, row; uint32_t code; };
  const Case cases[] = {
      {0x01, 0x01, 1}, {0x04, 0x01, 3}, {0x01, 0x02, 6}, {0x10, 0x80, 40},
      {0xF3, 0x25, 37}, {0xF0, 0x01, 1}, {0x06, 0x0C, 12},  // lowest bits count
      {0x80, 0x80, 43}, {0x70, 0x01, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatrixKeyCode(c.col, c.row), c.code)
        << "col " << int{c.col} << " row " << int{c.row};
  }
}

// A zero column or row releases the last matrix key, and a new press while one is held makes only
// that key the one released. A key code press notifies but is not held, while key code 0 releases
// a held matrix key. Reports of another type, or too short to carry a type, are ignored. A matrix
// or key code report too short to reach its data counts as a release.
TEST_F(EventHandlerTest, KeySequences) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> reports;
    std::vector<std::string> expected;
    uint32_t last_key;
  };
  const std::vector<Case> cases = {
      {"press then col 0", {Matrix(0x04, 0x01), Matrix(0x00, 0x02)}, {"down 3 0", "up 3 0"}, 0},
      {"press then row 0", {Matrix(0x01, 0x02), Matrix(0x01, 0x00)}, {"down 6 0", "up 6 0"}, 0},
      {"two presses, one release",
       {Matrix(0x01, 0x01), Matrix(0x10, 0x80), Matrix(0x00, 0x00)},
       {"down 1 0", "down 40 0", "up 40 0"}, 0},
      {"repeat notifies again", {Matrix(0x01, 0x01), Matrix(0x01, 0x01)}, {"down 1 0", "down 1 0"}, 1},
      {"release with nothing pressed", {Matrix(0x00, 0x00)}, {}, 0},
      {"key code press and release", {KeyCode(0x12), KeyCode(0x00)}, {"down 18 0"}, 0},
      {"key code release ends matrix key",
       {Matrix(0xF3, 0x25), KeyCode(0x12), KeyCode(0x00)},
       {"down 37 0", "down 18 0", "up 37 0"}, 0},
      {"other report type", {{0x00, 0x00, 0xA2, 0x01, 0x01, 0, 0, 0}}, {}, 0},
      {"too short for a type", {{0x00, 0x00}, {}}, {}, 0},
      {"short matrix report is a release", {Matrix(0x01, 0x01), {0x00, 0x00, 0xA3, 0x01}}, {"down 1 0", "up 1 0"}, 0},
      {"short key code report is a release", {Matrix(0x02, 0x01), {0x00, 0x00, 0xA1, 0x05, 0x00, 0x07}}, {"down 2 0", "up 2 0"}, 0},
  };
  // Each case builds its own handler, so the held key of one case cannot carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    EventHandler handler(recorder);
    MessageNumbers messages;
    messages.deviceReady = kReady;
    messages.deviceLost = kLost;
    messages.keyDown = kDown;
    messages.keyUp = kUp;
    handler.SetMessages(messages);
    for (const auto& report : c.reports) handler.Handle(InputEvent(report), 10);
    EXPECT_EQ(recorder.lines, c.expected);
    // lastKey is the key still held after the sequence, 0 when none is.
    EXPECT_EQ(handler.lastKey(), c.last_key);
  }
}

TEST_F(EventHandlerTest, StatusEvents) {
  // The second argument sets the chunk sent before "ready": 10 gives 8, 65 gives 63, and 2 and 0
  // both give 1.
  handler.Handle(StatusEvent(StatusDeviceReady), 10);
  handler.Handle(StatusEvent(StatusDeviceLost), 10);
  // The fatal status only shows the box, and the unknown code 7 produces nothing.
  handler.Handle(StatusEvent(StatusFatal), 10);
  handler.Handle(StatusEvent(7), 10);
  handler.Handle(StatusEvent(StatusDeviceReady), 65);
  // A device without room for stream bytes still gets one per report.
  handler.Handle(StatusEvent(StatusDeviceReady), 2);
  handler.Handle(StatusEvent(StatusDeviceReady), 0);
  EXPECT_EQ(recorder.lines,
            (std::vector<std::string>{"chunk 8", "ready 0 0", "lost 0 0", "fatal box",
                                      "chunk 63", "ready 0 0", "chunk 1", "ready 0 0",
                                      "chunk 1", "ready 0 0"}));
}

// None of these events is a complete status or input event of a known kind, so each is dropped
// without a notification.
TEST_F(EventHandlerTest, MalformedEventsProduceNothing) {
  const std::vector<std::vector<uint8_t>> events = {
      {}, {0x00}, {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00},  // status without code
      {0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
      {0x01, 0x00, 0x00, 0x00}, {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0xA3, 0x01, 0x01}};
  for (const auto& event : events) handler.Handle(event, 10);
  EXPECT_TRUE(recorder.lines.empty());
}

// Only bytes 2 to 4 are decoded and the 0xEE filler is ignored. Column 0x02 (bit 1) and row 0x04
// (bit 2) give 2*5 + 1 + 1 = 12.
TEST_F(EventHandlerTest, LongReportsDecodeFromTheirStart) {
  std::vector<uint8_t> report(200, 0xEE);
  report[2] = kKeyMatrixReport;
  report[3] = 0x02;
  report[4] = 0x04;
  Feed({report});
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"down 12 0"}));
}

}  // namespace
}  // namespace usbfone
