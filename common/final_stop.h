// How an error's text ends in the error box: a full stop is added when the
// last character sorts after "." (so texts ending in a quote keep their end
// as they are). Code page 1252 bytes and UTF-16 units sort the same against
// ".", so the rule reads the same on the narrow text and on the wide text
// the box shows.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace ui {

template <typename Char>
std::basic_string<Char> WithFinalStopOf(std::basic_string_view<Char> text) {
  std::basic_string<Char> shown(text);
  if (!shown.empty() &&
      static_cast<std::make_unsigned_t<Char>>(shown.back()) > static_cast<unsigned>('.')) {
    shown.push_back(static_cast<Char>('.'));
  }
  return shown;
}

inline std::string WithFinalStop(std::string_view text) { return WithFinalStopOf(text); }
inline std::wstring WithFinalStop(std::wstring_view text) { return WithFinalStopOf(text); }

}  // namespace ui
