// The disk page's own controls: the drive chooser `Driver`, the pie chart
// `Chart1`, and the measurement behind "Calcular".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "configurador/disk/disk_usage.h"

namespace disk {

// The user's regional separators, from the locale.
Separators UserSeparators();

// Measures the volume whose root is letter + ":\" (free space available to
// the user and total size) and prepares what the page shows.
Usage MeasureDrive(char letter);

// Every logical drive as letter, colon and volume name (removable drives:
// letter and colon only), with the shell's icon for it. Starts on the drive
// of the current directory; holds the choice as one lower-case letter.
class DriveChooser {
 public:
  DriveChooser(HWND parent, int id, const RECT& where);
  DriveChooser(const DriveChooser&) = delete;
  DriveChooser& operator=(const DriveChooser&) = delete;
  HWND handle() const { return window_; }
  char drive() const;  // lower case; 0 when none is chosen

 private:
  HWND window_ = nullptr;
  std::vector<char> letters_;  // in the order of the items
};

// What the chart shows. Texts in UTF-8.
struct ChartContent {
  std::string title = "Disco Rigido";
  std::string footer;
  std::vector<Slice> slices;
  Separators separators;
};

// A pie with a title, a footer and a percentage label per slice, drawn with
// GDI: radial gradient, a slight tilt with a visible edge, no legend, axes
// or frame.
class PieChart {
 public:
  PieChart(HWND parent, int id, const RECT& where);
  PieChart(const PieChart&) = delete;
  PieChart& operator=(const PieChart&) = delete;
  HWND handle() const { return window_; }

  const ChartContent& content() const { return content_; }
  void SetContent(ChartContent content);

  // Draws into any device context: the control's paint and WM_PRINTCLIENT.
  static void Paint(HDC dc, const RECT& area, const ChartContent& content);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam);
  HWND window_ = nullptr;
  ChartContent content_;
};

}  // namespace disk
