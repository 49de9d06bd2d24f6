// The "Telefones Monitorados" page: the grid and navigator over the
// telephones table, its opening and the limit of fifteen rows.
#include "configurador/config.h"

#include <vector>

#include "configurador/config_ids.h"
#include "configurador/config_pages.h"

namespace config {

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
}

// The telephones database, from the database folder as the page shows it.
// A failed connection is said in words of our own; the table is opened all
// the same, which connects once more, and that failure shows the provider's
// own text. The window opens either way.
void Tconfigform::OpenTelefones() {
  HWND owner = IsWindowVisible(hwnd()) ? hwnd() : nullptr;
  try {
    ADOConnection1.SetConnectionString(
        db::TelefonesConnectionString(ui::Utf8(ui::TextOf(edPathBd))));
    ADOConnection1.Open();
  } catch (const std::exception&) {
    ui::ShowMessage(owner, W("Não foi possível se conectar ao banco de dados."));
  }
  try {
    tbTelefone.Open();
  } catch (const std::exception& error) {
    dbui::ShowDataError(owner, error.what());
  }
}

void Tconfigform::tbTelefoneBeforeInsert() {
  if (tbTelefone.RecordCount() > 14) {
    ui::ShowMessage(hwnd(), W("O limite de 15 telefones ja foi preenchido."));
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

}  // namespace config
