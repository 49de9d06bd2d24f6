/*
 * Data-aware controls for the telephones page: a grid that shows and edits a db::TableDataset's
 * rows through an in-place EDIT control, and a bar of nine owner-drawn buttons that move, insert,
 * delete, edit, save and cancel. Neither keeps rows of its own; each control's DataChanged
 * re-reads the dataset's current row and state, then rescrolls and repaints the grid or enables
 * the buttons. Each keystroke in the grid's editor goes straight into the field through SetText,
 * so the row is changed as typed and the dataset saves it when the row is left. Exceptions
 * escaping a handler reach Uncaught, which shows them through ShowDataError (db::Declined stays
 * silent) and then resynchronises the control. Questions use message boxes whose buttons a
 * per-thread CBT hook renames into the questions' language.
 */
#include "configurador/telefones/db_controls_win.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <string>

#include "configurador/form.h"
#include "common/errorbox_win.h"

namespace dbui {

namespace {

// Window class names, registered once and shared by every grid and every navigator button.
constexpr wchar_t kGridClass[] = L"TDBGrid";
constexpr wchar_t kNavButtonClass[] = L"TNavButton";

// Copies each UTF-16 unit one to one; wchar_t is 16 bits on Windows, so surrogate pairs pass
// through unchanged in both directions.
std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The high bit of GetKeyState is set while the key is down, as of the message being handled rather
// than the physical key at this moment.
bool KeyHeld(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The message box's buttons carry the words of the question's language: the
// hook renames them when the box is activated, before it is first shown.
class ButtonRenamer {
 public:
  // The hook covers this thread only; current_ lets the static hook procedure find this renamer,
  // which lives on the stack for exactly one MessageBoxW call.
  ButtonRenamer() : hook_(SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId())) {
    current_ = this;
  }
  ButtonRenamer(const ButtonRenamer&) = delete;
  ButtonRenamer& operator=(const ButtonRenamer&) = delete;
  // A hook that failed to install is not removed; the box then simply keeps the system's own
  // button words.
  ~ButtonRenamer() {
    if (hook_) UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    return ui::Guard(nullptr, [&] { return Rename(code, wparam, lparam); });
  }
  static LRESULT Rename(int code, WPARAM wparam, LPARAM lparam) {
    // HCBT_ACTIVATE comes before the box is first shown; done_ makes only the first dialog
    // activated during this renamer's life get renamed, leaving any later window alone.
    if (code == HCBT_ACTIVATE && current_ && !current_->done_) {
      HWND box = reinterpret_cast<HWND>(wparam);
      wchar_t name[16] = {};
      // "#32770" is the system dialog class that MessageBoxW boxes use; other windows activated on
      // this thread keep their text.
      GetClassNameW(box, name, 16);
      if (lstrcmpW(name, L"#32770") == 0) {
        // A box has either pair; the other pair's ids find no button.
        SetDlgItemTextW(box, IDOK, L"OK");
        SetDlgItemTextW(box, IDCANCEL, L"Cancelar");
        // The ampersand marks the button's access-key letter.
        SetDlgItemTextW(box, IDYES, L"&Sim");
        SetDlgItemTextW(box, IDNO, L"&N\u00e3o");
        current_->done_ = true;
      }
    }
    // The event is always passed on, renamed or not.
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }
  // thread_local so the hook running on a thread finds that thread's renamer and no other.
  static thread_local ButtonRenamer* current_;
  HHOOK hook_;
  bool done_ = false;
};
thread_local ButtonRenamer* ButtonRenamer::current_ = nullptr;

}  // namespace

// True only for OK; Cancel, Esc or closing the box return false and nothing is deleted.
bool ConfirmDelete(HWND owner) {
  ButtonRenamer renamer;
  const std::wstring text = ui::Wide("Apaga registro?");
  const std::wstring caption = ui::Wide("Confirmação");
  return MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONQUESTION) ==
         IDOK;
}

// Titled with the application's name; true only for Yes.
bool AskYesNo(HWND owner, const char* utf8_text) {
  ButtonRenamer renamer;
  const std::wstring text = ui::Wide(utf8_text);
  return MessageBoxW(owner, text.c_str(), form::ApplicationTitle(), MB_YESNO | MB_ICONQUESTION) ==
         IDYES;
}

// Declined means the user already said no, so nothing is shown; any other exception's what() text
// is shown, read as UTF-8.
void ShowDataError(HWND control, const std::exception& error) noexcept {
  if (dynamic_cast<const db::Declined*>(&error)) return;
  ShowDataError(control, error.what());
}

