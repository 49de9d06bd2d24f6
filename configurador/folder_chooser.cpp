/*
 * A modal window with a shell folder tree that fills itself on demand, a label showing the
 * selected folder's parsing path, and two buttons. The constructor starts COM, builds the
 * controls, attaches the system small-icon list and inserts the Desktop as the single root.
 * Expanding an item reaches Expand through TVN_ITEMEXPANDING; Expand enumerates that folder's
 * subfolders once and adds one item each. Every item's lParam holds an absolute ID list that is
 * freed in the TVN_DELETEITEM handler. ShowModal runs the loop until done_ turns true; OK sets
 * done_ and calls Deliver, and the loop ends once that handling returns.
 */
#include "configurador/folder_chooser.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>


namespace folder_chooser {

namespace {

constexpr wchar_t kClassName[] = L"TSelecDiretorioForm";
constexpr int kShellTreeView = 101;
constexpr int kLbPath = 102;
// Not IDOK/IDCANCEL: the dialog names no default or cancel button, so
// Enter and Esc do nothing special.
constexpr int kButton1 = 103;
constexpr int kButton2 = 104;

// Each tree item owns the absolute item id list of its folder.
LPITEMIDLIST ItemIds(HWND tree, HTREEITEM item) {
  TVITEMW data{};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  // Returns null when TVM_GETITEM fails, for instance for a null item.
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data))) return nullptr;
  return reinterpret_cast<LPITEMIDLIST>(data.lParam);
}

// Passes the ID list itself in place of a path (SHGFI_PIDL) and asks only for an index into the
// system small-icon list that the constructor attached to the tree; the open variant serves as the
// selected image.
int IconOf(LPCITEMIDLIST ids, bool open) {
  SHFILEINFOW info{};
  SHGetFileInfoW(reinterpret_cast<LPCWSTR>(ids), 0, &info, sizeof info,
                 SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0));
  return info.iIcon;
}

HTREEITEM AddItem(HWND tree, HTREEITEM parent, LPITEMIDLIST ids, const std::wstring& name,
                  bool has_children) {
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  insert.item.pszText = const_cast<wchar_t*>(name.c_str());
  // The tree item takes over ids through lParam; it is freed when the item is deleted.
  insert.item.lParam = reinterpret_cast<LPARAM>(ids);
  insert.item.iImage = IconOf(ids, false);
  insert.item.iSelectedImage = IconOf(ids, true);
  // A count of 1 shows an expand button before any child exists, which is what lets Expand fill a
  // folder only when it is first opened.
  insert.item.cChildren = has_children ? 1 : 0;
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// StrRetToStrW allocates a new string, which is copied and freed here; any failure gives an empty
// string.
std::wstring DisplayName(IShellFolder* folder, LPCITEMIDLIST child, SHGDNF how) {
  STRRET ret{};
  if (FAILED(folder->GetDisplayNameOf(child, how, &ret))) return {};
  wchar_t* text = nullptr;
  if (FAILED(StrRetToStrW(&ret, child, &text)) || !text) return {};
  std::wstring result(text);
  CoTaskMemFree(text);
  return result;
}

}  // namespace

