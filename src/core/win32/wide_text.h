// UTF-16 from the system to UTF-8 and back, always through UTF-8 itself,
// never through the ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zvk::core::win32 {

// Empty for text that is not valid UTF-16 (a lone surrogate).
std::string toUtf8(std::wstring_view wide);
// Empty for text that is not valid UTF-8.
std::wstring fromUtf8(std::string_view utf8);
// Bytes in the system's ANSI code page, as tools print them, to UTF-8.
std::string ansiToUtf8(std::string_view ansi);

}  // namespace zvk::core::win32
