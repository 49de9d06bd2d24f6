// The "Email" page: what the recorder mails, the account, and "Teste".
#include "configurador/config.h"

#include "configurador/config_ids.h"
#include "configurador/config_pages.h"

namespace config {

namespace {

// The test's messages in the window's boxes.
class MailBoxes : public mail::TestMailUi {
 public:
  explicit MailBoxes(HWND owner) : owner_(owner) {}
  void Message(std::string_view utf8) override { form::ShowMessage(owner_, ui::Wide(utf8)); }
  void Error(std::string_view ansi) override { ui::ShowErrorBox(owner_, ui::FromAnsi(ansi)); }

 private:
  HWND owner_;
};

}  // namespace

void Tconfigform::BuildEmail(HWND page) {
  cbSendMail = CheckBox(page, kCbSendMail, "Habilitar envio de Email's", 18, 24, 290);
  cbHardDesc = CheckBox(page, kCbHardDesc, "Mensagem de hardware desconectado", 38, 46, 270);
  cbMsgGrava = CheckBox(page, kCbMsgGrava, "Mensagem de nova gravação", 38, 68, 270);
  cbCadTel = CheckBox(page, kCbCadTel, "Ligação de Telefone Cadastrado", 38, 90, 270);
  cbSendGrava = CheckBox(page, kCbSendGrava, "Enviar gravações por email", 58, 112, 250);
  Group(page, "Opções", 8, 6, 316, 136);

  Label(page, "Enviar para:", 18, 172, 200);
  edSendTo = Edit(page, kEdSendTo, 18, 186, 296, ES_LOWERCASE);
  Label(page, "Usuário SMTP", 18, 216, 140);
  edUserSMTP = Edit(page, kEdUserSMTP, 18, 230, 142);
  Label(page, "Senha SMTP", 172, 216, 140);
  edSenhaSMTP = Edit(page, kEdSenhaSMTP, 172, 230, 142, ES_PASSWORD);
  SendMessageW(edSenhaSMTP, EM_SETPASSWORDCHAR, L'*', 0);
  Label(page, "Servidor SMTP", 18, 260, 200);
  edServerSMTP = Edit(page, kEdServerSMTP, 18, 274, 220);
  Label(page, "Porta", 248, 260, 66);
  edPortaSMTP = Edit(page, kEdPortaSMTP, 248, 274, 66);
  cbAutenticaSeguro = CheckBox(page, kCbAutenticaSeguro, "Autenticação Segura", 18, 314, 200);
  Button2 = form::Child(page, L"BUTTON", L"Teste", BS_PUSHBUTTON | WS_TABSTOP, 239, 310, 75, 25,
                      kButton2, font_.font());
  Group(page, "Configurações", 8, 152, 316, 196);
}

// "Teste": sends the test message through the account on the page, as the
// fields stand (they equal the stored values). It does not look at
// "Habilitar envio de Email's".
void Tconfigform::Button2Click() {
  if (!mail_test_) mail_test_ = std::make_unique<mail::TestMail>(program_folder_);
  mail::Account account;
  account.send_to = ui::ToAnsi(form::TextOf(edSendTo));
  account.user = ui::ToAnsi(form::TextOf(edUserSMTP));
  account.password = ui::ToAnsi(form::TextOf(edSenhaSMTP));
  account.server = ui::ToAnsi(form::TextOf(edServerSMTP));
  account.port = ui::ToAnsi(form::TextOf(edPortaSMTP));
  account.secure = Checked(cbAutenticaSeguro);
  MailBoxes boxes(hwnd());
  mail_test_->Run(account, boxes);
}

}  // namespace config
