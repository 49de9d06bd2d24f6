// Whatever a pipe delivers, in whatever pieces: the library's side of the
// virtual handset's connection never reads outside its bytes, hands out only
// reports of the announced length, and once it refused the stream it keeps
// refusing. The same bytes as feature reports never make the handset's
// model write outside its LCD.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "handset/handset_model.h"
#include "usbfone/handset_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using usbfone::pipe::ReadStatus;
  if (size < 2) return 0;
  // The first byte picks the piece sizes the pipe delivers.
  const size_t piece = static_cast<size_t>(data[0] % 17) + 1;
  const std::span<const uint8_t> stream(data + 1, size - 1);

  usbfone::pipe::HostSession session;
  bool refused = false;
  std::vector<uint8_t> body;
  for (size_t at = 0; at < stream.size(); at += piece) {
    session.Append(stream.subspan(at, std::min(piece, stream.size() - at)));
    for (ReadStatus status; (status = session.Next(body)) != ReadStatus::NeedMore;) {
      if (status == ReadStatus::Bad) {
        refused = true;
        break;
      }
      if (refused || !session.lengths()) std::abort();
      if (body.size() != session.lengths()->input && body.size() != usbfone::pipe::kHelloSize) {
        std::abort();
      }
      if (!usbfone::pipe::ValidLengths(*session.lengths())) std::abort();
    }
    if (refused && session.Next(body) != ReadStatus::Bad) std::abort();
  }

  // The handset side: feature reports of a size from the data, on an LCD of
  // a size from the data.
  const int width = 6 + data[0] % 200;
  const int height = 1 + data[size - 1] % 100;
  const size_t feature = 3 + data[0] % 30;
  handset::Handset model(width, height, static_cast<uint16_t>(feature));
  bool changed = false;
  for (size_t at = 0; at < stream.size(); at += feature) {
    model.Receive(stream.subspan(at, std::min(feature, stream.size() - at)), &changed);
  }
  int lit = 0;
  for (int y = 0; y < model.lcd().height(); ++y) {
    for (int x = 0; x < model.lcd().width(); ++x) lit += model.lcd().lit(x, y);
  }
  return lit < 0;
}
