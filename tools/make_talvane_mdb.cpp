// Makes a telephone database for trying the settings window by hand:
//
//   make_talvane_mdb BLANK.mdb OUT.mdb [NOME TELEFONE]...
//
// BLANK.mdb is an empty Access 2000 database; OUT.mdb gets the table
// `telefones` with the rows given (UTF-8 arguments, two per row).
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jet/jet.h"
#include "jet/make_table.h"

namespace {

// Decodes UTF-8 without validating it. The lead byte decides how many continuation bytes follow,
// and the low six bits of each are shifted in. For example, C3 A9 gives 0x03, then (0x03 << 6) |
// 0x29 = 0xE9.
std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      code = c & 0x07;
      extra = 3;
    } else if (c >= 0xE0) {
      code = c & 0x0F;
      extra = 2;
    } else if (c >= 0xC0) {
      code = c & 0x1F;
      extra = 1;
    }
    ++i;
    // A sequence cut short by the end of the text keeps the bits read so far.
    for (size_t k = 0; k < extra && i < text.size(); ++k, ++i) {
      code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600, which yields D83D
    // and then DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The two file names plus pairs of row arguments make argc odd: 3 means no rows, and 5 means one
  // row.
  if (argc < 3 || argc % 2 != 1) {
    std::fprintf(stderr, "usage: %s BLANK.mdb OUT.mdb [NOME TELEFONE]...\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> blank((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::pair<std::u16string, std::u16string>> rows;
  // Arguments 3 and 4 form the first row, 5 and 6 the next.
  for (int i = 3; i + 1 < argc; i += 2) rows.emplace_back(FromUtf8(argv[i]), FromUtf8(argv[i + 1]));
  try {
    const std::vector<uint8_t> made = jet::MakeTelefonesDatabase(blank, rows);
    // Writing a side file and renaming it only after a complete write means a failed write never
    // replaces OUT.mdb.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(made.data()), static_cast<std::streamsize>(made.size()));
      // Checked after the write, so both a failed open and a short write land here. The inner
      // scope closes the file before the rename.
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
        return 1;
      }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
