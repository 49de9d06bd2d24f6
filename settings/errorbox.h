// The one place where an error nobody handled is shown to the user.
#pragma once

#include <string_view>

namespace settings {

// A modal box with the error icon, the application title as caption and the
// error's text (with the final full stop rule). Returns when it is closed.
void ShowErrorBox(std::string_view text, std::string_view title);

}  // namespace settings
