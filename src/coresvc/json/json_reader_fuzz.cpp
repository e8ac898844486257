// Any input: the reader must not crash, and what it accepts must serialise to
// a text it accepts again and that serialises unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "coresvc/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zvk::coresvc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  if (!json_parse(text, value)) return 0;
  std::string once = json_serialize(value);
  JsonValue again;
  if (!json_parse(once, again) || json_serialize(again) != once) std::abort();
  return 0;
}
