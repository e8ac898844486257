/*
 * Builds the payload in one pass, running both JSON texts through escapeTilde before joining, so
 * neither can contribute a separator of its own.
 */
#include "core/transport/payload.h"

namespace zvk::core {

std::string escapeTilde(std::string_view jsonText) {
  std::string out;
  out.reserve(jsonText.size());
  for (char c : jsonText) {
    if (c == '~') {
      out += "\\u007e";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string joinPayload(std::string_view headersJson, std::string_view method, std::string_view path,
                        std::string_view bodyJson) {
  std::string out = escapeTilde(headersJson);
  out += kPayloadSeparator;
  out += method;
  out += kPayloadSeparator;
  // Method and path are copied unescaped, unlike the two JSON texts.
  out += path;
  out += kPayloadSeparator;
  out += escapeTilde(bodyJson);
  return out;
}

}  // namespace zvk::core
