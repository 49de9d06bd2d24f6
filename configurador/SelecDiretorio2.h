// The database-folder chooser: "OK" fills `edPathBd`.
#pragma once

#include "configurador/folder_chooser.h"

namespace SelecDiretorio2 {

class TSelecDiretorio2Form : public folder_chooser::FolderChooser {
 public:
  using FolderChooser::FolderChooser;

 protected:
  void Deliver(const std::wstring& path) override;
};

}  // namespace SelecDiretorio2
