// Sentry envelopes: a JSON header line, then items, each a JSON header line
// with the payload's length and the payload bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace zvk::diag {

struct EnvelopeItem {
  Json header;  // "type" and the item's own keys; "length" is added when built
  std::string payload;
};

struct Envelope {
  Json header;
  std::vector<EnvelopeItem> items;

  std::string serialize() const;
  // Nothing for a text that is not a well-formed envelope.
  static std::optional<Envelope> parse(std::string_view text);
};

}  // namespace zvk::diag
