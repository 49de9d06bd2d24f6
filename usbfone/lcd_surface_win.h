// The drawing surface the host paints on, and the one drawing call of the
// display transfer: copying an aligned area out of it as plain bits.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "usbfone/lcd_transfer.h"
#include "win/gdi.h"

namespace usbfone {

// A 320 x 240 monochrome bitmap selected into a memory context. The context
// is handed to the host but stays ours; the library does not clear it.
class LcdSurface {
 public:
  LcdSurface() = default;
  LcdSurface(const LcdSurface&) = delete;
  LcdSurface& operator=(const LcdSurface&) = delete;

  // false when the context or bitmap could not be made (then no surface).
  bool Create();
  // Puts the context's previous bitmap back and deletes both.
  void Release();
  HDC dc() const { return dc_.load(); }

 private:
  struct Objects {
    win::MemoryDc dc;
    win::GdiObject bitmap;
    std::unique_ptr<win::SelectGuard> selection;  // released first: restores the old bitmap
    ~Objects() { selection.reset(); }
  };
  std::unique_ptr<Objects> objects_;
  std::atomic<HDC> dc_{nullptr};
};

// Copies the area's source rectangle out of the surface, every pixel
// inverted so that one drawn black becomes a set bit, in GetBitmapBits' row
// layout (BitmapStride bytes per row). Nothing without a surface; Failed
// when the surface stayed busy through every try or a drawing object could
// not be made (worth trying again later).
DisplayPort::Copy CopyArea(HDC surface, const TransferArea& area, std::vector<uint8_t>& bits);

}  // namespace usbfone
