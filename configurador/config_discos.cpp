// The "Discos" page: the drive list, its figures and pie, and the disk
// monitor.
#include "configurador/config.h"

#include <utility>

#include "configurador/config_ids.h"
#include "configurador/config_pages.h"
#include "configurador/startup_profile.h"

namespace config {

void Tconfigform::BuildDiscos(HWND page) {
  Label(page, "Selecione a Unidade", 18, 26, 200);
  startup_profile::Mark("page Discos: label");
  driver_ = std::make_unique<disk::DriveChooser>(page, kDriver, RECT{18, 42, 198, 66});
  startup_profile::Mark("page Discos: drive list (letters; names and icons come later)");
  Driver = driver_->handle();
  SendMessageW(Driver, WM_SETFONT, reinterpret_cast<WPARAM>(font_.font()), TRUE);

  struct Row { const char* caption; COLORREF key; };
  const Row rows[] = {{"Capacidade do Disco:", RGB(0, 0, 0)},
                      {"Espaço usado:", RGB(0, 0, 255)},
                      {"Espaço Livre:", RGB(255, 0, 255)}};
  // Each row: the colour key and caption, and under them the figure in
  // bytes at the left and in gigabytes at the right (a large disk's byte
  // count needs the whole line's width).
  const auto row_top = [](int row) { return 72 + row * 32; };
  for (int i = 0; i < 3; ++i) {
    const int y = row_top(i);
    HWND key = form::Child(page, L"STATIC", L"", SS_OWNERDRAW, 18, y + 1, 11, 11, 450 + i,
                         nullptr);
    SetWindowLongPtrW(key, GWLP_USERDATA, static_cast<LONG_PTR>(rows[i].key));
    Label(page, rows[i].caption, 34, y, 200);
  }
  // The figures stay empty until the first calculation.
  const auto figure = [&](int id, int row, int x, int width, DWORD align) {
    return form::Child(page, L"STATIC", L"", align | SS_NOPREFIX, x, row_top(row) + 15, width, 14,
                     id, font_.font());
  };
  lbTotalSpace = figure(kLbTotalSpace, 0, 34, 180, SS_LEFT);
  lbTotalGiga = figure(kLbTotalGiga, 0, 214, 100, SS_RIGHT);
  lbUsedSpace = figure(kLbUsedSpace, 1, 34, 180, SS_LEFT);
  lbUsadoGiga = figure(kLbUsadoGiga, 1, 214, 100, SS_RIGHT);
  lbFreeSpace = figure(kLbFreeSpace, 2, 34, 180, SS_LEFT);
  lbFreeGiga = figure(kLbFreeGiga, 2, 214, 100, SS_RIGHT);
  Chart1 = std::make_unique<disk::PieChart>(page, kChart1, RECT{18, 172, 314, 364});

  cbMonitorHD = CheckBox(page, kCbMonitorHD, "Monitorar Disco Rígido(HD)", 18, 392, 170);
  Label(page, "% Disco", 196, 372, 60);
  SpinEdit3 = Spin(page, kSpinEdit3, 196, 388, 52, 0, 100, names::kValorHD);
  ShowWindow(SpinEdit3.edit, SW_HIDE);
  ShowWindow(SpinEdit3.arrows, SW_HIDE);
  AddTip(SpinEdit3.edit, W("Porcentagem do disco a ser monitorada"));
  Button1 = form::Child(page, L"BUTTON", L"Calcular", BS_PUSHBUTTON | WS_TABSTOP, 256, 386, 60,
                      25, kButton1, font_.font());
  Group(page, "Monitorar Discos ", 8, 6, 316, 420);
}

void Tconfigform::cbMonitorHDClick() {
  const bool ticked = Checked(cbMonitorHD);
  ShowWindow(SpinEdit3.edit, ticked ? SW_SHOW : SW_HIDE);
  ShowWindow(SpinEdit3.arrows, ticked ? SW_SHOW : SW_HIDE);
  settings::WriteFlag(names::kMonitorHD, ticked);
}

// "Calcular": measures the chosen drive anew and replaces every figure, both
// slices and the footer.
void Tconfigform::Button1Click() {
  const disk::Usage usage = disk::MeasureDrive(driver_->drive());
  const std::pair<HWND, const std::string*> figures[] = {
      {lbFreeSpace, &usage.free_bytes},  {lbTotalSpace, &usage.total_bytes},
      {lbUsedSpace, &usage.used_bytes},  {lbTotalGiga, &usage.total_giga},
      {lbUsadoGiga, &usage.used_giga},   {lbFreeGiga, &usage.free_giga}};
  for (const auto& [label, text] : figures) SetWindowTextW(label, ui::Wide(*text).c_str());
  disk::ChartContent content;
  content.footer = usage.footer;
  content.slices = usage.slices;
  content.separators = disk::UserSeparators();
  Chart1->SetContent(std::move(content));
}

}  // namespace config
