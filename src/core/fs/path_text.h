// Paths from and to UTF-8 text. A std::filesystem::path made from a char
// string reads it in the ANSI code page under libstdc++ on Windows (while
// string() gives UTF-8), so a folder named in another script would change
// on the way: text that is UTF-8 goes through char8_t instead.
#pragma once

#include <filesystem>
#include <string>

namespace zvk::core::fs {

inline std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string textOf(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

// A file in a folder, with the platform's separator (what a user is shown).
inline std::string joinPath(const std::string& folder, const std::string& name) {
  return textOf(pathOf(folder) / pathOf(name));
}

}  // namespace zvk::core::fs
