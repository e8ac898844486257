/*
 * Writes an envelope as newline-framed text and reads such text back. Both directions rely on an
 * item's length, which is computed on writing and erased again on reading, so it lives only in the
 * text. Parsing consumes one view from the front, and a bad header or an overlong length rejects
 * the whole envelope.
 */
#include "diag/sentry/envelope.h"

namespace zvk::diag {

namespace {
// Non-UTF-8 bytes in a text become U+FFFD rather than an exception.
std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
}  // namespace

std::string Envelope::serialize() const {
  std::string out = dumpJson(header) + "\n";
  for (const auto& item : items) {
    Json itemHeader = item.header;
    // Set on a copy after the item's own keys, so a length already there gives way to the real
    // byte count.
    itemHeader["length"] = item.payload.size();
    out += dumpJson(itemHeader) + "\n" + item.payload + "\n";
  }
  return out;
}

std::optional<Envelope> Envelope::parse(std::string_view text) {
  auto line = [&text]() -> std::optional<std::string_view> {
    if (text.empty()) return std::nullopt;
    const auto end = text.find('\n');
    auto head = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return head;
  };
  Envelope envelope;
  const auto first = line();
  if (!first) return std::nullopt;
  envelope.header = Json::parse(*first, nullptr, false);
  if (!envelope.header.is_object()) return std::nullopt;
  while (!text.empty()) {
    const auto head = line();
    if (!head || head->empty()) break;
    EnvelopeItem item;
    item.header = Json::parse(*head, nullptr, false);
    if (!item.header.is_object()) return std::nullopt;
    const auto length = item.header.find("length");
    if (length != item.header.end() && length->is_number_unsigned()) {
      const auto n = length->get<std::size_t>();
      if (n > text.size()) return std::nullopt;
      // With length 3 the payload a, newline, b is taken whole, where reading by line would stop
      // at a.
      item.payload = std::string(text.substr(0, n));
      text.remove_prefix(n);
      if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    } else {
      item.payload = std::string(line().value_or(""));
    }
    item.header.erase("length");
    envelope.items.push_back(std::move(item));
  }
  return envelope;
}

}  // namespace zvk::diag
