#include "configurador/disk/disk_page_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "common/text_win.h"
#include "win/gdi.h"
#include "win/unique_handle.h"

namespace disk {

namespace {

constexpr wchar_t kChartClass[] = L"TalvanePieChart";
constexpr double kPi = 3.14159265358979323846;

using ui::Wide;

std::string LocaleText(LCTYPE type, const char* fallback) {
  wchar_t text[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, text, 8) <= 1) return fallback;
  return ui::Utf8(text);
}

COLORREF FromRgb(uint32_t rgb, double towards_white, double shade = 1.0) {
  auto channel = [&](uint32_t value) {
    const double lit = value + (255.0 - value) * towards_white;
    return static_cast<BYTE>(std::clamp(lit * shade, 0.0, 255.0));
  };
  return RGB(channel((rgb >> 16) & 0xFF), channel((rgb >> 8) & 0xFF), channel(rgb & 0xFF));
}

using GdiObject = win::GdiObject;
using Selected = win::SelectGuard;

struct Ellipse {
  double cx, cy, a, b;
  POINT At(double degrees, double scale = 1.0) const {
    const double t = degrees * kPi / 180.0;
    return POINT{static_cast<LONG>(std::lround(cx + a * scale * std::cos(t))),
                 static_cast<LONG>(std::lround(cy - b * scale * std::sin(t)))};
  }
};

// One slice of the ellipse scaled by `scale` around its centre, in one
// solid colour without outline.
void FillSlice(HDC dc, const Ellipse& e, double scale, const SliceArc& arc, COLORREF colour) {
  GdiObject brush(CreateSolidBrush(colour));
  Selected use_brush(dc, brush.get());
  Selected no_pen(dc, GetStockObject(NULL_PEN));
  const int left = static_cast<int>(std::lround(e.cx - e.a * scale));
  const int top = static_cast<int>(std::lround(e.cy - e.b * scale));
  // NULL_PEN shrinks the filled shape by one pixel; make up for it.
  const int right = static_cast<int>(std::lround(e.cx + e.a * scale)) + 1;
  const int bottom = static_cast<int>(std::lround(e.cy + e.b * scale)) + 1;
  if (std::fabs(arc.sweep) >= 359.999) {
    ::Ellipse(dc, left, top, right, bottom);
    return;
  }
  // GDI draws counter-clockwise: from the slice's end back to its start.
  const POINT from = e.At(arc.start + arc.sweep);
  const POINT to = e.At(arc.start);
  Pie(dc, left, top, right, bottom, from.x, from.y, to.x, to.y);
}

void DrawCentred(HDC dc, const std::wstring& text, RECT box, UINT format) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            format | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

Separators UserSeparators() {
  return Separators{LocaleText(LOCALE_STHOUSAND, "."), LocaleText(LOCALE_SDECIMAL, ",")};
}

Usage MeasureDrive(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  int64_t free_bytes = -1;
  int64_t total_bytes = -1;
  if (GetDiskFreeSpaceExW(root, &available, &total, nullptr)) {
    free_bytes = static_cast<int64_t>(available.QuadPart);
    total_bytes = static_cast<int64_t>(total.QuadPart);
  }
  return ComputeUsage(free_bytes, total_bytes, letter, UserSeparators());
}

// What the drives' workers found out: each drive's volume name and icon, and
// the system's image list the icons are in. The chooser and every worker
// hold it, so a worker still waiting when the chooser has gone writes into
// memory that lives.
struct DriveChooser::Answers {
  struct Drive {
    wchar_t root[4] = {};
    bool answered = false;
    std::wstring name;
    int icon = -1;
  };
  std::mutex lock;
  std::vector<Drive> drives;
  HIMAGELIST images = nullptr;
  VolumeNameQuery query = nullptr;
};

namespace {

// Posted to the chooser by itself, to start the drives' workers.
constexpr UINT kAskDrives = WM_APP + 0x30;
// Posted to the chooser by a drive's worker once it has its answers;
// wparam: the drive's index.
constexpr UINT kDriveAnswered = WM_APP + 0x31;
constexpr UINT_PTR kChooserSubclass = 0x44524956;  // "DRIV"

struct DriveJob {
  std::shared_ptr<DriveChooser::Answers> answers;
  size_t index;
  HWND chooser;
};

// A drive's worker: asks for its name and icon, puts them in the answers
// and tells the chooser.
DWORD AnswerDrive(std::unique_ptr<DriveJob> job) {
  DriveChooser::Answers& answers = *job->answers;
  wchar_t root[4];
  {
    const std::lock_guard<std::mutex> hold(answers.lock);
    std::copy_n(answers.drives[job->index].root, 4, root);
  }
  // The shell wants COM on the threads that ask it for icons.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Removable drives are not asked for their name: that would wait for,
  // or complain about, a missing medium.
  std::wstring name;
  if (GetDriveTypeW(root) != DRIVE_REMOVABLE) name = answers.query(root);
  SHFILEINFOW icon{};
  const auto images = reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(root, 0, &icon, sizeof icon, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  if (SUCCEEDED(com)) CoUninitialize();
  {
    const std::lock_guard<std::mutex> hold(answers.lock);
    DriveChooser::Answers::Drive& drive = answers.drives[job->index];
    drive.name = std::move(name);
    drive.icon = images ? icon.iIcon : -1;
    drive.answered = true;
    if (images && !answers.images) answers.images = images;
  }
  PostMessageW(job->chooser, kDriveAnswered, job->index, 0);
  return 0;
}

DWORD WINAPI AskDrive(void* param) {
  return ui::GuardThread(
      [param] { return AnswerDrive(std::unique_ptr<DriveJob>(static_cast<DriveJob*>(param))); });
}

}  // namespace

DriveChooser::DriveChooser(HWND parent, int id, const RECT& where, VolumeNameQuery query)
    : answers_(std::make_shared<Answers>()) {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES};
  InitCommonControlsEx(&classes);
  window_ = CreateWindowExW(0, L"ComboBoxEx32", L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                            where.left, where.top, where.right - where.left, 240, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleW(nullptr), nullptr);
  SetWindowSubclass(window_, ChooserProc, kChooserSubclass, reinterpret_cast<DWORD_PTR>(this));

