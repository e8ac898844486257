// Read as UTF-16: getenv hands out the ANSI code page's form, which loses a
// user folder named in another script.
#include "core/util/environment.h"

#include <windows.h>

#include "core/win32/wide_text.h"

namespace zvk::core {

std::string environment(const std::string& name) {
  const std::wstring wideName = win32::fromUtf8(name);
  if (wideName.empty()) return {};
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (n == 0 || n >= size) return {};
  value.resize(n);
  return win32::toUtf8(value);
}

}  // namespace zvk::core
