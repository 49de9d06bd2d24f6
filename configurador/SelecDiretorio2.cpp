/*
 * Passes the folder chosen here to the settings window's database path, when that window exists.
 */
#include "configurador/SelecDiretorio2.h"

#include "configurador/config.h"

namespace SelecDiretorio2 {

void TSelecDiretorio2Form::Deliver(const std::wstring& path) {
  if (config::configform) config::configform->SetPathBd(path);
}

}  // namespace SelecDiretorio2