FolderChooser::FolderChooser(HWND owner) : owner_(owner) {
  // Records success so that the destructor balances only a successful CoInitializeEx; a thread
  // already set to another apartment mode fails here and is left as it is.
  com_started_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  RegisterClassOnce(kClassName, GetSysColorBrush(COLOR_BTNFACE));
  font_ = form::MakeFont(11);
  // A fixed place and size, only the close icon in the title bar.
  Create(kClassName, L"Selecione", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME,
         326, 116, 382, 489, owner);
  ShellTreeView = form::Child(hwnd(), WC_TREEVIEWW, L"",
                            TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS | WS_TABSTOP,
                            8, 8, 353, 385, kShellTreeView, font_.font(), WS_EX_CLIENTEDGE);
  lbPath = form::Child(hwnd(), L"STATIC", L"", SS_LEFT | SS_PATHELLIPSIS, 8, 400, 353, 14,
                     kLbPath, font_.font());
  Button1 = form::Child(hwnd(), L"BUTTON", L"OK", BS_PUSHBUTTON | WS_TABSTOP, 208, 416, 75, 25,
                      kButton1, font_.font());
  Button2 = form::Child(hwnd(), L"BUTTON", L"Cancela", BS_PUSHBUTTON | WS_TABSTOP, 288, 416, 75,
                      25, kButton2, font_.font());

  SHFILEINFOW info{};
  // The path only serves to obtain the system image list handle; the icon indexes from IconOf
  // refer to this same list.
  const auto images = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
      L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  SendMessageW(ShellTreeView, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));

  // The Desktop as the single root, expanded one level and selected.
  LPITEMIDLIST desktop = nullptr;
  // If the Desktop's ID list cannot be obtained, the tree stays empty.
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop))) {
    IShellFolder* root = nullptr;
    // Fallback shown when the shell gives no display name.
    std::wstring name = L"Desktop";
    if (SUCCEEDED(SHGetDesktopFolder(&root))) {
      const std::wstring shown = DisplayName(root, desktop, SHGDN_NORMAL);
      if (!shown.empty()) name = shown;
      root->Release();
    }
    // The desktop list now belongs to the root item, so it is not freed here.
    HTREEITEM item = AddItem(ShellTreeView, TVI_ROOT, desktop, name, true);
    SendMessageW(ShellTreeView, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
    SendMessageW(ShellTreeView, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  }
}

FolderChooser::~FolderChooser() {
  // Deleting every item first makes the tree send TVN_DELETEITEM for each one, and Handle frees
  // each ID list; this must happen while the window still exists, before DestroyWindow.
  // CoUninitialize comes last, after all shell objects are gone.
  if (ShellTreeView) SendMessageW(ShellTreeView, TVM_DELETEITEM, 0,
                                  reinterpret_cast<LPARAM>(TVI_ROOT));
  if (hwnd()) DestroyWindow(hwnd());
  if (com_started_) CoUninitialize();
}

void FolderChooser::ShowModal() {
  // The window is only hidden afterwards and destroyed with the object. Bringing the owner forward
  // after RunModal has re-enabled it keeps activation from going to another application.
  ShowWindow(hwnd(), SW_SHOWNORMAL);
  SetFocus(ShellTreeView);
  form::RunModal(hwnd(), owner_, &done_);
  ShowWindow(hwnd(), SW_HIDE);
  if (owner_) SetForegroundWindow(owner_);
}

void FolderChooser::Expand(HTREEITEM item) {
  // Having a first child means the folder was enumerated on an earlier expansion, so children are
  // never added twice.
  if (SendMessageW(ShellTreeView, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))) {
    return;  // already filled
  }
  LPITEMIDLIST parent_ids = ItemIds(ShellTreeView, item);
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return;
  IShellFolder* folder = nullptr;
  // An empty ID list (first mkid.cb is 0) is the Desktop itself, so its folder object is reused
  // with an AddRef that balances the Release at the end.
  HRESULT result = parent_ids->mkid.cb == 0
                       ? (desktop->AddRef(), folder = desktop, S_OK)
                       : desktop->BindToObject(parent_ids, nullptr, IID_IShellFolder,
                                               reinterpret_cast<void**>(&folder));
  desktop->Release();
  if (FAILED(result) || !folder) return;
  IEnumIDList* children = nullptr;
  // Only folders are enumerated, with this window as owner of any shell UI; S_FALSE, meaning
  // nothing to list, skips the loop.
  if (folder->EnumObjects(hwnd(), SHCONTF_FOLDERS, &children) == S_OK && children) {
    LPITEMIDLIST child = nullptr;
    while (children->Next(1, &child, nullptr) == S_OK) {
      // In and out: names the attributes asked for and comes back holding those that apply.
      SFGAOF attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER;
      LPCITEMIDLIST list[] = {child};
      folder->GetAttributesOf(1, list, &attributes);
      if (attributes & SFGAO_FOLDER) {
        // ILCombine builds a new absolute list for the new item; the relative child is freed just
        // after in either case.
        AddItem(ShellTreeView, item, ILCombine(parent_ids, child),
                DisplayName(folder, child, SHGDN_INFOLDER),
                (attributes & SFGAO_HASSUBFOLDER) != 0);
      }
      CoTaskMemFree(child);
    }
    children->Release();
  }
  folder->Release();
}

