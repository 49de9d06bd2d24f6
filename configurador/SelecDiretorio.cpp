/*
 * Passes the folder chosen here to the settings window's recordings path, when that window exists.
 */
#include "configurador/SelecDiretorio.h"

#include "configurador/config.h"

namespace SelecDiretorio {

void TSelecDiretorioForm::Deliver(const std::wstring& path) {
  if (config::configform) config::configform->SetPathArquivos(path);
}

}  // namespace SelecDiretorio
