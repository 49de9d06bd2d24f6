// The device artwork of the settings window, drawn in code: a 450 x 700
// picture of a grey handheld device on white, white being transparent. Also
// the small pictures of the header and of the image buttons.
#pragma once

#include <windows.h>

#include "configurador/form.h"

namespace skin {

inline constexpr int kWidth = 450;
inline constexpr int kHeight = 700;

// The 24-bit device picture.
win::GdiObject DrawDevice();
// The window region: every pixel of the picture that is not white.
HRGN RegionOf(HBITMAP picture);

enum class Picture {
  kPower,      // red power symbol on a grey disc
  kGreenBar,   // green rounded bar
  kDownArrow,  // down arrow
  kHandset,    // green telephone handset
  kUsb,        // green USB symbol
  kSave,       // save symbol
  kCross,      // red cross
  kSystem,     // launch buttons of page "Sistema"
  kSounds,
  kSupport,
};

// Draws a picture into rect of dc; the background is already there.
void DrawPicture(HDC dc, const RECT& rect, Picture picture, bool pressed);

}  // namespace skin
