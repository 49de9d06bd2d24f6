/*
 * Builds the uhid events that create, feed and answer the kernel HID device, parses the folder's
 * text commands, and keeps KernelHandset's plug, open and report state. Each entry point (Plug,
 * OnCommand, OnKernelEvent) returns an Output with a reply, log lines and uhid events for the
 * caller to write in order. Feature reports the kernel sets are checked against the descriptor's
 * layout and passed to the firmware model, which draws the LCD; every set report and the good and
 * bad frame counts are kept for the state and reports commands.
 */
#include "handset/uhid_handset.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>

namespace handset::kernel {
namespace {

// Usage page 0xFF00, usage 1, one application collection; report id 1 with
// 8 input bytes and 9 feature bytes of 0-255 each.
constexpr uint8_t kDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x85, kReportId,   //   Report ID (1)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, static_cast<uint8_t>(kInputDataLength),    //   Report Count
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, static_cast<uint8_t>(kFeatureDataLength),  //   Report Count
    0x09, 0x01,        //   Usage (1)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
    0xC0,              // End Collection
};

constexpr uint16_t kBusUsb = 0x03;  // BUS_USB of <linux/input.h>

// The whole struct is zeroed, so unused fields and the rest of each buffer reach the kernel as
// zeros.
uhid_event Event(uint32_t type) {
  uhid_event event;
  std::memset(&event, 0, sizeof event);
  event.type = type;
  return event;
}

// Splits on spaces, tabs, CR and LF and skips empty runs: "  key 3  down" gives key, 3, down. For
// the last word find_first_of returns npos, which min clamps to the end.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t start = line.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(" \t\r\n", start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// The whole word must parse and lie in [low, high]: "12x" and "-1" fail in base 10, and in base 16
// "ff" gives 255 while "0x10" fails, since from_chars takes no prefix.
std::optional<int> Number(std::string_view word, int base, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::optional<bool> Direction(std::string_view word) {
  if (word == "down") return true;
  if (word == "up") return false;
  return std::nullopt;
}

Output Reply(std::string text) {
  Output output;
  output.reply = std::move(text);
  return output;
}

}  // namespace

std::span<const uint8_t> ReportDescriptor() { return kDescriptor; }

uhid_event CreateEvent(std::string_view name) {
  uhid_event event = Event(UHID_CREATE2);
  uhid_create2_req& create = event.u.create2;
  // At most size-1 characters are copied into the zeroed name, so a long name is cut and still
  // ends in a NUL.
  name.copy(reinterpret_cast<char*>(create.name), sizeof create.name - 1);
  std::memcpy(create.rd_data, kDescriptor, sizeof kDescriptor);
  create.rd_size = sizeof kDescriptor;
  create.bus = kBusUsb;
  create.vendor = kVendorId;
  create.product = kProductId;
  return event;
}

uhid_event DestroyEvent() { return Event(UHID_DESTROY); }

uhid_event InputEvent(std::span<const uint8_t> report) {
  uhid_event event = Event(UHID_INPUT2);
  // A longer report is cut to the event's buffer and its size says so.
  const size_t size = std::min(report.size(), sizeof event.u.input2.data);
  std::copy_n(report.begin(), size, event.u.input2.data);
  event.u.input2.size = static_cast<uint16_t>(size);
  return event;
}

uhid_event SetReportReply(uint32_t id, uint16_t error) {
  uhid_event event = Event(UHID_SET_REPORT_REPLY);
  event.u.set_report_reply.id = id;
  event.u.set_report_reply.err = error;
  return event;
}

uhid_event GetReportReply(uint32_t id, uint16_t error, std::span<const uint8_t> report) {
  uhid_event event = Event(UHID_GET_REPORT_REPLY);
  event.u.get_report_reply.id = id;
  event.u.get_report_reply.err = error;
  const size_t size = std::min(report.size(), sizeof event.u.get_report_reply.data);
  std::copy_n(report.begin(), size, event.u.get_report_reply.data);
  event.u.get_report_reply.size = static_cast<uint16_t>(size);
  return event;
}

// Returns the command or nullopt with *error set: "keycode 10 down" gives kKeyCode with code 10
// and pressed true, while "plug x" fails because plain commands take no arguments.
std::optional<Command> ParseCommand(std::string_view line, std::string* error) {
  const std::vector<std::string_view> words = Words(line);
  Command command;
  const auto fail = [&](std::string why) -> std::optional<Command> {
    *error = std::move(why);
    return std::nullopt;
  };
  if (words.empty()) return fail("comando vazio");
  const std::string_view name = words[0];
  struct Plain {
    const char* name;
    Command::Kind kind;
  };
  constexpr Plain kPlain[] = {
      {"unplug", Command::Kind::kUnplug}, {"plug", Command::Kind::kPlug},
      {"lcd", Command::Kind::kLcd},       {"state", Command::Kind::kState},
      {"reports", Command::Kind::kReports}, {"clear", Command::Kind::kClear},
  };
  for (const Plain& plain : kPlain) {
    if (name != plain.name) continue;
    if (words.size() != 1) return fail(std::string(name) + " não leva argumentos");
    command.kind = plain.kind;
    return command;
  }
  if (name == "key" || name == "keycode") {
    const bool matrix = name == "key";
    // "key" is bounded by the key matrix, "keycode" by a byte; any word count other than three
    // fails.
    const auto code = words.size() == 3
                          ? Number(words[1], 10, 1, matrix ? kMatrixRows * kMatrixColumns : 255)
                          : std::nullopt;
    const auto pressed = words.size() == 3 ? Direction(words[2]) : std::nullopt;
    if (!code || !pressed) {
      return fail(std::string(name) + (matrix ? " 1-40 down|up" : " 1-255 down|up"));
    }
    command.kind = matrix ? Command::Kind::kKey : Command::Kind::kKeyCode;
    command.code = *code;
    command.pressed = *pressed;
    return command;
  }
  if (name == "input") {
    // One to kInputDataLength words, each a hex byte.
    if (words.size() < 2 || words.size() - 1 > kInputDataLength) {
      return fail("input leva de 1 a " + std::to_string(kInputDataLength) + " bytes");
    }
    command.kind = Command::Kind::kInput;
    for (size_t i = 1; i < words.size(); ++i) {
      const auto byte = Number(words[i], 16, 0, 255);
      if (!byte) return fail("byte inválido: " + std::string(words[i]));
      command.bytes.push_back(static_cast<uint8_t>(*byte));
    }
    return command;
  }
  return fail("comando desconhecido: " + std::string(name));
}

// Refuses a second plug; otherwise the firmware starts blank and opened_ stays false until the
// kernel sends UHID_OPEN.
Output KernelHandset::Plug() {
  Output output;
  if (plugged_) {
    output.reply = "erro: já ligado";
    return output;
  }
  // Powered on: blank LCD, indicators off, no partial frame.
  firmware_.Reset();
  plugged_ = true;
  opened_ = false;
  output.events.push_back(CreateEvent("Talvane handset"));
  output.log.push_back("# ligado");
  output.reply = "ok";
  return output;
}

Output KernelHandset::OnCommand(std::string_view line) {
  std::string error;
  const std::optional<Command> command = ParseCommand(line, &error);
  if (!command) return Reply("erro: " + error);
  return Run(*command);
}

Output KernelHandset::Run(const Command& command) {
  using Kind = Command::Kind;
  switch (command.kind) {
    case Kind::kPlug:
      return Plug();
    case Kind::kUnplug: {
      if (!plugged_) return Reply("erro: já desligado");
      // The firmware is not reset here; the next Plug does it.
      plugged_ = false;
      opened_ = false;
      Output output = Reply("ok");
      output.events.push_back(DestroyEvent());
      output.log.push_back("# desligado");
      return output;
    }
    case Kind::kKey:
    case Kind::kKeyCode:
    case Kind::kInput: {
      if (!plugged_) return Reply("erro: desligado");
      std::vector<uint8_t> report;
      if (command.kind == Kind::kKey) {
        report = MatrixKeyReport(command.code, command.pressed, kInputReportLength);
      } else if (command.kind == Kind::kKeyCode) {
        report = CodeKeyReport(static_cast<uint8_t>(command.code), command.pressed,
                               kInputReportLength);
      } else {
        report.assign(kInputReportLength, 0);
        // The given bytes follow byte 0 and the rest stay zero: "input 1 2" gives kReportId, 01,
        // 02, then zeros up to kInputReportLength.
        std::copy(command.bytes.begin(), command.bytes.end(), report.begin() + 1);
      }
      // Byte 0 is the report id for all three kinds, overwriting what the builders put there.
      report[0] = kReportId;
      Output output = Reply("ok");
      output.events.push_back(InputEvent(report));
      output.log.push_back("entrada " + Hex(report));
      return output;
    }
    case Kind::kLcd:
      return Reply("ok\n" + LcdText());
    case Kind::kState:
      return Reply("ok\n" + State());
    case Kind::kReports: {
      std::string text = "ok\n";
      for (const auto& report : reports_) text += Hex(report) + "\n";
      return Reply(text);
    }
    case Kind::kClear:
      // Only the report list and counters go; the LCD and firmware state stay.
      reports_.clear();
      good_ = bad_ = 0;
      return Reply("ok");
  }
  // Reached only if the kind matches no case.
  return Reply("erro: comando sem efeito");
}

Output KernelHandset::OnSetReport(const uhid_set_report_req& request) {
  Output output;
  const size_t size = std::min<size_t>(request.size, sizeof request.data);
  const std::span<const uint8_t> report(request.data, size);
  // Every set report is kept, refused ones too, before any check.
  reports_.emplace_back(report.begin(), report.end());
  const std::string hex = Hex(report);
  // Only the feature report of the layout, whole, is taken; anything else
  // is refused as the device's control endpoint would stall it.
  std::string refusal;
  if (request.rtype != UHID_FEATURE_REPORT) {
    refusal = "relatório que não é de característica";
  } else if (request.rnum != kReportId || size == 0 || report[0] != kReportId) {
    refusal = "relatório com identificador " + std::to_string(request.rnum);
  } else if (size != kFeatureReportLength) {
    refusal = "relatório de " + std::to_string(size) + " bytes";
  }
  if (!refusal.empty()) {
    ++bad_;
    output.log.push_back("recusado (" + refusal + "): " + hex);
    // A refusal is answered with EIO and counted as bad.
    output.events.push_back(SetReportReply(request.id, EIO));
    return output;
  }
  output.log.push_back("característica " + hex);
  // The firmware counts frames itself; only this call's change is added to good_ and bad_.
  const int badBefore = firmware_.badFrames();
  const int goodBefore = firmware_.goodFrames();
  bool lcdChanged = false;
  const std::string line = firmware_.Receive(report, &lcdChanged);
  if (!line.empty()) output.log.push_back(line);
  good_ += firmware_.goodFrames() - goodBefore;
  bad_ += firmware_.badFrames() - badBefore;
  // An accepted report is answered with 0 even when the firmware counted a bad frame.
  output.events.push_back(SetReportReply(request.id, 0));
  return output;
}

Output KernelHandset::OnKernelEvent(const uhid_event& event) {
  Output output;
  switch (event.type) {
    case UHID_START:
      output.log.push_back("# iniciado pelo kernel");
      break;
    case UHID_STOP:
      output.log.push_back("# parado pelo kernel");
      break;
    case UHID_OPEN:
      opened_ = true;
      output.log.push_back("# aberto");
      break;
    case UHID_CLOSE:
      opened_ = false;
      output.log.push_back("# fechado");
      break;
    case UHID_OUTPUT: {
      // Output reports are only logged, cut to the event's buffer.
      const size_t size = std::min<size_t>(event.u.output.size, sizeof event.u.output.data);
      output.log.push_back("saída ignorada: " + Hex(std::span(event.u.output.data, size)));
      break;
    }
    case UHID_GET_REPORT: {
      const uhid_get_report_req& request = event.u.get_report;
      if (request.rtype == UHID_FEATURE_REPORT && request.rnum == kReportId) {
        // The feature report read back is the id followed by zeros, not the last one set; any
        // other request gets EIO and no data.
        std::vector<uint8_t> report(kFeatureReportLength, 0);
        report[0] = kReportId;
        output.events.push_back(GetReportReply(request.id, 0, report));
      } else {
        output.events.push_back(GetReportReply(request.id, EIO, {}));
      }
      output.log.push_back("pedido de relatório " + std::to_string(request.rnum));
      break;
    }
    case UHID_SET_REPORT:
      return OnSetReport(event.u.set_report);
    default:
      output.log.push_back("evento " + std::to_string(event.type) + " ignorado");
      break;
  }
  return output;
}

std::string KernelHandset::State() const {
  const Indicators& indicators = firmware_.indicators();
  // A value the firmware has not set yet is printed as "-".
  const auto byte = [](const std::optional<uint8_t>& value) {
    return value ? Hex(std::span(&*value, 1)) : std::string("-");
  };
  std::ostringstream text;
  // Booleans print as 1 or 0, since no boolalpha is set.
  text << "plugged " << plugged_ << "\n"
       << "opened " << opened_ << "\n"
       << "backlight " << indicators.backlight << "\n"
       << "handsfree " << indicators.handsfree << "\n"
       << "contrast " << byte(indicators.contrast) << "\n"
       << "lcdbyte " << byte(indicators.lcdByte) << "\n"
       << "slcd " << indicators.lastRaw << "\n"
       << "good " << good_ << "\n"
       << "bad " << bad_ << "\n"
       << "reports " << reports_.size() << "\n";
  return text.str();
}

std::string KernelHandset::LcdText() const {
  const Lcd& lcd = firmware_.lcd();
  // First line "WxH", then one row per y with '#' for a lit pixel and '.' for an unlit one.
  std::string text = std::to_string(lcd.width()) + "x" + std::to_string(lcd.height()) + "\n";
  for (int y = 0; y < lcd.height(); ++y) {
    for (int x = 0; x < lcd.width(); ++x) text += lcd.lit(x, y) ? '#' : '.';
    text += '\n';
  }
  return text;
}

}  // namespace handset::kernel
