/*
 * Paints the settings window's device artwork into a top-down 24-bit DIB section, turns that
 * bitmap into a window region, and draws the small icon pictures. DrawDevice fills the picture
 * with white and then layers rounded shapes over it. RegionOf reads the finished bits directly and
 * keeps every pixel that is not pure white. DrawPicture draws one icon into a caller's DC over an
 * existing background. The anonymous helpers each create their own pen or brush for a single call,
 * so no GDI state carries from one call to the next.
 */
#include "configurador/skin.h"

#include <cmath>
#include <vector>

namespace skin {

namespace {

// RegionOf treats exactly this colour as transparent, so device art drawn in pure white becomes a
// hole in the window.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(40, 200, 70);

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
  win::GdiObject brush(CreateSolidBrush(colour));
  FillRect(dc, &rect, brush.brush());
}

// A vertical gradient inside a rounded rectangle.
void GradientRound(HDC dc, const RECT& r, int radius, COLORREF top, COLORREF bottom) {
  // CreateRoundRectRgn leaves out the right and bottom edges, so the +1 makes the clip cover r
  // through its right and bottom pixels. SelectClipRgn keeps its own copy, which lets the region
  // be freed when this function returns.
  win::GdiObject region(CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, radius, radius));
  SelectClipRgn(dc, static_cast<HRGN>(region.get()));
  const int height = r.bottom - r.top;
  for (int y = 0; y < height; ++y) {
    // This is per-channel linear interpolation with integer division: the first row gets top and
    // the last row gets bottom. For example, with height 33, y 16, top 214 and bottom 150, the
    // result is 214 + (-64)*16/32 = 182. The height > 1 guard avoids a division by zero on a
    // one-row rectangle.
    const auto mix = [&](int a, int b) { return a + (b - a) * y / (height > 1 ? height - 1 : 1); };
    const RECT line{r.left, r.top + y, r.right, r.top + y + 1};
    Fill(dc, line, RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
                       mix(GetBValue(top), GetBValue(bottom))));
  }
  // Removes the clip so later drawing on this DC is not confined to the rounded shape.
  SelectClipRgn(dc, nullptr);
}

void RoundOutline(HDC dc, const RECT& r, int radius, COLORREF colour, int width) {
  win::GdiObject pen(CreatePen(PS_SOLID, width, colour));
  win::SelectGuard select_pen(dc, pen.get());
  // The null brush leaves the inside untouched, so only the outline is stroked.
  win::SelectGuard select_brush(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, r.left, r.top, r.right, r.bottom, radius, radius);
}

void SolidRound(HDC dc, const RECT& r, int radius, COLORREF colour) {
  win::GdiObject brush(CreateSolidBrush(colour));
  // With the null pen, only the fill is drawn. GDI then fills one pixel short on the right and
  // bottom, which the +1 below makes up.
  win::SelectGuard select_pen(dc, GetStockObject(NULL_PEN));
  win::SelectGuard select_brush(dc, brush.get());
  RoundRect(dc, r.left, r.top, r.right + 1, r.bottom + 1, radius, radius);
}

void Ellipse(HDC dc, int left, int top, int right, int bottom, COLORREF fill, COLORREF line) {
  win::GdiObject brush(CreateSolidBrush(fill));
  win::GdiObject pen(CreatePen(PS_SOLID, 1, line));
  win::SelectGuard select_pen(dc, pen.get());
  win::SelectGuard select_brush(dc, brush.get());
  ::Ellipse(dc, left, top, right, bottom);
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF colour, int width) {
  LOGBRUSH brush{BS_SOLID, colour, 0};
  // A geometric pen with round end caps makes wide segments join smoothly; the power ring relies
  // on this because it is built from short strokes.
  win::GdiObject pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND, width, &brush, 0, nullptr));
  win::SelectGuard select_pen(dc, pen.get());
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

void Polygon(HDC dc, const POINT* points, int count, COLORREF colour) {
  win::GdiObject brush(CreateSolidBrush(colour));
  win::SelectGuard select_pen(dc, GetStockObject(NULL_PEN));
  win::SelectGuard select_brush(dc, brush.get());
  ::Polygon(dc, points, count);
}

}  // namespace

