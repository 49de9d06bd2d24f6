// The disk page's own controls: the drive chooser `Driver`, the pie chart
// `Chart1`, and the measurement behind "Calcular".
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/window_win.h"
#include "configurador/disk/disk_usage.h"

namespace disk {

// The user's regional separators, from the locale.
Separators UserSeparators();

// Measures the volume whose root is letter + ":\" (free space available to
// the user and total size) and prepares what the page shows.
Usage MeasureDrive(char letter);

// A drive's volume name, or nothing: the system's answer, which may come
// late or never.
using VolumeNameQuery = std::wstring (*)(const wchar_t* root);
std::wstring SystemVolumeName(const wchar_t* root);

// Every logical drive as letter, colon and volume name (removable drives:
// letter and colon only), with the shell's icon for it. Starts on the drive
// of the current directory; holds the choice as one lower-case letter.
// The drives are listed at once by their letters; once the message loop
// runs, each one's name and icon are asked for on a worker thread and put
// in when they come (a drive that never answers keeps its letter alone).
class DriveChooser {
 public:
  DriveChooser(HWND parent, int id, const RECT& where,
               VolumeNameQuery query = SystemVolumeName);
  ~DriveChooser();
  DriveChooser(const DriveChooser&) = delete;
  DriveChooser& operator=(const DriveChooser&) = delete;
  HWND handle() const { return window_; }
  char drive() const;  // lower case; 0 when none is chosen
  // Whether every drive's worker has answered (its answer may still be on
  // its way to the list, as a posted message).
  bool answered() const;

  struct Answers;

 private:
  static LRESULT CALLBACK ChooserProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR, DWORD_PTR self);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void AskDrives();
  void PutAnswer(size_t index);

  HWND window_ = nullptr;
  std::vector<char> letters_;  // in the order of the items
  std::shared_ptr<Answers> answers_;
  bool asked_ = false;
  bool images_set_ = false;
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
class PieChart : public ui::Window {
 public:
  PieChart(HWND parent, int id, const RECT& where);
  HWND handle() const { return hwnd(); }

  const ChartContent& content() const { return content_; }
  void SetContent(ChartContent content);

  // Draws into any device context: the control's paint and WM_PRINTCLIENT.
  static void Paint(HDC dc, const RECT& area, const ChartContent& content);

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  ChartContent content_;
};

}  // namespace disk
