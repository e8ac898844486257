// Fixed names and limits of the service.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zvk::coresvc {

inline constexpr char16_t kServiceName[] = u"zevkarocoresvc";
inline constexpr char16_t kCoreFileName[] = u"zevkarosox64.exe";
inline constexpr char16_t kRunnerFileName[] = u"Zevkaro.exe";
inline constexpr std::string_view kServiceVersion = "1/1.13.3330";
inline constexpr uint32_t kMaxFrame = 16777216;

// <dir>\zevkarocoresvc.exe
std::u16string service_exe_path(const std::u16string& dir);

}  // namespace zvk::coresvc
