// Writes the programs' icon file: make_icon OUTPUT.ico [PREVIEW.pam]
// (the preview, for looking at the drawing, is the 48-pixel picture).
#include <cstdio>
#include <fstream>
#include <vector>

#include "icon/app_icon.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ico [PREVIEW.pam]\n", argv[0]);
    return 2;
  }
  std::vector<app_icon::Picture> pictures;
  // One picture per size, in kSizes order, so the last picture, used for the preview, is the last
  // size listed.
  for (const int size : app_icon::kSizes) pictures.push_back(app_icon::Draw(size));
  const std::vector<uint8_t> ico = app_icon::EncodeIco(pictures);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  // A file that failed to open also leaves the stream not good, so that failure is reported here
  // too.
  if (!out.good()) {
    std::perror(argv[1]);
    return 1;
  }
  if (argc > 2) {
    const app_icon::Picture& big = pictures.back();
    std::ofstream pam(argv[2], std::ios::binary | std::ios::trunc);
    // A PAM header for four channels, red, green, blue, alpha, the same byte order as Picture, so
    // the pixel bytes follow unchanged.
    pam << "P7\nWIDTH " << big.size << "\nHEIGHT " << big.size
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.write(reinterpret_cast<const char*>(big.rgba.data()),
              static_cast<std::streamsize>(big.rgba.size()));
  }
  return 0;
}
