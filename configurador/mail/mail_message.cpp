/*
 * Builds the test e-mail's text and reads the port field. AddressList splits a recipient field
 * into bare addresses. TestMessage uses that list for the To header and joins fixed headers to the
 * CRLF body from TestBody. ParseInteger gives the port number, and InvalidInteger gives the error
 * text when it fails. Everything is string work without shared state.
 */
#include "configurador/mail/mail_message.h"

namespace mail {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string AddressOf(std::string_view entry) {
  // The last '<' and the last '>' decide, so "A <x> <y>" gives "y"; without a complete pair the
  // whole trimmed entry is the address.
  const size_t open = entry.rfind('<');
  const size_t close = entry.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    return std::string(Trim(entry.substr(open + 1, close - open - 1)));
  }
  return std::string(entry);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> AddressList(std::string_view text) {
  std::vector<std::string> addresses;
  bool quoted = false;
  int angle = 0;
  size_t start = 0;
  // The loop runs one position past the end and reads a comma there, so the last entry is flushed
  // like the others. For example, "A <a@x>, \"B, C\" <b@y>; ; c@z" gives a@x, b@y and c@z.
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ',';
    if (c == '"') quoted = !quoted;
    // Inside quotes nothing else counts, so a comma in a display name does not split; at the end
    // position the entry is flushed even if a quote was left open.
    if (quoted && i < text.size()) continue;
    if (c == '<') ++angle;
    if (c == '>' && angle > 0) --angle;
    // The end position also flushes an entry whose '<' was never closed.
    if ((c == ',' || c == ';') && (angle == 0 || i == text.size())) {
      const std::string_view entry = Trim(text.substr(start, i - start));
      if (!entry.empty()) {
        std::string address = AddressOf(entry);
        if (!address.empty()) addresses.push_back(std::move(address));
      }
      start = i + 1;
    }
  }
  return addresses;
}

std::string TestBody() {
  static constexpr const char* kLines[] = {
      "SUCESSO NO ENVIO", "\r\n", "Talvane Mono envio de E-mail!!!",
      "\r\n", "\r\n", "Teste Efetuado com Sucesso."};
  std::string body;
  for (const char* line : kLines) {
    body += line;
    body += "\r\n";
  }
  return body;
}

std::string TestMessage(std::string_view send_to, std::string_view date) {
  std::string to;
  for (const std::string& address : AddressList(send_to)) {
    if (!to.empty()) to += ", ";
    to += address;
  }
  std::string message;
  const auto header = [&message](std::string_view name, std::string_view value) {
    message.append(name).append(": ").append(value).append("\r\n");
  };
  std::string from = "\"";
  // The sender address is the recipient field exactly as typed, not the parsed list.
  from.append(kSenderName).append("\" <").append(send_to).append(">");
  header("From", from);
  header("Subject", kSubject);
  header("To", to);
  header("Date", date);
  header("X-Priority", "1");
  header("MIME-Version", "1.0");
  header("Content-Type", "text/plain; charset=\"us-ascii\"");
  header("Content-Transfer-Encoding", "7bit");
  // The empty line that separates the headers from the body.
  message.append("\r\n");
  message += TestBody();
  return message;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  // A '$' or "0x" after the sign selects hex; "-$10" reads 16 and then negates it to -16.
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Refuses empty text and text that ends after blanks, a sign or a prefix.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    // Any character that is not a digit of the base, trailing blanks included, refuses the whole
    // text.
    const int digit = base == 16 ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // Stopping just above 2^32 keeps value far from int64 overflow while leaving room for every
    // 32-bit hex value.
    if (value > int64_t{1} << 32) return std::nullopt;
  }
  if (negative) value = -value;
  // Decimal needs the signed range: "2147483648" is refused and "-2147483648" is accepted.
  if (base == 10 && (value > INT32_MAX || value < INT32_MIN)) return std::nullopt;
  // Hex digits fill the 32 bits as they are ("$FFFFFFFF" is -1).
  if (base == 16 && (value > UINT32_MAX || value < -int64_t{UINT32_MAX})) return std::nullopt;
  // A negative hex value wraps the same way: "-$1" becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string InvalidInteger(std::string_view text) {
  std::string message = "'";
  message.append(text).append("' is not a valid integer value");
  return message;
}

}  // namespace mail