win::GdiObject DrawDevice() {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  // The negative height makes the DIB top-down, so memory row y is picture row y, which is the
  // order RegionOf's scan assumes.
  info.bmiHeader.biHeight = -kHeight;
  info.bmiHeader.biPlanes = 1;
  // At 3 bytes per pixel, each row is 450*3 = 1350 bytes, padded to 1352 so it ends on a 4-byte
  // boundary. RegionOf steps by bmWidthBytes for this reason.
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  win::GdiObject picture(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // The memory DC is made compatible with the screen DC, which is released straight after because
  // only the memory DC draws from here on.
  win::MemoryDc dc(screen);
  ReleaseDC(nullptr, screen);
  win::SelectGuard select(dc.get(), picture.get());
  HDC d = dc.get();

  const RECT all{0, 0, kWidth, kHeight};
  // Starts all-white so that everything outside the case ends up outside the window region.
  Fill(d, all, kWhite);
  // Body: a shadow, then the grey case with a lighter rim.
  SolidRound(d, RECT{6, 6, 448, 698}, 70, RGB(120, 120, 124));
  GradientRound(d, RECT{2, 2, 444, 694}, 70, RGB(214, 216, 220), RGB(150, 152, 158));
  // The outline reaches one pixel further right and down than the gradient rectangle. RoundRect
  // with a pen stops short of right and bottom, so both shapes end on the same pixels.
  RoundOutline(d, RECT{2, 2, 445, 695}, 70, RGB(96, 98, 104), 2);
  GradientRound(d, RECT{10, 8, 436, 40}, 30, RGB(232, 234, 238), RGB(200, 202, 206));
  // Screen: black, with a thin bezel.
  SolidRound(d, RECT{22, 26, 402, 596}, 24, RGB(60, 62, 66));
  SolidRound(d, RECT{26, 30, 398, 592}, 20, RGB(0, 0, 0));
  // Slot at the top, beside the version bar.
  SolidRound(d, RECT{262, 12, 338, 20}, 8, RGB(70, 72, 78));
  SolidRound(d, RECT{264, 14, 336, 18}, 4, RGB(30, 30, 34));
  // Right-hand side: a grip of grooves along the case.
  for (int y = 140; y < 520; y += 14) {
    SolidRound(d, RECT{414, y, 432, y + 5}, 4, RGB(128, 130, 136));
  }
  // Key pad at the bottom, with the save and cross keys sitting on it.
  SolidRound(d, RECT{112, 602, 290, 642}, 30, RGB(110, 112, 118));
  GradientRound(d, RECT{114, 604, 288, 640}, 28, RGB(190, 192, 198), RGB(140, 142, 148));
  SolidRound(d, RECT{140, 604, 174, 638}, 34, RGB(225, 227, 230));
  SolidRound(d, RECT{226, 604, 260, 638}, 34, RGB(225, 227, 230));
  // Speaker grille.
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 9; ++col) {
      // Odd rows shift 4 pixels to stagger the holes. The row starts run 163, 172, … 235, so the
      // widest row ends at 244.
      const int x = 163 + col * 9 + (row % 2) * 4;
      const int y = 656 + row * 8;
      Ellipse(d, x, y, x + 5, y + 5, RGB(70, 72, 78), RGB(70, 72, 78));
    }
  }
  // Flushes batched GDI drawing into the DIB bits; RegionOf reads those bits directly through
  // memory, not through GDI.
  GdiFlush();
  return picture;
}

// Expects a 24-bit DIB section like DrawDevice's, since it reads bmBits directly and steps 3 bytes
// per pixel.
HRGN RegionOf(HBITMAP picture) {
  BITMAP info{};
  GetObjectW(picture, sizeof info, &info);
  const auto* bits = static_cast<const uint8_t*>(info.bmBits);
  std::vector<RECT> runs;
  // Splits each row into runs of non-white pixels, each becoming a one-pixel-high rectangle. For
  // example, white at 0–1, colour at 2–4 and white at 5 gives {2, y, 5, y+1}.
  for (int y = 0; y < info.bmHeight; ++y) {
    const uint8_t* row = bits + static_cast<size_t>(y) * info.bmWidthBytes;
    int x = 0;
    while (x < info.bmWidth) {
      const auto white = [&](int at) {
        // The bytes are stored blue, green, red, but white needs all three to be 255, so their
        // order does not matter here.
        return row[at * 3] == 255 && row[at * 3 + 1] == 255 && row[at * 3 + 2] == 255;
      };
      while (x < info.bmWidth && white(x)) ++x;
      const int start = x;
      while (x < info.bmWidth && !white(x)) ++x;
      if (x > start) runs.push_back(RECT{start, y, x, y + 1});
    }
  }
  // RGNDATA is a header followed directly by the RECT array, so the buffer is sized for both and
  // the rectangles are copied just past the header.
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
  auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(runs.size());
  header->rcBound = RECT{0, 0, info.bmWidth, info.bmHeight};
  std::copy(runs.begin(), runs.end(),
            reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER)));
  // The new region is not freed here; it passes to the caller.
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                         reinterpret_cast<const RGNDATA*>(data.data()));
}

