// The "Teste" button of the e-mail page: sends the test message through the
// account on the page and tells the user how it went. The client and its
// secure transport live as long as the page, so a connection a failed test
// leaves open is still there for the next one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "configurador/mail/smtp_client_win.h"

namespace mail {

// The page's fields as they stand when the button is pressed, in the ANSI
// code page (as the registry keeps them and the server receives them).
struct Account {
  std::string send_to;
  std::string user;
  std::string password;
  std::string server;
  std::string port;
  bool secure = false;
};

// Where the test's messages go: message boxes, one at a time (our own texts,
// UTF-8), and the error box for an error the test does not handle itself
// (texts of the connection or with the user's field in them, ANSI).
class TestMailUi {
 public:
  virtual ~TestMailUi() = default;
  virtual void Message(std::string_view utf8) = 0;
  virtual void Error(std::string_view ansi) = 0;
};

inline constexpr char kSent[] = "E-mail enviado com sucesso!!!";
inline constexpr char kSecureSendFailed[] = "Erro ao enviar E-mail!!!";
inline constexpr char kPlainFirstFailure[] = "Ocorreu um erro verifique suas configura\u00e7\u00f5es";
inline constexpr char kPlainSecondFailure[] = "Ocorreu um erro verifique suas configura\u00e7\u00f5es.";

class TestMail {
 public:
  // `program_folder` holds OpenSSL's DLLs; every wait ends after timeout_ms.
  TestMail(std::string program_folder, unsigned timeout_ms = 60000);

  void Run(const Account& account, TestMailUi& ui);

 private:
  bool Attempt(const std::string& host, int port, const smtp::Envelope& envelope);

  std::string program_folder_;
  smtp::Client client_;
  bool secure_attached_ = false;
};

// The local machine's name, as EHLO announces it.
std::string LocalHostName();
// Now, as a message's Date header ("Sat, 12 Dec 2026 10:24:59 -0300").
std::string DateHeaderNow();

}  // namespace mail
