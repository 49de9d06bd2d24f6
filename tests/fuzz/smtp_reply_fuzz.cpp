// Whatever a server sends, the reply parser answers with replies or an
// error, and a session fed those replies never misbehaves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "configurador/mail/smtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  smtp::ReplyParser parser;
  smtp::Session session({"host", "user", "pass", "a@b", {"a@b", "c@d"}, ".x\r\n"});
  // Split the input in two chunks at a point chosen by its first byte.
  const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  for (std::string_view chunk : {bytes.substr(0, cut), bytes.substr(cut)}) {
    if (!parser.Feed(chunk)) break;
    while (auto reply = parser.Next()) {
      if (reply->code < 0 || reply->code > 999 || reply->lines.empty()) __builtin_trap();
      session.OnReply(*reply);
    }
  }
  return 0;
}
