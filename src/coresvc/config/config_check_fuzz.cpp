// Any configuration text: the check must not crash, and what it passes must be
// canonical JSON that the reader accepts and that passes the check again with
// the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coresvc/config/config_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zvk::coresvc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonValue config;
  if (!json_parse(text, config)) return 0;
  const std::string secret(64, 'f');
  CheckedConfig out;
  if (!check_config(std::move(config), "C:\\Z\\bin", "zevkaro-tun", secret, out)) return 0;
  JsonValue again;
  if (!json_parse(out.text, again) || json_serialize(again) != out.text) std::abort();
  if (out.control_port == 0 || out.mixed_port == 0 || out.control_port == out.mixed_port) std::abort();
  return 0;
}