void DrawPicture(HDC dc, const RECT& rect, Picture picture, bool pressed) {
  // A pressed button's picture moves one pixel right and down, while its size stays that of rect.
  const int shift = pressed ? 1 : 0;
  const int l = rect.left + shift, t = rect.top + shift;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  const int cx = l + w / 2, cy = t + h / 2;
  switch (picture) {
    case Picture::kPower: {
      Ellipse(dc, l, t, l + w - 1, t + h - 1, RGB(200, 202, 206), RGB(110, 112, 118));
      Ellipse(dc, l + 3, t + 3, l + w - 4, t + h - 4, RGB(176, 178, 184), RGB(150, 152, 158));
      // An open ring with a bar through its gap.
      const int r = w / 4;
      // The ring is 30 short strokes covering the whole circle except a 1.2-radian gap. The
      // strokes start 0.6 rad past -pi/2, which is the top because screen y grows downward. The
      // vertical bar then fills that gap. For example, a 40-pixel button gives r = 10.
      const double pi = 3.14159265358979;
      for (int step = 0; step < 30; ++step) {
        const double a1 = -pi / 2 + 0.6 + step * (2 * pi - 1.2) / 30;
        const double a2 = a1 + (2 * pi - 1.2) / 30;
        Line(dc, cx + static_cast<int>(r * std::cos(a1)), cy + 1 + static_cast<int>(r * std::sin(a1)),
             cx + static_cast<int>(r * std::cos(a2)), cy + 1 + static_cast<int>(r * std::sin(a2)),
             RGB(210, 30, 30), 3);
      }
      Line(dc, cx, cy - r - 1, cx, cy, RGB(210, 30, 30), 3);
      break;
    }
    case Picture::kGreenBar:
      // Using the height as the corner radius makes both ends fully round.
      SolidRound(dc, RECT{l, t, l + w - 1, t + h - 1}, h, RGB(20, 110, 40));
      SolidRound(dc, RECT{l + 2, t + 2, l + w - 3, t + h - 3}, h - 4, kGreen);
      break;
    case Picture::kDownArrow: {
      // The disc is w wide and w tall, so it stays round even when the rectangle is not square.
      Ellipse(dc, l, t + 1, l + w - 1, t + w, RGB(200, 202, 206), RGB(110, 112, 118));
      const POINT points[] = {{cx - 6, cy - 3}, {cx + 6, cy - 3}, {cx, cy + 4}};
      Polygon(dc, points, 3, RGB(60, 62, 70));
      break;
    }
    case Picture::kHandset: {
      // A handset: two ear pieces joined by a curved grip.
      const int s = 20, x = cx - s / 2, y = cy - s / 2;
      win::GdiObject pen(CreatePen(PS_SOLID, 4, kGreen));
      win::SelectGuard select_pen(dc, pen.get());
      // Arc only strokes with the selected 4-pixel green pen; the ear and mouth pieces are filled
      // separately by Polygon.
      Arc(dc, x + 2, y + 2, x + s + 8, y + s + 8, x + 2, y + 4, x + 16, y + s);
      const POINT ear[] = {{x, y + 2}, {x + 7, y}, {x + 9, y + 6}, {x + 4, y + 9}};
      Polygon(dc, ear, 4, kGreen);
      const POINT mouth[] = {{x + 11, y + 16}, {x + 14, y + 11}, {x + 20, y + 13}, {x + 18, y + 20}};
      Polygon(dc, mouth, 4, kGreen);
      break;
    }
    case Picture::kUsb: {
      // The USB trident, lying down, 40 x 20.
      const int x = cx - 20, y = cy;
      Ellipse(dc, x, y - 3, x + 7, y + 4, kGreen, kGreen);
      Line(dc, x + 4, y, x + 36, y, kGreen, 2);
      const POINT tip[] = {{x + 34, y - 4}, {x + 40, y}, {x + 34, y + 4}};
      Polygon(dc, tip, 3, kGreen);
      Line(dc, x + 12, y, x + 18, y - 7, kGreen, 2);
      Line(dc, x + 18, y - 7, x + 26, y - 7, kGreen, 2);
      Ellipse(dc, x + 25, y - 10, x + 31, y - 4, kGreen, kGreen);
      Line(dc, x + 16, y, x + 22, y + 7, kGreen, 2);
      Line(dc, x + 22, y + 7, x + 28, y + 7, kGreen, 2);
      const RECT square{x + 27, y + 4, x + 33, y + 10};
      Fill(dc, square, kGreen);
      break;
    }
    case Picture::kSave: {
      const RECT body{l + 2, t + 2, l + w - 2, t + h - 2};
      Fill(dc, body, RGB(40, 70, 150));
      // This draws the light label strip of the save symbol, and the next fill cuts a small
      // body-coloured notch into it.
      Fill(dc, RECT{l + 6, t + 2, l + w - 6, t + 9}, RGB(230, 232, 236));
      Fill(dc, RECT{l + w - 9, t + 3, l + w - 7, t + 8}, RGB(40, 70, 150));
      Fill(dc, RECT{l + 5, t + 12, l + w - 5, t + h - 2}, RGB(250, 250, 250));
      break;
    }
    case Picture::kCross:
      // The two 4-pixel red diagonals are inset 5 pixels from the sides and 4 from the top and
      // bottom.
      Line(dc, l + 5, t + 4, l + w - 6, t + h - 5, RGB(210, 30, 30), 4);
      Line(dc, l + w - 6, t + 4, l + 5, t + h - 5, RGB(210, 30, 30), 4);
      break;
    case Picture::kSystem: {
      // A monitor with a stand.
      Fill(dc, RECT{cx - 16, cy - 14, cx + 16, cy + 8}, RGB(60, 62, 70));
      Fill(dc, RECT{cx - 13, cy - 11, cx + 13, cy + 5}, RGB(70, 140, 220));
      Fill(dc, RECT{cx - 3, cy + 8, cx + 3, cy + 13}, RGB(60, 62, 70));
      Fill(dc, RECT{cx - 10, cy + 13, cx + 10, cy + 16}, RGB(60, 62, 70));
      break;
    }
    case Picture::kSounds: {
      // A loudspeaker with two sound waves.
      Fill(dc, RECT{cx - 14, cy - 5, cx - 7, cy + 5}, RGB(60, 62, 70));
      const POINT cone[] = {{cx - 7, cy - 5}, {cx + 1, cy - 12}, {cx + 1, cy + 12}, {cx - 7, cy + 5}};
      Polygon(dc, cone, 4, RGB(60, 62, 70));
      win::GdiObject pen(CreatePen(PS_SOLID, 2, RGB(70, 140, 220)));
      win::SelectGuard select_pen(dc, pen.get());
      // Each Arc runs from its lower point to its upper point. In GDI's default counterclockwise
      // direction, that strokes the right-hand halves of the ellipses, which gives the two waves.
      Arc(dc, cx - 2, cy - 7, cx + 10, cy + 7, cx + 4, cy + 7, cx + 4, cy - 7);
      Arc(dc, cx - 2, cy - 13, cx + 16, cy + 13, cx + 7, cy + 13, cx + 7, cy - 13);
      break;
    }
    case Picture::kSupport: {
      // A life buoy.
      Ellipse(dc, cx - 15, cy - 15, cx + 15, cy + 15, RGB(230, 60, 50), RGB(150, 30, 30));
      Ellipse(dc, cx - 7, cy - 7, cx + 7, cy + 7, RGB(255, 255, 255), RGB(150, 30, 30));
      // Four short white strokes cross the red ring at the diagonals to form the buoy's bands.
      Line(dc, cx - 13, cy - 6, cx - 8, cy - 3, RGB(255, 255, 255), 4);
      Line(dc, cx + 13, cy + 6, cx + 8, cy + 3, RGB(255, 255, 255), 4);
      Line(dc, cx - 6, cy + 13, cx - 3, cy + 8, RGB(255, 255, 255), 4);
      Line(dc, cx + 6, cy - 13, cx + 3, cy - 8, RGB(255, 255, 255), 4);
      break;
    }
  }
}

}  // namespace skin