std::wstring FolderChooser::PathOf(HTREEITEM item) const {
  if (!item) return {};
  LPITEMIDLIST ids = ItemIds(ShellTreeView, item);
  if (!ids) return {};
  // The shell's parsing name: a file-system path for an ordinary folder,
  // the shell's own identifier text for one outside the file system.
  IShellFolder* parent = nullptr;
  LPCITEMIDLIST last = nullptr;
  // Splits the absolute list into the parent folder and the last relative ID, which points inside
  // ids and is not freed separately.
  if (FAILED(SHBindToParent(ids, IID_IShellFolder, reinterpret_cast<void**>(&parent), &last))) {
    return {};
  }
  std::wstring path = DisplayName(parent, last, SHGDN_FORPARSING);
  parent->Release();
  return path;
}

void FolderChooser::ShellTreeViewClick() {
  const auto selected = reinterpret_cast<HTREEITEM>(
      SendMessageW(ShellTreeView, TVM_GETNEXTITEM, TVGN_CARET, 0));
  // An empty path, from no selection or a failure, clears the label.
  SetWindowTextW(lbPath, PathOf(selected).c_str());
}

void FolderChooser::Button1Click() {
  const auto selected = reinterpret_cast<HTREEITEM>(
      SendMessageW(ShellTreeView, TVM_GETNEXTITEM, TVGN_CARET, 0));
  // The backslash is added even to an empty path, so Deliver then receives a lone backslash. done_
  // is set first, so the loop ends after this click however Deliver returns.
  const std::wstring path = PathOf(selected) + L"\\";
  done_ = true;
  Deliver(path);
}

// Ends the loop without calling Deliver.
void FolderChooser::Button2Click() { done_ = true; }

LRESULT FolderChooser::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        if (LOWORD(wparam) == kButton1) Button1Click();
        if (LOWORD(wparam) == kButton2) Button2Click();
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      // Notifications from other controls fall through to DefWindowProcW.
      if (header->idFrom != kShellTreeView) break;
      if (header->code == TVN_ITEMEXPANDINGW) {
        const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lparam);
        // Only expansion acts; collapsing keeps the loaded children.
        if (change->action & TVE_EXPAND) Expand(change->itemNew.hItem);
      } else if (header->code == TVN_DELETEITEMW) {
        const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lparam);
        // Frees the ID list given to the item in AddItem, once per deleted item, including during
        // the destructor.
        CoTaskMemFree(reinterpret_cast<void*>(change->itemOld.lParam));
      } else if (header->code == NM_CLICK || header->code == NM_RCLICK) {
        // A click selects the item under the pointer (also a right click),
        // then the path follows the selection.
        DWORD where = GetMessagePos();
        TVHITTESTINFO hit{};
        // GetMessagePos gives screen coordinates packed in two halves; casting each to short keeps
        // negative coordinates on monitors left of or above the primary one.
        hit.pt = POINT{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
        ScreenToClient(ShellTreeView, &hit.pt);
        const auto item = reinterpret_cast<HTREEITEM>(
            SendMessageW(ShellTreeView, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (item) {
          SendMessageW(ShellTreeView, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        }
        // Runs even when the click hit no item, so the label follows whatever stays selected.
        ShellTreeViewClick();
      }
      return 0;
    }
    case WM_CLOSE:
      // The close box ends the loop like Cancela, without destroying the window.
      done_ = true;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd(), message, wparam, lparam);
}

}  // namespace folder_chooser
