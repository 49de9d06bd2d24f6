// The "Teste" button's procedure against the real SMTP servers: which
// messages the user sees, in which order, and what the server received.
#include "configurador/mail/mail_test_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win/smtp_servers.h"
#include "tests/win/win_helpers.h"

namespace mail {
namespace {

using smtptest::MessagesReceived;

std::string Port(const std::string& name) { return std::to_string(smtptest::Port(name)); }

// What the user was shown: "box: text" or "error: text", in order.
class RecordingUi : public TestMailUi {
 public:
  void Message(std::string_view text) override { shown.push_back("box: " + std::string(text)); }
  void Error(std::string_view text) override { shown.push_back("error: " + std::string(text)); }
  std::vector<std::string> shown;
};

Account On(const std::string& server, bool secure, const std::string& send_to = "ana@x.com",
           const std::string& password = "s3nha") {
  return Account{send_to, "joao", password, "127.0.0.1", Port(server), secure};
}

const std::string kSentBox = std::string("box: ") + kSent;
const std::string kFirstBox = std::string("box: ") + kPlainFirstFailure;
const std::string kSecondBox = std::string("box: ") + kPlainSecondFailure;

class TestMailTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(Port("login"), "0") << "no SMTP servers"; }
  // One page: the client and its transport live across the tests of a case.
  TestMail page_{wintest::DistFolder(), 3000};
  RecordingUi ui_;
};

TEST_F(TestMailTest, PlainTestsAndTheirMessages) {
  const size_t before = MessagesReceived();
  page_.Run(On("plain", false), ui_);
  EXPECT_EQ(ui_.shown, std::vector<std::string>{kSentBox});
  EXPECT_EQ(MessagesReceived(), before + 1);

  // Refused twice: both messages, and the second leaves the connection open.
  ui_.shown.clear();
  page_.Run(On("login", false, "ana@x.com", "errada"), ui_);
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{kFirstBox, kSecondBox}));

  // The next test's first attempt meets "Already connected.", disconnects
  // and succeeds the second time: one failure message, then the success.
  ui_.shown.clear();
  page_.Run(On("login", false), ui_);
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{kFirstBox, kSentBox}));
  EXPECT_EQ(MessagesReceived(), before + 2);
}

TEST_F(TestMailTest, PortMustBeAWholeNumber) {
  const size_t before = MessagesReceived();
  for (const char* port : {"", "25a"}) {
    Account account = On("plain", false);
    account.port = port;
    ui_.shown.clear();
    page_.Run(account, ui_);
    EXPECT_EQ(ui_.shown,
              std::vector<std::string>{"error: '" + std::string(port) +
                                       "' is not a valid integer value"});
  }
  EXPECT_EQ(MessagesReceived(), before);
}

TEST_F(TestMailTest, SecureTestsAndTheTransportThatStays) {
  const size_t before = MessagesReceived();
  page_.Run(On("tls", true), ui_);
  EXPECT_EQ(ui_.shown, std::vector<std::string>{kSentBox});

  // A refused login: the secure message, the connection left open, and the
  // next secure test meets it in the error box.
  ui_.shown.clear();
  page_.Run(On("tls", true, "ana@x.com", "errada"), ui_);
  page_.Run(On("tls", true), ui_);
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{std::string("box: ") + kSecureSendFailed,
                                                 "error: Already connected."}));

  // A plain test after a secure one still goes over TLS: the TLS server
  // takes it (after the open connection costs the first attempt).
  ui_.shown.clear();
  page_.Run(On("tls", false), ui_);
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{kFirstBox, kSentBox}));
  EXPECT_EQ(MessagesReceived(), before + 2);
}

TEST_F(TestMailTest, ServersThatFailAreReportedWithinTheBound) {
  page_.Run(On("silent", false), ui_);
  EXPECT_EQ(ui_.shown, (std::vector<std::string>{kFirstBox, kSecondBox}));
  ui_.shown.clear();
  page_.Run(On("silent", true), ui_);
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0], "error: Read timed out.");
}

}  // namespace
}  // namespace mail
