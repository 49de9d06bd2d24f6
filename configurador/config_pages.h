// What the settings window's files share. config.cpp holds the window
// itself: the frame and header, the control builders, the start-up load, the
// handlers common to every page, closing and the messages; each
// config_<page>.cpp builds one page and holds that page's own handlers.
#pragma once

#include <windows.h>

#include <string>

#include "configurador/form.h"
#include "settings/store_win.h"
#include "settings/value_names.h"

namespace config {

namespace names = settings::names;

inline std::wstring W(const char* utf8) { return ui::Wide(utf8); }

// Where "Inicializa com o Windows" and "Sempre Ligado" put their programs.
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\run";

// The settings key as the password and the longest recording are written:
// spelled with its trailing backslash, opened and never created.
inline const settings::StoreLocation kKeyWithSlash{HKEY_LOCAL_MACHINE, settings::kKeyPathSlash};

}  // namespace config
