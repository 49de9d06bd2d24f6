/*
 * Plain string helpers for companion programs: splitting a path at its last backslash or slash,
 * dropping the extension, joining folder and file, and comparing class names while ignoring ASCII
 * case.
 */
#include "configurador/companion.h"

#include <algorithm>

namespace companion {

namespace {

char AsciiLower(char c) {
  // Only A to Z are folded, so accented 1252 letters must match exactly.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t AfterLastSeparator(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  // With no separator the result is 0, so the folder is empty and the whole path is the name.
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string FolderOf(std::string_view program_path) {
  return std::string(program_path.substr(0, AfterLastSeparator(program_path)));
}

std::string FileTitle(std::string_view program_path) {
  std::string_view name = program_path.substr(AfterLastSeparator(program_path));
  const size_t dot = name.rfind('.');
  // The search covers the name only, so "C:\a.b\x" gives "x".
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string ProgramPath(std::string_view folder, std::string_view file) {
  std::string path(folder);
  // No separator is added here: the folder must already end with one, as FolderOf gives.
  path += file;
  return path;
}

bool SameClassName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace companion
