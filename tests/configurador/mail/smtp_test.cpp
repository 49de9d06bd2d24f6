/*
 * Tests the protocol logic without sockets. ReplyParser builds whole replies from chunks cut
 * anywhere, and AnnouncesLogin reads EHLO lines. Base64 and DataBlock encode what is sent. Session
 * is a state machine that takes each server Reply and returns the client's next command, or an
 * empty string when it has nothing to send. The mail namespace tests cover the address-list
 * splitter, the fixed test message and ParseInteger.
 */
#include "configurador/mail/smtp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configurador/mail/mail_message.h"

namespace smtp {
namespace {

// Chunks are fed in order, and every complete reply is drained after each one. Feeding stops at
// the first failure, and the parser's error is returned together with the replies gathered so far.
std::vector<Reply> ParseAll(const std::vector<std::string>& chunks, std::string* error) {
  ReplyParser parser;
  std::vector<Reply> replies;
  for (const std::string& chunk : chunks) {
    // Feed returns false once the parser has failed. Later chunks are therefore never fed, and the
    // error stays the first one found.
    if (!parser.Feed(chunk)) break;
    while (auto reply = parser.Next()) replies.push_back(*reply);
  }
  *error = parser.error();
  return replies;
}

TEST(SmtpReplies, WholeRepliesFromAnyChunking) {
  std::string error;
  // The chunks split a line in the middle and split a CR from its LF. The last line ends with a
  // bare LF, which is still accepted.
  const auto replies = ParseAll(
      {"220 mail.example ESMTP\r\n250-mail.exa", "mple\r\n250-AUTH LOGIN PLAIN\r", "\n250 8BITMIME\n"},
      &error);
  EXPECT_EQ(error, "");
  // The 220 line is a reply on its own. The three 250 lines make one reply: "-" after the code
  // means more lines follow, and a space ends the reply.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].code, 220);
  EXPECT_EQ(replies[0].lines, std::vector<std::string>{"mail.example ESMTP"});
  EXPECT_EQ(replies[1].code, 250);
  EXPECT_EQ(replies[1].lines,
            (std::vector<std::string>{"mail.example", "AUTH LOGIN PLAIN", "8BITMIME"}));
  EXPECT_TRUE(AnnouncesLogin(replies[1]));
}

TEST(SmtpReplies, ProtocolBreaksAndOverlongLinesAreErrors) {
  const struct {
    std::vector<std::string> chunks;
    const char* error;
  } cases[] = {
      {{"hello\r\n"}, kBadReply},
      {{"25 x\r\n"}, kBadReply},
      {{"250x\r\n"}, kBadReply},
      {{"250-a\r\n354 b\r\n"}, kBadReply},  // code changed inside a reply
      {{"250 " + std::string(kMaxLineLength, 'a') + "\r\n"}, kLineTooLong},
      {{"250 " + std::string(kMaxLineLength, 'a')}, kLineTooLong},  // never ends
  };
  for (const auto& c : cases) {
    std::string error;
    ParseAll(c.chunks, &error);
    // The first 20 characters of the first chunk identify the failing case in the output.
    EXPECT_EQ(error, c.error) << c.chunks[0].substr(0, 20);
  }
  std::string error;
  // The four characters of "250 " plus kMaxLineLength - 4 letters make a line of exactly
  // kMaxLineLength before CRLF. The cases above add four characters more and are refused.
  ParseAll({"250 " + std::string(kMaxLineLength - 4, 'a') + "\r\n"}, &error);
  EXPECT_EQ(error, "") << "a line of exactly the limit is taken";
}

TEST(SmtpReplies, LoginAnnouncements) {
  const struct {
    std::vector<std::string> lines;
    bool login;
  } cases[] = {
      {{"host", "AUTH LOGIN PLAIN"}, true}, {{"host", "AUTH=LOGIN"}, true},
      {{"auth plain login"}, true},         {{"AUTH PLAIN CRAM-MD5"}, false},
      {{"AUTH XLOGIN"}, false},             {{"host", "SIZE 100"}, false},
      {{"AUTHLOGIN"}, false},
  };
  // LOGIN counts only as a whole word after AUTH, separated by a space or "=", and in any letter
  // case. XLOGIN, AUTHLOGIN and other mechanisms do not count.
  for (const auto& c : cases) {
    EXPECT_EQ(AnnouncesLogin(Reply{250, c.lines}), c.login) << c.lines.back();
  }
}

TEST(SmtpEncoding, Base64AndDotStuffing) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // Each group of three input bytes becomes four characters. A last group of one byte ends in "=="
  // and one of two bytes ends in "=", as with "f" and "fo".
  for (const auto& [plain, encoded] : vectors) EXPECT_EQ(Base64(plain), encoded);
  // Two bytes above 0x7F give three characters and one "=". High bytes are encoded like any other.
  EXPECT_EQ(Base64("\xE7\xE3"), "5+M=");
  // A dot at the start of any line is doubled, so ".." becomes "...". A lone "." on its own line
  // is then appended as the end mark.
  EXPECT_EQ(DataBlock("a\r\n.b\r\n..\r\n"), "a\r\n..b\r\n...\r\n.\r\n");
  // Text without a final CRLF gets one before the end mark.
  EXPECT_EQ(DataBlock(".x"), "..x\r\n.\r\n");
}

// A whole exchange: the server's replies and, before each, what the client
// must have sent.
struct Exchange {
  const char* name;
  // The client's answer is the string OnReply must return for that reply. An empty string means
  // the client sends nothing.
  std::vector<std::pair<Reply, std::string>> steps;  // reply -> client's answer
  State end;
};

TEST(SmtpSession, Transcripts) {
  Envelope envelope;
  envelope.local_host = "pc01";
  envelope.user = "joao";
  envelope.password = "s3nha";
  // The sender holds a list separator, and MAIL FROM must carry it whole.
  envelope.sender = "a@x.com;b@y.com";
  envelope.recipients = {"a@x.com", "b@y.com"};
  envelope.message = "Subject: t\r\n\r\nbody\r\n";
  // The message ends in CRLF and no line starts with a dot, so the data block is the message plus
  // the end mark.
  const std::string data = "Subject: t\r\n\r\nbody\r\n.\r\n";
  const Reply ok{250, {"ok"}};
  // After authentication, or straight after the greeting's answer when there is none, the client
  // sends RSET before MAIL FROM. A 251 reply to RCPT counts as success, just as 250 does.
  const Exchange exchanges[] = {
      {"login announced",
       {{{220, {"hi"}}, "EHLO pc01\r\n"},
        {{250, {"hi", "AUTH LOGIN"}}, "AUTH LOGIN\r\n"},
        {{334, {"VXNlcm5hbWU6"}}, "am9hbw==\r\n"},
        {{334, {"UGFzc3dvcmQ6"}}, "czNuaGE=\r\n"},
        {{235, {"ok"}}, "RSET\r\n"},
        {ok, "MAIL FROM:<a@x.com;b@y.com>\r\n"},
        {ok, "RCPT TO:<a@x.com>\r\n"},
        {{251, {"forwarded"}}, "RCPT TO:<b@y.com>\r\n"},
        {ok, "DATA\r\n"},
        {{354, {"go"}}, data},
        {ok, ""}},
       State::kSent},
      {"no login announced: no authentication",
       {{{220, {"hi"}}, "EHLO pc01\r\n"},
        {{250, {"hi", "AUTH PLAIN"}}, "RSET\r\n"},
        {ok, "MAIL FROM:<a@x.com;b@y.com>\r\n"}},
       State::kMailFrom},
      {"EHLO refused: HELO",
       {{{220, {"hi"}}, "EHLO pc01\r\n"},
        {{500, {"what"}}, "HELO pc01\r\n"},
        {ok, "RSET\r\n"}},
       State::kReset},
      {"wrong password",
       {{{220, {"hi"}}, "EHLO pc01\r\n"},
        {{250, {"AUTH=LOGIN"}}, "AUTH LOGIN\r\n"},
        {{334, {""}}, "am9hbw==\r\n"},
        {{334, {""}}, "czNuaGE=\r\n"},
        {{535, {"5.7.8 bad credentials"}}, ""}},
       State::kFailed},
      {"recipient refused",
       {{{220, {"hi"}}, "EHLO pc01\r\n"},
        {{250, {"hi"}}, "RSET\r\n"},
        {ok, "MAIL FROM:<a@x.com;b@y.com>\r\n"},
        {ok, "RCPT TO:<a@x.com>\r\n"},
        {{550, {"no such user"}}, ""}},
       State::kFailed},
      {"greeting refused", {{{554, {"go away"}}, ""}}, State::kFailed},
  };
  for (const Exchange& exchange : exchanges) {
    SCOPED_TRACE(exchange.name);
    // Each transcript gets a new Session. A mismatch prints the state's name so the failing step
    // can be found.
    Session session(envelope);
    for (const auto& [reply, expected] : exchange.steps) {
      EXPECT_EQ(session.OnReply(reply), expected) << StateName(session.state());
    }
    // A transcript may stop early. In "no login announced" only the reply to RSET is fed, so the
    // session is left waiting in kMailFrom.
    EXPECT_EQ(session.state(), exchange.end);
  }
  Session refused(envelope);
  refused.OnReply({554, {"go away"}});
  // The error text is the code, a space and the reply's line.
  EXPECT_EQ(refused.error(), "554 go away");
}

}  // namespace
}  // namespace smtp

