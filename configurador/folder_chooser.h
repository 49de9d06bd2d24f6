// The modal folder chooser both "..." buttons of the settings window open:
// a shell folder tree rooted at the Desktop, the path of the folder last
// clicked, "OK" and "Cancela". What "OK" does with the path is the
// concrete dialog's (SelecDiretorio, SelecDiretorio2).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "configurador/form.h"

namespace folder_chooser {

class FolderChooser : public ui::Window {
 public:
  explicit FolderChooser(HWND owner);
  ~FolderChooser() override;

  void ShowModal();

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  // Receives the chosen folder's path with one backslash appended.
  virtual void Deliver(const std::wstring& path) = 0;

 private:
  void ShellTreeViewClick();
  void Button1Click();
  void Button2Click();
  void Expand(HTREEITEM item);
  std::wstring PathOf(HTREEITEM item) const;

  HWND owner_;
  win::GdiObject font_;
  HWND ShellTreeView = nullptr;
  HWND lbPath = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  bool done_ = false;
  bool com_started_ = false;
};

}  // namespace folder_chooser
