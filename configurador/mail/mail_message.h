// The test e-mail: its recipients, its text, and the port field's number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mail {

inline constexpr char kSenderName[] = "Talvane Mono";
inline constexpr char kSubject[] = "TESTE DE ENVIO DE E-MAIL Talvane Mono";

// The addresses of an address list: separated by commas or semicolons
// (outside quotes and angle brackets), blanks around each dropped, empty
// entries skipped; "Name <a@b>" gives "a@b".
std::vector<std::string> AddressList(std::string_view text);

// The six body lines, each ended by CRLF; two of the lines are themselves a
// CRLF, so they show as blank lines.
std::string TestBody();

// The whole message as it goes after DATA (before dot-stuffing): headers, a
// blank line and the body. `send_to` is the recipient field's text, used
// whole as the sender address and read as the recipient list; `date` is an
// RFC 5322 date.
std::string TestMessage(std::string_view send_to, std::string_view date);

// A whole number as the user's integer conversion reads it: blanks before
// it, a sign, decimal digits or "$"/"0x" hex digits, nothing after, within
// 32 bits. Nothing when the text is not one.
std::optional<int32_t> ParseInteger(std::string_view text);

// "'%s' is not a valid integer value" with the text in place.
std::string InvalidInteger(std::string_view text);

}  // namespace mail
