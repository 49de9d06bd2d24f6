/*
 * Runs the settings page's e-mail test. Run builds an SMTP envelope from the account fields and
 * checks the port. It then sends either over a secure transport, attached to the client once and
 * kept, or in plain mode with one retry. Outcomes reach the TestMailUi as Error or Message calls.
 * client_ and secure_attached_ live as long as the TestMail, so their state carries over from one
 * Run to the next.
 */
#include "configurador/mail/mail_test_win.h"

#include <windows.h>

#include <cstdio>

#include "configurador/mail/mail_message.h"
#include "configurador/mail/tls_win.h"

namespace mail {

std::string LocalHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name) != 0) return "localhost";
  return name;
}

std::string DateHeaderNow() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME now;
  GetLocalTime(&now);
  TIME_ZONE_INFORMATION zone;
  const DWORD kind = GetTimeZoneInformation(&zone);
  LONG bias = zone.Bias;  // minutes to add to local time for UTC
  // Adds the extra bias of the current period; an unknown zone kind keeps the base bias. A bias of
  // 180 gives an offset of -180, printed as "-0300".
  if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  const LONG offset = -bias;
  char date[64];
  std::snprintf(date, sizeof date, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[now.wDayOfWeek % 7], now.wDay, kMonths[(now.wMonth + 11) % 12],
                now.wYear, now.wHour, now.wMinute, now.wSecond, offset < 0 ? '-' : '+',
                (offset < 0 ? -offset : offset) / 60, (offset < 0 ? -offset : offset) % 60);
  return date;
}

TestMail::TestMail(std::string program_folder, unsigned timeout_ms)
    : program_folder_(std::move(program_folder)), client_(timeout_ms) {}

bool TestMail::Attempt(const std::string& host, int port, const smtp::Envelope& envelope) {
  // A connection error counts as a failure; Send's result is returned unchanged.
  try {
    client_.Connect(host, port);
  } catch (const smtp::ClientError&) {
    return false;
  }
  return client_.Send(envelope);
}

void TestMail::Run(const Account& account, TestMailUi& ui) {
  smtp::Envelope envelope;
  envelope.local_host = LocalHostName();
  envelope.user = account.user;
  envelope.password = account.password;
  envelope.sender = account.send_to;
  envelope.recipients = AddressList(account.send_to);
  envelope.message = TestMessage(account.send_to, DateHeaderNow());

  const std::optional<int32_t> port = ParseInteger(account.port);
  // An invalid port sends nothing and shows the integer conversion message, even though the
  // envelope is already built.
  if (!port) {
    ui.Error(InvalidInteger(account.port));
    return;
  }

  if (account.secure) {
    // Attached once; it stays for every later test of this page.
    if (!secure_attached_) {
      client_.Attach(smtp::SecureTransport(program_folder_));
      secure_attached_ = true;
    }
    try {
      client_.Connect(account.server, *port);
    } catch (const smtp::ClientError& error) {
      ui.Error(error.what());
      return;
    }
    if (client_.Send(envelope)) {
      ui.Message(kSent);
      client_.Disconnect();
    } else {
      ui.Message(kSecureSendFailed);  // the connection stays open
    }
    return;
  }

  // Plain mode: a failed attempt is reported, the client is disconnected and one more attempt is
  // made. Success on either attempt ends with kSent and a disconnect.
  if (!Attempt(account.server, *port, envelope)) {
    ui.Message(kPlainFirstFailure);
    client_.Disconnect();
    if (!Attempt(account.server, *port, envelope)) {
      ui.Message(kPlainSecondFailure);  // and no disconnect
      return;
    }
  }
  ui.Message(kSent);
  client_.Disconnect();
}

}  // namespace mail