void ShowDataError(HWND control, const char* utf8_text) noexcept {
  try {
    // The box is owned by the control's top-level window, but only while that window is visible;
    // otherwise it gets no owner.
    HWND owner = control ? GetAncestor(control, GA_ROOT) : nullptr;
    if (owner && !IsWindowVisible(owner)) owner = nullptr;
    ui::ShowErrorBox(owner, ui::Wide(utf8_text));
  } catch (...) {
    // Nothing more can be said: the action is abandoned either way.
  }
}

namespace {

// What escaped a data control's handler: shown as a data error.
void ShowUncaught(HWND control, const std::exception* error) noexcept {
  // A null error means what escaped was not a std::exception, so only a generic text can be shown.
  if (error) {
    ShowDataError(control, *error);
  } else {
    ShowDataError(control, "Unexpected error");
  }
}

}  // namespace

// -------------------------------------------------------------------- grid

DBGrid::DBGrid(HWND parent, int id, const RECT& where, HFONT font, db::TableDataset& data,
               std::vector<Column> columns)
    : font_(font), data_(data), columns_(std::move(columns)) {
  // CS_DBLCLKS turns a quick second click into WM_LBUTTONDBLCLK, which Handle treats as an
  // ordinary click.
  RegisterClassOnce(kGridClass, nullptr, CS_DBLCLKS);
  // WS_CLIPCHILDREN keeps the grid's painting from drawing over the editor child.
  window_ = Create(kGridClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN,
                   WS_EX_CLIENTEDGE, where.left, where.top, where.right - where.left,
                   where.bottom - where.top, parent, id);
  // The row height follows the font, as the cells' text needs it.
  HDC dc = GetDC(window_);
  {
    win::SelectGuard select(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Four pixels of space around the font's height, for data rows and the title row alike; a
    // 13-pixel font gives 17-pixel rows.
    row_height_ = metrics.tmHeight + 4;
  }
  ReleaseDC(window_, dc);
  // Created hidden and empty; ShowEditor and PlaceEditor put it over a cell. As the grid's child,
  // its EN_CHANGE reaches the grid's WM_COMMAND.
  editor_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0, window_,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // The subclass carries this grid, so EditorProc can hand navigation keys to the grid before the
  // edit control sees them.
  SetWindowSubclass(editor_, EditorProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

DBGrid::~DBGrid() {
  // The window itself goes with the base.
  if (hwnd()) RemoveWindowSubclass(editor_, EditorProc, 0);
}

// Maps a grid column to the dataset's column index by field name; -1 for a column out of range or
// a field the table lacks, which is then drawn but never edited.
int DBGrid::Field(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return -1;
  return data_.FindColumn(columns_[static_cast<size_t>(column)].field);
}

// Whole rows that fit below the title row, at least 1; a 200-pixel client with 17-pixel rows gives
// (200 - 17) / 17 = 10.
int DBGrid::VisibleRows() const {
  RECT client;
  GetClientRect(window_, &client);
  return std::max(1, static_cast<int>((client.bottom - row_height_) / row_height_));
}

// Rows are placed relative to top_: row top_ sits just under the title and top_ - 1 is the title
// row itself. With top_ 5 and 17-pixel rows, shown row 7 starts at 17 * (1 + 2) = 51.
RECT DBGrid::CellRect(int shown_row, int column) const {
  int left = kIndicatorWidth;
  for (int c = 0; c < column; ++c) left += columns_[static_cast<size_t>(c)].width;
  const int top = row_height_ * (1 + shown_row - top_);
  return RECT{left, top, left + columns_[static_cast<size_t>(column)].width, top + row_height_};
}

// Scrolls the least distance that brings the current row into view, then clamps top_ between 0 and
// the start of the last full page. With 30 rows, 10 visible and current 25 from top 0: top becomes
// 16, within min(16, 20).
void DBGrid::ScrollToCurrent() {
  const int current = data_.current();
  const int visible = VisibleRows();
  if (current < 0) {
    top_ = 0;
    return;
  }
  if (current < top_) top_ = current;
  if (current >= top_ + visible) top_ = current - visible + 1;
  top_ = std::max(0, std::min(top_, std::max(0, data_.RowCount() - visible)));
}

void DBGrid::DataChanged() {
  // Nothing is done once the grid window is gone.
  if (!IsWindow(window_)) return;
  ScrollToCurrent();
  if (editor_shown_) {
    // Saved, dropped or moved away from: the edit of that cell is over. A
    // keystroke the row just took leaves the editor's text and caret alone.
    if (!editor_writing_ && (!data_.editing() || data_.current() != editor_row_)) {
      HideEditor();
    } else {
      PlaceEditor();
    }
  }
  // FALSE: no erase is needed, since Paint fills the whole client area itself.
  InvalidateRect(window_, nullptr, FALSE);
}

// Opens the editor on the current cell with the cell's text, all of it
// selected: typing replaces it, the editing keys move inside it.
void DBGrid::LoadEditor() {
  // The loaded cell is remembered so later moves of the current row or column can be compared with
  // it.
  editor_row_ = data_.current();
  editor_column_ = column_;
  const int field = Field(column_);
  const std::wstring text = ToWide(data_.Text(editor_row_, field));
  // The EN_CHANGE that SetWindowTextW sends is ignored through setting_editor_; loading a cell
  // must not start editing its row.
  setting_editor_ = true;
  SetWindowTextW(editor_, text.c_str());
  setting_editor_ = false;
  const int limit = data_.MaxLength(field);
  // An unlimited column gets a very large limit rather than 0.
  SendMessageW(editor_, EM_LIMITTEXT, static_cast<WPARAM>(limit > 0 ? limit : 0x7FFFFFFE), 0);
  SendMessageW(editor_, EM_SETREADONLY, field < 0, 0);
  SendMessageW(editor_, EM_SETSEL, 0, -1);
  PlaceEditor();
}

void DBGrid::PlaceEditor() {
  // The editor sits inside the cell, leaving two pixels at the left and top and one at the right
  // and bottom for the cell's edges.
  RECT cell = CellRect(editor_row_, editor_column_);
  MoveWindow(editor_, cell.left + 2, cell.top + 2, cell.right - cell.left - 3,
             cell.bottom - cell.top - 3, TRUE);
}

void DBGrid::ShowEditor() {
  // Opens only on an active dataset with a current row, over a column bound to a field.
  if (!data_.active() || data_.current() < 0 || Field(column_) < 0) return;
  // Reloads only when opening or when the cell changed; an editor already on this cell keeps its
  // text, caret and selection.
  if (!editor_shown_ || editor_row_ != data_.current() || editor_column_ != column_) {
    LoadEditor();
    editor_shown_ = true;
    ShowWindow(editor_, SW_SHOW);
    InvalidateRect(window_, nullptr, FALSE);
  }
  // Focus goes to the editor only when the grid itself had it, so a call while focus is elsewhere
  // does not take it.
  if (GetFocus() == window_) SetFocus(editor_);
}

void DBGrid::HideEditor() {
  if (!editor_shown_) return;
  editor_shown_ = false;
  editor_row_ = editor_column_ = -1;
  // Focus returns to the grid only when the editor was the one holding it.
  const bool had_focus = GetFocus() == editor_;
  ShowWindow(editor_, SW_HIDE);
  if (had_focus) SetFocus(window_);
  InvalidateRect(window_, nullptr, FALSE);
}

// The open editor goes with the current cell along its row (loaded with the
// new cell's text); on another row it closes.
void DBGrid::FollowCurrentCell() {
  if (!editor_shown_) return;
  if (data_.current() != editor_row_ || Field(column_) < 0) {
    HideEditor();
  } else if (column_ != editor_column_) {
    LoadEditor();
    InvalidateRect(window_, nullptr, FALSE);
  }
}

void DBGrid::EditorChanged() {
  // Ignored while a cell is being loaded or while the editor is hidden.
  if (setting_editor_ || !editor_shown_) return;
  // Every keystroke goes into the field of the editor's own cell: the row is
  // then changed and is saved when the row is left. Starting the edit on the
  // first keystroke notifies with the field's old value, which must not be
  // put back into the editor.
  editor_writing_ = true;
  // Clears editor_writing_ on leaving, even when SetText throws.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{editor_writing_};
  // Writes into the field of the cell the editor was loaded for, which can differ from column_;
  // SetText starts editing the row if it was only being browsed.
  data_.SetText(Field(editor_column_), ToU16(form::TextOf(editor_)));
}

void DBGrid::Typed(wchar_t character) {
  // Nothing is typed into an inactive dataset or an unbound column.
  if (!data_.active() || Field(column_) < 0) return;
  const bool open_here =
      editor_shown_ && editor_row_ == data_.current() && editor_column_ == column_;
  if (!open_here) {
    if (!data_.editing()) {
      data_.Edit();  // on an empty table this starts a new row, events included
      // When Edit did not leave the dataset editing, the character is dropped.
      if (!data_.editing()) return;
    }
    if (data_.current() < 0) return;
    ShowEditor();
    if (!editor_shown_) return;
  }
  // The character goes on from where the editor's caret or selection is.
  SetFocus(editor_);
  // Repeat count 1; the edit control types the character where its caret is, and its EN_CHANGE
  // then writes the field through EditorChanged.
  SendMessageW(editor_, WM_CHAR, character, 1);
}

// Down: past the last row a new row starts, unless the new row is the one
// there and nothing was typed into it.
void DBGrid::NextRow() {
  if (!data_.active()) return;
  // An untouched new row on the last line stops Down, so repeated presses never stack empty rows;
  // elsewhere it is dropped before moving.
  if (data_.state() == db::State::kInsert && !data_.modified()) {
    if (data_.eof()) return;
    data_.Cancel();
  }
  // MoveBy returns 0 on the last row, and only then is a new row appended.
  if (data_.MoveBy(1) == 0 && data_.eof()) data_.Append();
}

void DBGrid::PriorRow() {
  if (!data_.active()) return;
  // Up from an untouched new last row only drops it, without moving a further row.
  if (data_.state() == db::State::kInsert && !data_.modified() && data_.eof()) {
    data_.Cancel();
    return;
  }
  data_.MoveBy(-1);
}

void DBGrid::Tab(bool forward) {
  // Tab past the last column wraps to the first column of the next row, which may append one;
  // Shift+Tab before the first column goes to the last column of the row above, except on the
  // first row, where it stays.
  const int last = static_cast<int>(columns_.size()) - 1;
  if (forward) {
    if (column_ < last) {
      ++column_;
    } else {
      column_ = 0;
      NextRow();
    }
  } else {
    if (column_ > 0) {
      --column_;
    } else if (!data_.bof()) {
      column_ = last;
      PriorRow();
    }
  }
  InvalidateRect(window_, nullptr, FALSE);
}

void DBGrid::KeyDown(WPARAM key) {
  if (!data_.active()) return;  // a table that did not open takes nothing
  const bool control = KeyHeld(VK_CONTROL);
  const bool shift = KeyHeld(VK_SHIFT);
  switch (key) {
    // Row moves close the editor first; what was typed is already in the row through
    // EditorChanged, so the dataset saves it when moving.
    case VK_UP: HideEditor(); PriorRow(); break;
    case VK_DOWN: HideEditor(); NextRow(); break;
    // A page is VisibleRows rows; MoveBy stops short at either end.
    case VK_PRIOR: HideEditor(); data_.MoveBy(-VisibleRows()); break;
    case VK_NEXT: HideEditor(); data_.MoveBy(VisibleRows()); break;
    // Ctrl+Home goes to the first row, Home alone to the first column; End and Ctrl+End likewise
    // go to the last.
    case VK_HOME:
      if (control) {
        HideEditor();
        data_.First();
      } else {
        column_ = 0;
      }
      break;
    case VK_END:
      if (control) {
        HideEditor();
        data_.Last();
      } else {
        column_ = static_cast<int>(columns_.size()) - 1;
      }
      break;
    case VK_LEFT: if (column_ > 0) --column_; break;
    case VK_RIGHT: if (column_ + 1 < static_cast<int>(columns_.size())) ++column_; break;
    case VK_TAB: Tab(!shift); break;
    case VK_INSERT:
      // Only plain Insert starts a row; with Ctrl or Shift the key is left alone.
      if (!control && !shift) {
        HideEditor();
        data_.Insert();
      }
      break;
    case VK_DELETE:
      // Ctrl+Delete deletes the row after confirmation; plain Delete does nothing here, while in
      // the editor it deletes text.
      if (control && data_.active() && data_.RowCount() > 0 &&
          ConfirmDelete(GetAncestor(window_, GA_ROOT))) {
        HideEditor();
        data_.Delete();
      }
      break;
    case VK_RETURN:
      // Enter saves a row being edited or inserted, or else opens the editor; a failed Post throws
      // with the editor already closed and the row still in its state.
      if (data_.editing()) {
        HideEditor();
        data_.Post();
      } else {
        ShowEditor();
      }
      break;
    case VK_F2: ShowEditor(); break;
    case VK_ESCAPE:
      // Esc drops every change of the row, not only the cell's.
      HideEditor();
      if (data_.active()) data_.Cancel();
      break;
    // Other keys return before the resynchronising steps below.
    default: return;
  }
  // After any key taken, an open editor follows the current cell or closes.
  FollowCurrentCell();
  InvalidateRect(window_, nullptr, FALSE);
}

// Keys the in-place editor hands to the grid; true when taken.
bool DBGrid::EditorKey(WPARAM key) {
  const bool control = KeyHeld(VK_CONTROL);
  switch (key) {
    // These keys always go to the grid, whatever else is held.
    case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_TAB: case VK_RETURN:
    case VK_ESCAPE:
      break;
    case VK_INSERT:
      // Ctrl+Insert and Shift+Insert stay with the edit control.
      if (control || KeyHeld(VK_SHIFT)) return false;
      break;
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
      // Without Ctrl these keys edit the editor's text; with Ctrl they act on rows.
      if (!control) return false;
      break;
    default:
      return false;
  }
  KeyDown(key);
  return true;
}

void DBGrid::MouseDown(int x, int y) {
  // Focus comes first, so a click on the title row or empty space still takes it.
  SetFocus(window_);
  if (!data_.active() || y < row_height_ || x < 0) return;
  // With 17-pixel rows, y 60 and top_ 3: 3 + (60 - 17) / 17 = 5.
  const int row = top_ + (y - row_height_) / row_height_;
  if (row >= data_.RowCount()) return;
  // Stays -1 for a click on the indicator or past the last column; the row can still change, but
  // column_ is kept.
  int column = -1;
  int left = kIndicatorWidth;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (x >= left && x < left + columns_[c].width) column = static_cast<int>(c);
    left += columns_[c].width;
  }
  // A second click on the current cell opens the editor there.
  if (row == data_.current() && column == column_ && column >= 0) {
    ShowEditor();
    SetFocus(editor_);
    return;
  }
  // Another cell: the editor closes (a second click opens it there).
  HideEditor();
  // MoveTo saves or drops the row being edited; a failed save throws and the current row stays
  // where it was.
  if (row != data_.current()) data_.MoveTo(row);
  if (column >= 0) column_ = column;
  InvalidateRect(window_, nullptr, FALSE);
}

// Focus went from the grid (or its editor) to `to`. Leaving for another
// control of the same window drops a new row nothing was typed into;
// another window (a message box) is not leaving.
void DBGrid::FocusLeft(HWND to) {
  // Moving between the grid and its own editor is not leaving.
  if (to == window_ || to == editor_) return;
  // Repainted because the selected cell is highlighted only while the grid has focus.
  InvalidateRect(window_, nullptr, FALSE);
  HWND root = GetAncestor(window_, GA_ROOT);
  // A null target or a window outside this one is not leaving.
  if (!to || !IsChild(root, to)) return;
  if (data_.state() == db::State::kInsert && !data_.modified()) {
    HideEditor();
    data_.Cancel();
  }
}

// Draws the title row, then the indicator and cells of each visible row; the selected cell is
// highlighted only while the grid itself, not its editor, has focus.
void DBGrid::Paint(HDC dc) {
  RECT client;
  GetClientRect(window_, &client);
  win::SelectGuard select(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  const bool focused = GetFocus() == window_;
  // Title row: the fields' names (or the column's own, unbound).
  RECT corner{0, 0, kIndicatorWidth, row_height_};
  FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &corner, BDR_RAISEDINNER, BF_RECT);
  for (size_t c = 0; c < columns_.size(); ++c) {
    // top_ - 1 puts the title cells at the top of the client area.
    RECT title = CellRect(top_ - 1, static_cast<int>(c));
    FillRect(dc, &title, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &title, BDR_RAISEDINNER, BF_RECT);
    // An unbound column shows its own field name.
    std::wstring name = ToWide(columns_[c].field);
    const int field = Field(static_cast<int>(c));
    if (field >= 0) name = ToWide(data_.columns()[static_cast<size_t>(field)].name);
    RECT text = title;
    InflateRect(&text, -2, -1);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  // An inactive dataset draws only the title row.
  const int rows = data_.active() ? data_.RowCount() : 0;
  const int visible = VisibleRows();
  // "<=" also draws the row partly cut off at the bottom.
  for (int i = 0; i <= visible && top_ + i < rows; ++i) {
    const int row = top_ + i;
    const bool current = row == data_.current();
    RECT indicator{0, row_height_ * (1 + i), kIndicatorWidth, row_height_ * (2 + i)};
    FillRect(dc, &indicator, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &indicator, BDR_RAISEDINNER, BF_RECT);
    if (current) {
      // Browsing: an arrow; editing: an I-beam; a new row: a star.
      SetTextColor(dc, RGB(0, 0, 0));
      const int mid_y = (indicator.top + indicator.bottom) / 2;
      if (data_.state() == db::State::kBrowse) {
        POINT arrow[] = {{3, mid_y - 4}, {7, mid_y}, {3, mid_y + 4}};
        HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
        Polygon(dc, arrow, 3);
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
      } else {
        const wchar_t* mark = data_.state() == db::State::kInsert ? L"*" : L"I";
        DrawTextW(dc, mark, 1, &indicator, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      }
    }
    for (size_t c = 0; c < columns_.size(); ++c) {
      RECT cell = CellRect(row, static_cast<int>(c));
      const bool selected = current && static_cast<int>(c) == column_ && focused;
      if (selected) {
        FillRect(dc, &cell, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      }
      // An unbound column's cell asks the dataset for field -1.
      const std::wstring text = ToWide(data_.Text(row, Field(static_cast<int>(c))));
      RECT inner = cell;
      InflateRect(&inner, -2, 0);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inner,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
  }
}

LRESULT DBGrid::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages sent while Create runs, before window_ is set, go to the base handler.
  if (!window_) return Window::Handle(message, wparam, lparam);  // being created
  switch (message) {
    case WM_GETDLGCODE:
      // All keys, Tab and Enter included, so dialog navigation does not take them from the grid.
      return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_KEYDOWN:
      KeyDown(wparam);
      return 0;
    case WM_CHAR:
      // Only printable characters without Ctrl; control characters such as Tab, Enter, Esc and
      // Backspace are below space and type nothing here.
      if (wparam >= L' ' && !KeyHeld(VK_CONTROL)) Typed(static_cast<wchar_t>(wparam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Read through short so negative coordinates stay negative.
      MouseDown(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_KILLFOCUS:
      // wparam is the window receiving focus, null when it is outside this program.
      FocusLeft(reinterpret_cast<HWND>(wparam));
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) == editor_ && HIWORD(wparam) == EN_CHANGE) {
        EditorChanged();
      }
      return 0;
    case WM_SIZE:
      // A new size changes VisibleRows, so the scroll position is checked again.
      DataChanged();
      return 0;
    case WM_ERASEBKGND:
      // Nonzero so the system does not erase; Paint fills the background.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window_, &paint);
      RECT client;
      GetClientRect(window_, &client);
      // Drawn off screen, then copied: no flicker while typing.
      win::MemoryDc memory(dc);
      // The bitmap has the client area's size; it and the memory DC are freed when this block
      // ends.
      win::GdiObject bitmap(CreateCompatibleBitmap(dc, client.right, client.bottom));
      {
        win::SelectGuard select(memory.get(), bitmap.get());
        Paint(memory.get());
        // Copied while the bitmap is still selected into the memory DC.
        BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
      }
      EndPaint(window_, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT draws straight into the given DC, without the off-screen copy.
      Paint(reinterpret_cast<HDC>(wparam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void DBGrid::Uncaught(const std::exception* error) {
  // Afterwards DataChanged brings the grid back in line with whatever state the dataset was left
  // in.
  ShowUncaught(window_, error);
  DataChanged();
}

LRESULT CALLBACK DBGrid::EditorProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                    UINT_PTR, DWORD_PTR reference) {
  return ui::Guard(window, [&] {
    // reference is the grid pointer given to SetWindowSubclass.
    return reinterpret_cast<DBGrid*>(reference)->EditorMessage(window, message, wparam, lparam);
  });
}

LRESULT DBGrid::EditorMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_KEYDOWN:
      // A key the grid takes never reaches the edit control.
      if (EditorKey(wparam)) return 0;
      break;
    case WM_CHAR:
      // Tab, Enter and Esc were handled as keys; they type nothing.
      if (wparam == L'\t' || wparam == L'\r' || wparam == L'\n' || wparam == 27) return 0;
      break;
    case WM_KILLFOCUS:
      // The edit control still gets its own default handling of focus loss.
      FocusLeft(reinterpret_cast<HWND>(wparam));
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

// --------------------------------------------------------------- navigator

namespace {

// In the same order as the enabled flags in DataChanged: first, prior, next, last, insert, delete,
// edit, post, cancel.
const char* const kHints[DBNavigator::kButtons] = {
    "Primeiro registro", "Registro anterior", "Próximo registro", "Último registro",
    "Inserir registro",  "Apagar registro",   "Editar registro",  "Gravar alterações",
    "Cancelar alterações"};

}  // namespace

// One of the navigator's buttons.
class DBNavigator::NavButton : public ui::Window {
 public:
  NavButton(DBNavigator& navigator, int index, HWND parent, const RECT& where, int id)
      : navigator_(navigator), index_(index) {
    // Buttons start disabled; DataChanged enables them from the dataset's state.
    RegisterClassOnce(kNavButtonClass, GetSysColorBrush(COLOR_BTNFACE));
    Create(kNavButtonClass, L"", WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, where.left, where.top,
           where.right - where.left, where.bottom - where.top, parent, id);
  }

 protected:
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  void Uncaught(const std::exception* error) override {
    ShowUncaught(hwnd(), error);
    navigator_.DataChanged();
  }

 private:
  DBNavigator& navigator_;
  int index_;
  bool pressed_ = false;
  bool tracking_ = false;
};

DBNavigator::DBNavigator(HWND parent, int id, int first_button_id, const RECT& where,
                         db::TableDataset& data)
    : data_(data) {
  form::RegisterContainerClass();
  const int width = where.right - where.left;
  const int height = where.bottom - where.top;
  window_ = form::Child(parent, form::kContainerClass, L"", WS_CLIPCHILDREN, where.left, where.top,
                      width, height, id, nullptr);
  // One tooltip window serves all buttons; TTF_SUBCLASS lets it watch each button's mouse messages
  // itself.
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  for (int i = 0; i < kButtons; ++i) {
    // Edges come from integer division, spreading the remainder: a 230-pixel bar with 9 buttons
    // gives edges 0, 25, 51, ..., widths 25 or 26.
    const int left = width * i / kButtons;
    const int right = width * (i + 1) / kButtons;
    // Buttons that take no focus: pressing one leaves the grid focused, as
    // the row being typed into must not count as left.
    auto& button = button_windows_[static_cast<size_t>(i)];
    button = std::make_unique<NavButton>(*this, i, window_, RECT{left, 0, right, height},
                                         first_button_id + i);
    buttons_[static_cast<size_t>(i)] = button->hwnd();
    const std::wstring hint = ui::Wide(kHints[i]);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    // With TTF_IDISHWND, uId is the button's window handle.
    tool.uId = reinterpret_cast<UINT_PTR>(buttons_[static_cast<size_t>(i)]);
    tool.lpszText = const_cast<wchar_t*>(hint.c_str());
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

DBNavigator::~DBNavigator() {
  // The buttons go with the bar; their objects after it.
  if (IsWindow(tips_)) DestroyWindow(tips_);
  if (IsWindow(window_)) DestroyWindow(window_);
}

void DBNavigator::DataChanged() {
  const bool active = data_.active();
  const bool editing = data_.editing();
  // First and Prior need a row before the current one and Next and Last one after it; with no rows
  // bof and eof are both true, so all four are off.
  const bool enabled[kButtons] = {
      active && !data_.bof(), active && !data_.bof(), active && !data_.eof(),
      active && !data_.eof(), active, active && data_.RowCount() > 0,
      active && !editing,     active && editing,    active && editing};
  for (int i = 0; i < kButtons; ++i) {
    HWND button = buttons_[static_cast<size_t>(i)];
    // Only a button whose enabled state differs is touched, so unchanged buttons are not
    // repainted.
    if (IsWindow(button) && (IsWindowEnabled(button) != FALSE) != enabled[i]) {
      EnableWindow(button, enabled[i]);
      // Repainted with erase, since the glyph changes from relief to colour.
      InvalidateRect(button, nullptr, TRUE);
    }
  }
}

void DBNavigator::Click(int button) {
  switch (button) {
    case kFirst: return data_.First();
    case kPrior: return data_.Prior();
    case kNext: return data_.Next();
    case kLast: return data_.Last();
    case kInsert: return data_.Insert();
    case kDelete:
      // Delete asks first; the other buttons act at once, and whatever the dataset throws goes to
      // the button's Uncaught.
      if (ConfirmDelete(GetAncestor(window_, GA_ROOT))) data_.Delete();
      return;
    case kEdit: return data_.Edit();
    case kPost: return data_.Post();
    case kCancel: return data_.Cancel();
    default: return;
  }
}

void DBNavigator::PaintButton(HWND button, HDC dc, int index, bool pressed) {
  RECT rect;
  GetClientRect(button, &rect);
  FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &rect, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  const bool enabled = IsWindowEnabled(button) != FALSE;
  // Pressed, the glyph moves one pixel right and down with the sunken face.
  const int cx = (rect.right + rect.left) / 2 + (pressed ? 1 : 0);
  const int cy = (rect.bottom + rect.top) / 2 + (pressed ? 1 : 0);
  // The glyph, drawn twice when disabled: a white relief under a grey one.
  const auto glyph = [&](COLORREF colour, int offset) {
    const int x = cx + offset;
    const int y = cy + offset;
    // Declared before the select guards, so the guards restore the DC before these objects are
    // freed.
    win::GdiObject brush(CreateSolidBrush(colour));
    win::GdiObject pen(CreatePen(PS_SOLID, 1, colour));
    win::GdiObject thick(CreatePen(PS_SOLID, 2, colour));
    win::SelectGuard select_brush(dc, brush.get());
    win::SelectGuard select_pen(dc, pen.get());
    // Tip at tip_x with the base 4 pixels behind it; direction -1 points left, 1 points right.
    const auto triangle = [&](int tip_x, int direction) {
      POINT points[] = {{tip_x, y}, {tip_x - 4 * direction, y - 4}, {tip_x - 4 * direction, y + 4}};
      Polygon(dc, points, 3);
    };
    switch (index) {
      case kFirst: Rectangle(dc, x - 5, y - 4, x - 3, y + 5); triangle(x - 2, -1); break;
      case kPrior: triangle(x - 2, -1); break;
      case kNext: triangle(x + 2, 1); break;
      case kLast: triangle(x + 2, 1); Rectangle(dc, x + 3, y - 4, x + 5, y + 5); break;
      case kInsert:
        Rectangle(dc, x - 5, y - 1, x + 6, y + 1);
        Rectangle(dc, x - 1, y - 5, x + 1, y + 6);
        break;
      case kDelete: Rectangle(dc, x - 5, y - 1, x + 6, y + 1); break;
      case kEdit: {
        POINT points[] = {{x, y - 4}, {x - 5, y + 2}, {x + 5, y + 2}};
        Polygon(dc, points, 3);
        break;
      }
      case kPost: {
        win::SelectGuard select_thick(dc, thick.get());
        MoveToEx(dc, x - 5, y, nullptr);
        LineTo(dc, x - 2, y + 3);
        LineTo(dc, x + 5, y - 4);
        break;
      }
      case kCancel: {
        win::SelectGuard select_thick(dc, thick.get());
        MoveToEx(dc, x - 4, y - 4, nullptr);
        LineTo(dc, x + 4, y + 4);
        MoveToEx(dc, x + 4, y - 4, nullptr);
        LineTo(dc, x - 4, y + 4);
        break;
      }
      default: break;
    }
  };
  if (enabled) {
    // Cancel is red, Post green, the others black.
    glyph(index == kCancel ? RGB(160, 0, 0) : index == kPost ? RGB(0, 120, 0) : RGB(0, 0, 0), 0);
  } else {
    // Disabled: a light copy offset one pixel, then grey over it, giving an engraved look.
    glyph(GetSysColor(COLOR_BTNHIGHLIGHT), 1);
    glyph(GetSysColor(COLOR_GRAYTEXT), 0);
  }
}

LRESULT DBNavigator::NavButton::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = hwnd();
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Capture keeps the button getting mouse messages after the pointer leaves it.
      pressed_ = tracking_ = true;
      SetCapture(window);
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      if (tracking_) {
        RECT rect;
        GetClientRect(window, &rect);
        const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        const bool inside = PtInRect(&rect, at) != FALSE;
        // The pressed look follows the pointer in and out while the button is held.
        if (inside != pressed_) {
          pressed_ = inside;
          InvalidateRect(window, nullptr, FALSE);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      // A click only when released inside, so dragging off the button cancels it.
      const bool click = tracking_ && pressed_;
      pressed_ = tracking_ = false;
      ReleaseCapture();
      InvalidateRect(window, nullptr, FALSE);
      if (click) navigator_.Click(index_);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Capture taken away ends the press without a click.
      pressed_ = tracking_ = false;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case BM_CLICK:
      // BM_CLICK clicks only an enabled button.
      if (IsWindowEnabled(window)) navigator_.Click(index_);
      return 0;
    case WM_ENABLE:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      PaintButton(window, dc, index_, pressed_);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintButton(window, reinterpret_cast<HDC>(wparam), index_, pressed_);
      return 0;
    default:
      break;
  }
  // Other messages go to the base window handler.
  return Window::Handle(message, wparam, lparam);
}

}  // namespace dbui
