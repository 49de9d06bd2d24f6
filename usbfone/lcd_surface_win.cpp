#include "usbfone/lcd_surface_win.h"

#include <new>

namespace usbfone {
namespace {

// A copy from a surface the host is drawing on is tried this often, this far
// apart: a tenth of a second in all under Wine, where a sleep of 1 ms lasts
// about that (where it lasts a clock tick, more).
constexpr int kCopyAttempts = 100;
constexpr DWORD kCopyRetryMs = 1;

}  // namespace

bool LcdSurface::Create() {
  Release();
  auto objects = std::unique_ptr<Objects>(new (std::nothrow) Objects);
  if (objects == nullptr) return false;
  // A new memory context holds a 1 x 1 monochrome bitmap, so a bitmap
  // compatible with it is monochrome too: one bit per pixel.
  objects->dc = win::MemoryDc(nullptr);
  if (!objects->dc) return false;
  objects->bitmap =
      win::GdiObject(CreateCompatibleBitmap(objects->dc.get(), kSurfaceWidth, kSurfaceHeight));
  if (!objects->bitmap) return false;
  objects->selection.reset(new (std::nothrow)
                               win::SelectGuard(objects->dc.get(), objects->bitmap.get()));
  if (objects->selection == nullptr || !*objects->selection) return false;
  dc_ = objects->dc.get();
  objects_ = std::move(objects);
  return true;
}

void LcdSurface::Release() {
  dc_ = nullptr;
  objects_.reset();
}

DisplayPort::Copy CopyArea(HDC surface, const TransferArea& area, std::vector<uint8_t>& bits) {
  using Copy = DisplayPort::Copy;
  if (surface == nullptr || area.width <= 0 || area.height <= 0) return Copy::Nothing;
  win::MemoryDc dc(nullptr);
  if (!dc) return Copy::Failed;
  win::GdiObject bitmap(CreateBitmap(area.width, area.height, 1, 1, nullptr));
  if (!bitmap) return Copy::Failed;
  {
    win::SelectGuard selection(dc.get(), bitmap.get());
    if (!selection) return Copy::Failed;
    // The half turn of an inverted LCD is done on the bits afterwards, so
    // the copy is the same plain block either way. Wine lets one thread at a
    // time into a context and fails the call of any other: while the host
    // draws on the surface, the copy is tried again (each drawing call is
    // short); a surface busy through every try is the caller's to retry.
    bool copied = false;
    for (int attempt = 0; attempt < kCopyAttempts && !copied; ++attempt) {
      if (attempt > 0) Sleep(kCopyRetryMs);
      copied = BitBlt(dc.get(), 0, 0, area.width, area.height, surface, area.sourceX,
                      area.sourceY, NOTSRCCOPY) != 0;
    }
    if (!copied) return Copy::Failed;
  }
  const size_t size = BitmapStride(area.width) * static_cast<size_t>(area.height);
  bits.resize(size);
  return GetBitmapBits(static_cast<HBITMAP>(bitmap.get()), static_cast<LONG>(size),
                       bits.data()) == static_cast<LONG>(size)
             ? Copy::Copied
             : Copy::Failed;
}

}  // namespace usbfone
