// The SMTP client over real Winsock under Wine, against real SMTP servers
// (aiosmtpd) on 127.0.0.1 started for the test run.
#include "configurador/mail/smtp_client_win.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "configurador/mail/mail_message.h"
#include "configurador/mail/tls_win.h"
#include "tests/win/smtp_servers.h"
#include "tests/win/win_helpers.h"

namespace smtp {
namespace {

using smtptest::MessagesReceived;
using smtptest::Port;
using smtptest::ServerFolder;

// The server's line for the newest message, and that message's data.
std::string LastRecord(std::string* data) {
  // The newest record is the last line of messages.txt. With no lines it returns an empty string
  // and leaves *data as it was.
  const std::vector<std::string> lines = wintest::ReadLines(ServerFolder() + "messages.txt");
  if (lines.empty()) return std::string();
  // The message number is the text before the first space. For example, a last line "7
  // server=plain ..." gives "7", which opens message-7.eml, and the returned record is everything
  // after that space.
  const std::string number = lines.back().substr(0, lines.back().find(' '));
  // Binary mode keeps every CRLF, which the tests below look for byte for byte.
  std::ifstream file(ServerFolder() + "message-" + number + ".eml", std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  *data = content.str();
  return lines.back().substr(number.size() + 1);
}

// One address serves as sender, the whole recipient list and the message's From. The fixed date
// makes the message text the same on every run.
Envelope TestEnvelope(const std::string& send_to, const std::string& password) {
  Envelope envelope;
  envelope.local_host = "pc01";
  envelope.user = "joao";
  envelope.password = password;
  envelope.sender = send_to;
  envelope.recipients = mail::AddressList(send_to);
  envelope.message = mail::TestMessage(send_to, "Sat, 12 Dec 2026 10:00:00 -0300");
  return envelope;
}

class SmtpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT that fails in SetUp skips the test body, so a run without the servers' folder or
    // ports file stops here with a reason.
    ASSERT_FALSE(ServerFolder().empty()) << "TALVANE_SMTP_DIR is not set";
    ASSERT_NE(Port("login"), 0) << "no ports.txt in " << ServerFolder();
  }
};

TEST_F(SmtpClientTest, SendsWithLoginToEveryRecipient) {
  // The constructor's argument bounds each wait. EveryWaitIsBounded shows this with a smaller
  // value.
  Client client(10000);
  client.Connect("127.0.0.1", Port("login"));
  // The sender is the whole field; a strict server refuses a sender with a
  // list separator in it, so the list goes to the recipients only here.
  Envelope envelope = TestEnvelope("ana@x.com", "s3nha");
  // The server's record must list both recipients, joined by a comma, in "to=".
  envelope.recipients.push_back("bia@y.com");
  ASSERT_TRUE(client.Send(envelope)) << client.error();
  client.Disconnect();
  EXPECT_FALSE(client.connected());

  std::string data;
  EXPECT_EQ(LastRecord(&data),
            "server=login helo=pc01 user=joao password=s3nha from=ana@x.com "
            "to=ana@x.com,bia@y.com");
  EXPECT_NE(data.find("Subject: TESTE DE ENVIO DE E-MAIL Talvane Mono\r\n"), std::string::npos);
  EXPECT_NE(data.find("X-Priority: 1\r\n"), std::string::npos);
  // The body is everything after the first blank line. Comparing it whole with TestBody shows that
  // no byte was added or lost on the way.
  EXPECT_EQ(data.substr(data.find("\r\n\r\n") + 4), mail::TestBody());
}

TEST_F(SmtpClientTest, NoLoginWhenTheServerAnnouncesNone) {
  Client client(10000);
  client.Connect("127.0.0.1", Port("plain"));
  // The "plain" server announces no login, so the password is never sent and the record shows "-"
  // for both user and password.
  ASSERT_TRUE(client.Send(TestEnvelope("ana@x.com", "whatever"))) << client.error();
  client.Disconnect();
  std::string data;
  EXPECT_EQ(LastRecord(&data),
            "server=plain helo=pc01 user=- password=- from=ana@x.com to=ana@x.com");
}

TEST_F(SmtpClientTest, RefusalsLeaveTheConnectionOpen) {
  const struct {
    const char* what;
    const char* server;
    Envelope envelope;
    const char* error_start;
  } cases[] = {
      {"wrong password", "login", TestEnvelope("ana@x.com", "errada"), "535"},
      {"refused recipient", "plain", TestEnvelope("nobody@x.com", "s3nha"), "550"},
  };
  // In each case the send is refused with the expected code. The client must still be connected,
  // which a second Connect proves by throwing "Already connected.", and the server must have
  // stored no message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The count is taken before sending, so an accepted message would show as an increase at the
    // end.
    const size_t before = MessagesReceived();
    Client client(10000);
    client.Connect("127.0.0.1", Port(c.server));
    EXPECT_FALSE(client.Send(c.envelope));
    EXPECT_EQ(client.error().substr(0, 3), c.error_start) << client.error();
    EXPECT_TRUE(client.connected());
    try {
      client.Connect("127.0.0.1", Port(c.server));
      ADD_FAILURE() << "connected twice";
    } catch (const ClientError& error) {
      EXPECT_STREQ(error.what(), "Already connected.");
    }
    client.Disconnect();
    EXPECT_EQ(MessagesReceived(), before);
  }
}

