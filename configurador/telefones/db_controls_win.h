// The data controls of the telephones page: a grid that shows and edits the
// rows of a table dataset in its cells, a navigator bar of nine buttons, and
// the deletion question both ask. Errors of the dataset raised by the user's
// actions end the action and are shown in the error box; the row being
// edited stays as it was for correction or cancel.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/window_win.h"
#include "configurador/telefones/dataset.h"

namespace dbui {

// "Apaga registro?" captioned "Confirmação", buttons "OK" and "Cancelar".
// True only for "OK".
bool ConfirmDelete(HWND owner);

// Shows the text of a data error (UTF-8) in the error box.
void ShowDataError(HWND control, const char* utf8_text) noexcept;
// The same for a caught error; a declined change (db::Declined) shows
// nothing.
void ShowDataError(HWND control, const std::exception& error) noexcept;
// A question with "Sim" and "Não", captioned with the application title:
// true for "Sim".
bool AskYesNo(HWND owner, const char* utf8_text);

class DBGrid : public ui::Window {
 public:
  struct Column {
    std::u16string field;  // titled with the field's name
    int width = 64;
  };
  DBGrid(HWND parent, int id, const RECT& where, HFONT font, db::TableDataset& data,
         std::vector<Column> columns);
  ~DBGrid() override;
  HWND handle() const { return window_; }
  HWND editor() const { return editor_; }

  // The dataset changed: state, rows, current row or a value.
  void DataChanged();

  static constexpr int kIndicatorWidth = 11;

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  // A data error ends the action, is shown, and the grid shows the dataset
  // as it is.
  void Uncaught(const std::exception* error) override;

 private:
  static LRESULT CALLBACK EditorProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR, DWORD_PTR reference);
  LRESULT EditorMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool EditorKey(WPARAM key);
  void KeyDown(WPARAM key);
  void Paint(HDC dc);
  void MouseDown(int x, int y);
  void Typed(wchar_t character);
  void NextRow();
  void PriorRow();
  void Tab(bool forward);
  void ShowEditor();
  void HideEditor();
  void LoadEditor();
  void PlaceEditor();
  void FollowCurrentCell();
  void EditorChanged();
  void FocusLeft(HWND to);
  void ScrollToCurrent();
  int Field(int column) const;
  int VisibleRows() const;
  RECT CellRect(int shown_row, int column) const;

  HWND window_ = nullptr;  // set once built: until then messages get the default
  HWND editor_ = nullptr;
  HFONT font_ = nullptr;
  db::TableDataset& data_;
  std::vector<Column> columns_;
  int row_height_ = 17;
  int column_ = 0;   // the current column
  int top_ = 0;      // first shown row
  bool editor_shown_ = false;
  // The cell the editor shows (while shown): its text was loaded from that
  // cell when it opened there, and from then on only typing changes it.
  int editor_row_ = -1;
  int editor_column_ = -1;
  bool setting_editor_ = false;  // the editor's text is set by us, not typed
  bool editor_writing_ = false;  // a keystroke is being written to the row
};

class DBNavigator {
 public:
  enum Button { kFirst, kPrior, kNext, kLast, kInsert, kDelete, kEdit, kPost, kCancel };
  static constexpr int kButtons = 9;
  // The buttons' control ids are first_button_id + Button.
  DBNavigator(HWND parent, int id, int first_button_id, const RECT& where,
              db::TableDataset& data);
  DBNavigator(const DBNavigator&) = delete;
  DBNavigator& operator=(const DBNavigator&) = delete;
  ~DBNavigator();
  HWND handle() const { return window_; }

  // Enables the buttons as the dataset's state allows.
  void DataChanged();

 private:
  class NavButton;
  void Click(int button);
  static void PaintButton(HWND button, HDC dc, int index, bool pressed);

  HWND window_ = nullptr;
  HWND tips_ = nullptr;
  db::TableDataset& data_;
  std::array<HWND, kButtons> buttons_{};
  std::array<std::unique_ptr<NavButton>, kButtons> button_windows_;
};

}  // namespace dbui
