// What the tests tell the substitute hid.dll and setupapi.dll about the
// simulated handsets, and what they read back.
#pragma once

#include <cstdint>

constexpr int kSimMarker = 0x51D0F0;

// For a host program the test starts: the one simulated device, and the file
// to which every feature report is appended as a line of hex bytes.
constexpr char kSimDeviceVariable[] = "USBFONE_SIM_DEVICE";
constexpr char kSimReportsVariable[] = "USBFONE_SIM_REPORTS";

struct SimDevice {
  char path[128];
  uint16_t vendor;
  uint16_t product;
  uint16_t input_length;
  uint16_t output_length;
  uint16_t feature_length;
  int huge_detail;  // its interface detail claims to need 4 GB
};

// One feature report as HidD_SetFeature received it.
struct SimFeatureReport {
  uint8_t bytes[256];
  uint32_t length;
  int handle_was_open;  // the handle was still open when it arrived
  int delivered;        // the device took it (HidD_SetFeature succeeded)
  char device[128];     // the path of the device it was sent to ("" when unknown)
};
