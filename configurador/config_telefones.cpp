// The "Telefones Monitorados" page: the grid and navigator over the
// telephones table, its opening and the limit of fifteen rows.
#include "configurador/config.h"

#include <algorithm>
#include <vector>

#include "common/companion.h"
#include "common/companion_win.h"
#include "configurador/config_ids.h"
#include "configurador/config_pages.h"
#include "configurador/recorder_stop.h"

namespace config {

namespace {

// How long a change waits for the lock file once the recorder has ended.
constexpr uint32_t kLockReleaseMs = 10000;

}  // namespace

void Tconfigform::BuildTelefones(HWND page) {
  grid_ = std::make_unique<dbui::DBGrid>(
      page, kDBGrid1, RECT{8, 8, 324, 392}, font_.font(), tbTelefone,
      std::vector<dbui::DBGrid::Column>{{u"Nome", 150}, {u"Telefone", 129}});
  DBGrid1 = grid_->handle();
  navigator_ = std::make_unique<dbui::DBNavigator>(page, kDBNavigator1, kNavFirst,
                                                   RECT{8, 400, 324, 425}, tbTelefone);
  DBNavigator1 = navigator_->handle();
  tbTelefone.AddObserver([this] {
    grid_->DataChanged();
    navigator_->DataChanged();
  });
  tbTelefone.BeforeInsert = [this] { tbTelefoneBeforeInsert(); };
  tbTelefone.AfterInsert = [this] { tbTelefoneAfterInsert(); };
  ADOConnection1.WhenHeld = [this](const std::string& file) { return tbTelefoneHeld(file); };
}

// The telephones database, from the database folder as the page shows it.
// A failed connection is said in words of our own; the table is opened all
// the same, which connects once more, and that failure shows the provider's
// own text. The window opens either way.
void Tconfigform::OpenTelefones() {
  HWND owner = IsWindowVisible(hwnd()) ? hwnd() : nullptr;
  try {
    ADOConnection1.SetConnectionString(
        db::TelefonesConnectionString(ui::Utf8(form::TextOf(edPathBd))));
    ADOConnection1.Open();
  } catch (const std::exception&) {
    form::ShowMessage(owner, W("Não foi possível se conectar ao banco de dados."));
  }
  try {
    tbTelefone.Open();
  } catch (const std::exception& error) {
    dbui::ShowDataError(owner, error.what());
  }
}

void Tconfigform::tbTelefoneBeforeInsert() {
  if (tbTelefone.RecordCount() > 14) {
    form::ShowMessage(hwnd(), W("O limite de 15 telefones ja foi preenchido."));
    limite_ = true;
  }
}

void Tconfigform::tbTelefoneAfterInsert() {
  if (limite_) {
    tbTelefone.Cancel();
    limite_ = false;
  }
  SetFocus(DBGrid1);
}

// A change met the database held open. The recorder keeps it open for as
// long as it runs; when its window is on this machine, the user may stop it
// to save the change (the close check starts it again when this window
// closes). Anything else holding the file is refused as before.
db::HeldAnswer Tconfigform::tbTelefoneHeld(const std::string& database_file) {
  if (!companion::RecorderWindowExists()) return db::HeldAnswer::kRefuse;
  if (!dbui::AskYesNo(hwnd(), "O banco de dados está aberto pelo gravador (TALVANE Monitor de "
                              "Ligações). Para gravar a alteração é preciso fechar o gravador "
                              "agora; ele será iniciado novamente quando esta janela for "
                              "fechada.\r\n\r\nFechar o gravador e gravar a alteração?")) {
    return db::HeldAnswer::kDeclined;
  }
  // The window stays on the screen: the user is still working in it.
  companion::PaintingWait wait(companion::RecorderWaitBoundsOfSession(), nullptr);
  if (StopRecorder(wait) != RecorderStop::kEnded) return db::HeldAnswer::kRefuse;
  // Jet lets the lock file go as the recorder closes the database, which
  // may come a moment after its process ended on a busy file server.
  const std::string lock_file = db::LockFileOf(database_file);
  wait.Until([&] { return !database_files_.InUse(lock_file); },
             std::min(kLockReleaseMs, wait.bounds().give_up_after_ms));
  return db::HeldAnswer::kReleased;
}

}  // namespace config