namespace mail {
namespace {

TEST(MailAddresses, ListSplitsOnCommaAndSemicolon) {
  const struct {
    const char* text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"a@x.com", {"a@x.com"}},
      {"a@x.com;b@y.com", {"a@x.com", "b@y.com"}},
      {" a@x.com , b@y.com ;; ", {"a@x.com", "b@y.com"}},
      {"Jo\xE3o <j@x.com>, \"Silva, Ana\" <ana@y.com>", {"j@x.com", "ana@y.com"}},
      {"", {}},
      {" ; , ", {}},
  };
  // Both "," and ";" split the list. Entries are trimmed, empty ones are dropped, and the address
  // inside angle brackets is kept. A comma inside quotes does not split.
  for (const auto& c : cases) EXPECT_EQ(AddressList(c.text), c.addresses) << c.text;
}

TEST(MailMessage, TestMessageHeadersAndSixBodyLines) {
  const std::string message = TestMessage("a@x.com;b@y.com", "Sat, 12 Dec 2026 10:00:00 -0300");
  // rfind with position 0 returns 0 only when the message starts with this From line. From keeps
  // the field whole, while To lists each address separated by ", ".
  EXPECT_EQ(message.rfind("From: \"Talvane Mono\" <a@x.com;b@y.com>\r\n", 0), 0u);
  for (const char* header :
       {"\r\nSubject: TESTE DE ENVIO DE E-MAIL Talvane Mono\r\n", "\r\nTo: a@x.com, b@y.com\r\n",
        "\r\nX-Priority: 1\r\n", "\r\nMIME-Version: 1.0\r\n",
        "\r\nDate: Sat, 12 Dec 2026 10:00:00 -0300\r\n"}) {
    EXPECT_NE(message.find(header), std::string::npos) << header;
  }
  const std::string body =
      "SUCESSO NO ENVIO\r\n\r\n\r\nTalvane Mono envio de E-mail!!!\r\n\r\n\r\n\r\n\r\n"
      "Teste Efetuado com Sucesso.\r\n";
  EXPECT_EQ(mail::TestBody(), body);  // qualified: TestBody is also gtest's
  // The body starts after the first blank line and must be exactly TestBody.
  EXPECT_EQ(message.substr(message.find("\r\n\r\n") + 4), body);
}

TEST(MailPort, WholeNumbersAsTheUserTypesThem) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"25", 25},        {"587", 587},     {" 465", 465},     {"+25", 25},
      {"-1", -1},        {"$1D", 29},      {"0x1d", 29},      {"2147483647", INT32_MAX},
      {"", std::nullopt},       {" ", std::nullopt},        {"25 ", std::nullopt},
      {"2a", std::nullopt},     {"2147483648", std::nullopt}, {"0x", std::nullopt},
      {"$", std::nullopt},      {"1.0", std::nullopt},
  };
  // Leading spaces and a sign are accepted, as are the "$" and "0x" hex prefixes: 1D in hex is 29.
  // Trailing spaces, an empty text, a bare prefix, a decimal point and anything past INT32_MAX
  // give nullopt.
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
  // The message quotes the text as given, even when it is empty.
  EXPECT_EQ(InvalidInteger(""), "'' is not a valid integer value");
}

}  // namespace
}  // namespace mail