  // Every drive is listed at once by its letter; its name and icon are
  // asked for on a worker of its own, since a drive may take long to answer
  // (a disconnected network drive waits for the network) or never answer,
  // and are put in when they come.
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  const wchar_t current_letter = static_cast<wchar_t>(towlower(current[0]));
  const DWORD drives = GetLogicalDrives();
  answers_->query = query;
  int selected = 0;
  for (int bit = 0; bit < 26; ++bit) {
    if (!(drives & (1u << bit))) continue;
    const wchar_t letter = static_cast<wchar_t>(L'a' + bit);
    std::wstring text = {letter, L':'};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = -1;
    item.pszText = text.data();
    SendMessageW(window_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (letter == current_letter) selected = static_cast<int>(letters_.size());
    letters_.push_back(static_cast<char>('a' + bit));
    Answers::Drive drive;
    drive.root[0] = static_cast<wchar_t>(L'A' + bit);
    drive.root[1] = L':';
    drive.root[2] = L'\\';
    answers_->drives.push_back(std::move(drive));
  }
  SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  // The workers start when the message loop first runs, which in the
  // settings program is once its window shows: the shell's set-up on other
  // threads would otherwise slow the building of the window.
  PostMessageW(window_, kAskDrives, 0, 0);
}

void DriveChooser::AskDrives() {
  if (asked_) return;
  asked_ = true;
  for (size_t i = 0; i < answers_->drives.size(); ++i) {
    auto job = std::make_unique<DriveJob>(DriveJob{answers_, i, window_});
    win::UniqueHandle worker(CreateThread(nullptr, 0, AskDrive, job.get(), 0, nullptr));
    if (worker) job.release();  // the worker's now; without one the letter stays alone
  }
}

DriveChooser::~DriveChooser() {
  if (window_) RemoveWindowSubclass(window_, ChooserProc, kChooserSubclass);
}

bool DriveChooser::answered() const {
  const std::lock_guard<std::mutex> hold(answers_->lock);
  for (const Answers::Drive& drive : answers_->drives) {
    if (!drive.answered) return false;
  }
  return true;
}

void DriveChooser::PutAnswer(size_t index) {
  Answers::Drive drive;
  HIMAGELIST images = nullptr;
  {
    const std::lock_guard<std::mutex> hold(answers_->lock);
    if (index >= answers_->drives.size()) return;
    drive = answers_->drives[index];
    images = answers_->images;
  }
  if (images && !images_set_) {
    SendMessageW(window_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    images_set_ = true;
  }
  std::wstring text = {static_cast<wchar_t>(letters_[index]), L':'};
  if (!drive.name.empty()) text += L' ' + drive.name;
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT;
  item.iItem = static_cast<INT_PTR>(index);
  item.pszText = text.data();
  if (drive.icon >= 0) {
    item.mask |= CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iImage = item.iSelectedImage = drive.icon;
  }
  SendMessageW(window_, CBEM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  InvalidateRect(window_, nullptr, FALSE);  // the chosen drive's text, if it was this one
}

LRESULT CALLBACK DriveChooser::ChooserProc(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam, UINT_PTR, DWORD_PTR self) {
  return ui::Guard(window, [&] {
    return reinterpret_cast<DriveChooser*>(self)->Handle(message, wparam, lparam);
  });
}

LRESULT DriveChooser::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kAskDrives) {
    AskDrives();
    return 0;
  }
  if (message == kDriveAnswered) {
    PutAnswer(static_cast<size_t>(wparam));
    return 0;
  }
  return DefSubclassProc(window_, message, wparam, lparam);
}

char DriveChooser::drive() const {
  const LRESULT index = SendMessageW(window_, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= letters_.size()) return 0;
  return letters_[static_cast<size_t>(index)];
}

PieChart::PieChart(HWND parent, int id, const RECT& where) {
  RegisterClassOnce(kChartClass, nullptr);
  Create(kChartClass, L"", WS_CHILD | WS_VISIBLE, 0, where.left, where.top,
         where.right - where.left, where.bottom - where.top, parent, id);
}

void PieChart::SetContent(ChartContent content) {
  content_ = std::move(content);
  InvalidateRect(hwnd(), nullptr, TRUE);
}

LRESULT PieChart::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // Paint covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd(), &paint);
      RECT area;
      GetClientRect(hwnd(), &area);
      Paint(dc, area, content_);
      EndPaint(hwnd(), &paint);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT area;
      GetClientRect(hwnd(), &area);
      Paint(reinterpret_cast<HDC>(wparam), area, content_);
      return 0;
    }
    default:
      return Window::Handle(message, wparam, lparam);
  }
}

