/*
 * Decodes URL-encoded text and splits forms into a JSON object of texts. Pairs are cut apart
 * before decoding, so an escaped "&" or "=" stays inside its value.
 */
#include "form.h"

namespace zvk::standins {

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      const int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
      // A broken or cut-off escape keeps its "%" and the text after it is read as usual: "5%"
      // stays "5%", while "%41" gives 4 * 16 + 1 = 65, "A".
      if (hi < 0 || lo < 0) {
        out += c;
        continue;
      }
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

nlohmann::ordered_json parseForm(std::string_view text) {
  auto out = nlohmann::ordered_json::object();
  while (!text.empty()) {
    const auto amp = text.find('&');
    auto pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    // A repeated key keeps its last value.
    out[percentDecode(pair.substr(0, eq))] =
        eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
  }
  return out;
}

}  // namespace zvk::standins
