// Index pages come from database files, which may be damaged: reading one
// must never go outside the page, must refuse with Error rather than
// anything else, and whatever it accepts must rebuild into a page that reads
// back as the same entries.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "jet/index.h"

// The input is the page. It also runs as the start of a leaf page whose
// type and free space agree with its entry mask, so that the fuzzer gets
// past those checks to the entries themselves.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> pages = {std::vector<uint8_t>(data, data + size)};
  std::vector<uint8_t> leaf(4096, 0);
  std::copy(data, data + std::min<size_t>(size, leaf.size()), leaf.begin());
  leaf[0] = 0x04;
  size_t end = 0;  // the last entry end the mask marks within the page
  for (size_t bit = 0; bit <= 4096 - 480; ++bit) {
    if (leaf[27 + bit / 8] & (1u << (bit % 8))) end = bit;
  }
  leaf[2] = static_cast<uint8_t>((4096 - 480 - end) & 0xFF);
  leaf[3] = static_cast<uint8_t>((4096 - 480 - end) >> 8);
  pages.push_back(leaf);
  for (const auto& page : pages) {
    std::vector<jet::index::Entry> entries;
    try {
      entries = jet::index::ReadLeafPage(page);
    } catch (const jet::Error&) {
      continue;
    }
    const auto rebuilt = jet::index::BuildLeafPage(page, entries);
    if (!rebuilt || rebuilt->size() != 4096) std::abort();
    if (jet::index::ReadLeafPage(*rebuilt) != entries) std::abort();
  }
  return 0;
}