void PieChart::Paint(HDC dc, const RECT& area, const ChartContent& content) {
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  const int width = area.right - area.left;

  GdiObject title_font(CreateFontW(-15, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                   CLEARTYPE_QUALITY, 0, L"Tahoma"));
  GdiObject text_font(CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                                  CLEARTYPE_QUALITY, 0, L"Tahoma"));
  const int line = 18;
  {
    Selected font(dc, title_font.get());
    DrawCentred(dc, Wide(content.title),
                RECT{area.left, area.top + 2, area.right, area.top + 2 + line},
                DT_CENTER | DT_VCENTER);
  }
  Selected font(dc, text_font.get());
  if (!content.footer.empty()) {
    DrawCentred(dc, Wide(content.footer),
                RECT{area.left, area.bottom - line - 2, area.right, area.bottom - 2},
                DT_CENTER | DT_VCENTER);
  }
  if (content.slices.empty()) return;

  // Room for the labels left and right, the title above, the footer below.
  const double label_room = 46;
  const double top = area.top + line + 14;
  const double bottom = area.bottom - line - 14;
  double a = std::max(10.0, (width - 2 * label_room) / 2);
  double b = a * 0.55;  // the tilt: seen from above at an angle
  double depth = b * 0.16;
  const double fit = (bottom - top) / (2 * b + depth);
  if (fit < 1) {
    a *= fit;
    b *= fit;
    depth *= fit;
  }
  const Ellipse face{area.left + width / 2.0, top + (bottom - top - depth) / 2.0, a, b};
  const std::vector<SliceArc> arcs = PieArcs(content.slices);

  // The edge: the pie repeated downwards in darker colours; the face hides
  // all of it but the front.
  for (int d = static_cast<int>(depth); d >= 1; --d) {
    const Ellipse layer{face.cx, face.cy + d, face.a, face.b};
    for (size_t i = 0; i < arcs.size(); ++i) {
      if (arcs[i].sweep == 0) continue;
      FillSlice(dc, layer, 1.0, arcs[i], FromRgb(content.slices[i].rgb, 0.0, 0.62));
    }
  }
  // The face, as rings from the rim inwards, lighter towards the centre.
  constexpr int kRings = 14;
  for (int ring = 0; ring < kRings; ++ring) {
    const double scale = 1.0 - static_cast<double>(ring) / kRings;
    const double light = 0.5 * ring / kRings;
    for (size_t i = 0; i < arcs.size(); ++i) {
      if (arcs[i].sweep == 0) continue;
      FillSlice(dc, face, scale, arcs[i], FromRgb(content.slices[i].rgb, light));
    }
  }

  // Labels: the share, with an arrow from the text to the slice's rim.
  double whole = 0;
  for (const Slice& slice : content.slices) whole += slice.value > 0 ? slice.value : 0;
  GdiObject pen(CreatePen(PS_SOLID, 1, RGB(0, 0, 0)));
  Selected use_pen(dc, pen.get());
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (arcs[i].sweep == 0) continue;
    const POINT rim = face.At(arcs[i].middle, 0.92);
    const POINT elbow = face.At(arcs[i].middle, 1.22);
    const bool right = elbow.x >= face.cx;
    const POINT end{elbow.x + (right ? 10 : -10), elbow.y};
    MoveToEx(dc, end.x, end.y, nullptr);
    LineTo(dc, elbow.x, elbow.y);
    LineTo(dc, rim.x, rim.y);
    // The arrowhead at the rim, along the last segment.
    const double angle = std::atan2(rim.y - elbow.y, rim.x - elbow.x);
    for (double side : {-0.45, 0.45}) {
      MoveToEx(dc, rim.x, rim.y, nullptr);
      LineTo(dc, static_cast<int>(std::lround(rim.x - 7 * std::cos(angle + side))),
             static_cast<int>(std::lround(rim.y - 7 * std::sin(angle + side))));
    }
    const std::wstring text =
        Wide(PercentLabel(content.slices[i].value, whole, content.separators));
    RECT box = right ? RECT{end.x + 3, end.y - 9, area.right, end.y + 9}
                     : RECT{area.left, end.y - 9, end.x - 3, end.y + 9};
    DrawCentred(dc, text, box, (right ? DT_LEFT : DT_RIGHT) | DT_VCENTER);
  }
}

}  // namespace disk
