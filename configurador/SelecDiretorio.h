// The recordings-folder chooser: "OK" fills `edPathArquivos`.
#pragma once

#include "configurador/folder_chooser.h"

namespace SelecDiretorio {

class TSelecDiretorioForm : public folder_chooser::FolderChooser {
 public:
  using FolderChooser::FolderChooser;

 protected:
  void Deliver(const std::wstring& path) override;
};

}  // namespace SelecDiretorio
