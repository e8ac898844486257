// The process's environment set from tests, in UTF-8, as core::environment
// reads it back.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <string>

#ifdef _WIN32
#include "core/win32/wide_text.h"
#endif

namespace zvk::core::testing {

// On Windows an empty value removes the variable (_wputenv_s, which updates
// both the C runtime's copy and the system's); core::environment reads
// either as empty.
inline void setEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _wputenv_s(win32::fromUtf8(name).c_str(), win32::fromUtf8(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnvironment(const std::string& name) {
#ifdef _WIN32
  _wputenv_s(win32::fromUtf8(name).c_str(), L"");
#else
  ::unsetenv(name.c_str());
#endif
}

// The C runtime's local zone from TZ, or the system's again for "", so that
// calendar texts do not depend on the machine's zone.
inline void useTimeZone(const std::string& tz) {
  if (tz.empty()) {
    unsetEnvironment("TZ");
  } else {
    setEnvironment("TZ", tz);
  }
#ifdef _WIN32
  _tzset();
#else
  ::tzset();
#endif
}

}  // namespace zvk::core::testing
