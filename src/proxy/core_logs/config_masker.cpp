#include "proxy/core_logs/config_masker.h"

#include <array>

#include "core/util/text.h"

namespace zvk::proxy {

bool ConfigMasker::maskedKey(std::string_view key) {
  static constexpr std::array<std::string_view, 7> kNames{"password", "passwd", "secret", "token",
                                                          "uuid",     "public_key", "short_id"};
  const auto lower = core::text::toLower(key);
  for (auto name : kNames)
    if (lower == name) return true;
  return false;
}

void ConfigMasker::sanitizeConfig(Json& config) {
  if (!config.is_object()) return;
  for (auto& [key, value] : config.items()) {
    if (maskedKey(key)) {
      value = "***";
    } else if (value.is_object()) {
      sanitizeConfig(value);
    } else if (value.is_array()) {
      for (auto& item : value)
        if (item.is_object()) sanitizeConfig(item);
    }
  }
}

}  // namespace zvk::proxy
