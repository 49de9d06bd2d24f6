// The handset as a Linux kernel HID device (uhid), for running the real
// library through a real HID stack: the device's ids and report layout, the
// kernel's requests answered (feature reports reassembled into frames by the
// same firmware model the virtual handset window uses), and the commands that
// press keys, unplug and plug it and read back what it received. No file or
// device is touched here: the program around it (kernel_handset_main.cpp)
// moves the events and the command files.
#pragma once

#include <linux/uhid.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "handset/handset_model.h"

namespace handset::kernel {

constexpr uint16_t kVendorId = 0x0416;
constexpr uint16_t kProductId = 0x8201;
constexpr uint8_t kReportId = 0x01;
// Bytes behind the report id; Windows counts the id too, so the library
// sees input reports of 9 bytes and feature reports of 10 (chunks of 8).
constexpr size_t kInputDataLength = 8;
constexpr size_t kFeatureDataLength = 9;
constexpr size_t kInputReportLength = kInputDataLength + 1;
constexpr size_t kFeatureReportLength = kFeatureDataLength + 1;

// One vendor-page collection with report id 1: an input report and a
// feature report of the lengths above.
std::span<const uint8_t> ReportDescriptor();

// The events the device writes to /dev/uhid.
uhid_event CreateEvent(std::string_view name);
uhid_event DestroyEvent();
uhid_event InputEvent(std::span<const uint8_t> report);  // report id included
uhid_event SetReportReply(uint32_t id, uint16_t error);
uhid_event GetReportReply(uint32_t id, uint16_t error, std::span<const uint8_t> report);

// A command line of the control folder:
//   key CODE down|up      matrix key (1-40), its key-matrix report
//   keycode CODE down|up  key-code report (CODE 1-255; up sends code 0)
//   input HEX...          an input report's bytes after the report id
//   unplug | plug         UHID_DESTROY / UHID_CREATE2
//   lcd                   the LCD, one text row per pixel row ('#' lit)
//   state                 plugged, opened, indicators, frame counts
//   reports               every feature report since the last clear, in hex
//   clear                 forgets the reports and the counts (not the LCD)
struct Command {
  enum class Kind { kKey, kKeyCode, kInput, kUnplug, kPlug, kLcd, kState, kReports, kClear };
  Kind kind = Kind::kState;
  int code = 0;
  bool pressed = false;
  std::vector<uint8_t> bytes;  // kInput
};
// The command, or nothing with the reason in `error`.
std::optional<Command> ParseCommand(std::string_view line, std::string* error);

// What one kernel event or command asks of the program.
struct Output {
  std::vector<uhid_event> events;  // to write to /dev/uhid, in order
  std::vector<std::string> log;    // lines for the log
  std::string reply;               // a command's answer: "ok" or "erro: ...", then its lines
};

class KernelHandset {
 public:
  KernelHandset(int width = kDefaultLcdWidth, int height = kDefaultLcdHeight)
      : firmware_(width, height, kFeatureReportLength) {}

  // Plugs the device in (at start).
  Output Plug();
  Output OnKernelEvent(const uhid_event& event);
  Output OnCommand(std::string_view line);

  bool plugged() const { return plugged_; }
  const Handset& firmware() const { return firmware_; }
  const std::vector<std::vector<uint8_t>>& reports() const { return reports_; }

 private:
  Output Run(const Command& command);
  Output OnSetReport(const uhid_set_report_req& request);
  std::string State() const;
  std::string LcdText() const;

  Handset firmware_;
  bool plugged_ = false;
  bool opened_ = false;  // some program holds the device open
  std::vector<std::vector<uint8_t>> reports_;  // feature reports since the last clear
  int good_ = 0, bad_ = 0;                     // frames since the last clear
};

}  // namespace handset::kernel
