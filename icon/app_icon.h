// The programs' icon, drawn by code: a small picture of the settings
// window's handset-shaped case (grey body, black screen with a green
// handset, the key pad at the bottom), and the .ico file that holds it in
// several sizes, each as 32-bit colour with alpha and as 256 colours.
#pragma once

#include <cstdint>
#include <vector>

namespace app_icon {

// A square picture, rows top to bottom, 4 bytes a pixel: red, green, blue,
// alpha (not premultiplied).
struct Picture {
  int size = 0;
  std::vector<uint8_t> rgba;
};

// The icon drawn at size x size pixels (anti-aliased, transparent around).
Picture Draw(int size);

// An .ico file holding each picture twice: 32 bits a pixel with alpha, then
// 8 bits a pixel on a fixed 256-colour palette, both with the 1-bit mask
// (pixels under half opacity are transparent).
std::vector<uint8_t> EncodeIco(const std::vector<Picture>& pictures);

// The sizes the programs carry.
inline constexpr int kSizes[] = {16, 32, 48};

}  // namespace app_icon