TEST_F(SmtpClientTest, EveryWaitIsBounded) {
  // The silent server accepts the connection but never greets. A short wait makes Connect fail on
  // the read timeout, and the client is left disconnected.
  Client client(1500);
  try {
    client.Connect("127.0.0.1", Port("silent"));
    ADD_FAILURE() << "a silent server greeted";
  } catch (const ClientError& error) {
    EXPECT_STREQ(error.what(), "Read timed out.");
  }
  EXPECT_FALSE(client.connected());
}

TEST_F(SmtpClientTest, RefusedConnectionCarriesTheSocketError) {
  // A port that was just free: nothing listens there.
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // sin_port stays 0 from the zero-initialisation, so bind takes a free port chosen by the system.
  // getsockname reads that port back, and closing the socket leaves nothing listening on it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(probe);

  Client client(5000);
  try {
    client.Connect("127.0.0.1", ntohs(address.sin_port));
    ADD_FAILURE() << "connected to nothing";
  } catch (const ClientError& error) {
    // Only the first 21 characters are compared: the socket error number and the CR that ends the
    // first line of the error text.
    EXPECT_EQ(std::string(error.what()).substr(0, 21), "Socket Error # 10061\r") << error.what();
  }
}

TEST_F(SmtpClientTest, SecureFromTheFirstByteWithLogin) {
  Client client(10000);
  // The transport is attached before Connect, so the TLS handshake comes before the server's
  // greeting. DistFolder is where the TLS libraries are loaded from.
  client.Attach(SecureTransport(wintest::DistFolder()));
  client.Connect("127.0.0.1", Port("tls"));
  ASSERT_TRUE(client.Send(TestEnvelope("ana@x.com", "s3nha"))) << client.error();
  client.Disconnect();
  std::string data;
  EXPECT_EQ(LastRecord(&data),
            "server=tls helo=pc01 user=joao password=s3nha from=ana@x.com to=ana@x.com");
  EXPECT_EQ(data.substr(data.find("\r\n\r\n") + 4), mail::TestBody());
}

// A secure connect that must fail, and the start of its error text.
void ExpectSecureConnectFailure(const std::string& folder, const char* server,
                                const std::string& error_start) {
  // The helper expects Connect to throw a ClientError whose text starts with error_start, and the
  // client to stay disconnected.
  Client client(5000);
  client.Attach(SecureTransport(folder));
  try {
    client.Connect("127.0.0.1", Port(server));
    ADD_FAILURE() << "connected";
  } catch (const ClientError& error) {
    EXPECT_EQ(std::string(error.what()).substr(0, error_start.size()), error_start)
        << error.what();
  }
  EXPECT_FALSE(client.connected());
}

TEST_F(SmtpClientTest, SecureTransportToAServerThatDoesNotSpeakTls) {
  // The plain server does not answer a TLS handshake, so the connect fails in the SSL layer.
  ExpectSecureConnectFailure(wintest::DistFolder(), "plain", "Error connecting with SSL.");
}

// Runs in a process of its own (its own ctest entry): once OpenSSL is
// loaded, a process keeps it.
class SmtpWithoutOpenSsl : public SmtpClientTest {};
TEST_F(SmtpWithoutOpenSsl, ConnectSaysTheLibraryCouldNotBeLoadedAndLaterFindsIt) {
  // A new scratch folder holds no libraries, so the first attempt cannot load them.
  const wintest::ScratchFolder folder;
  ExpectSecureConnectFailure(folder.path(), "tls", "Could not load SSL library.");
  // Once the files are there, the next connect loads them.
  for (const char* library : {kLibCrypto, kLibSsl}) {
    // The libraries are copied into the folder the transport was given, so a later load in the
    // same process finds them.
    wintest::CopyInto(wintest::DistFolder() + library, folder / library);
  }
  Client client(5000);
  client.Attach(SecureTransport(folder.path()));
  // A fresh client and transport connect after the failed load. This shows the earlier failure is
  // not kept.
  client.Connect("127.0.0.1", Port("tls"));
  EXPECT_TRUE(client.connected());
  client.Disconnect();
}

TEST_F(SmtpClientTest, AttachingATransportDropsAnOpenConnection) {
  Client client(5000);
  client.Connect("127.0.0.1", Port("plain"));
  ASSERT_TRUE(client.connected());
  // Attaching a transport to a connected client disconnects it first. A Connect through the new
  // transport works afterwards.
  client.Attach(SecureTransport(wintest::DistFolder()));
  EXPECT_FALSE(client.connected());
  client.Connect("127.0.0.1", Port("tls"));  // and the new one works
  EXPECT_TRUE(client.connected());
  client.Disconnect();
}

}  // namespace
}  // namespace smtp
