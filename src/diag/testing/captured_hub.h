// A main hub whose transport keeps every envelope it is handed (tests).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diag/sentry/envelope.h"
#include "diag/sentry/sentry_hub.h"

namespace zvk::diag::testing {

struct CapturedHub {
  std::shared_ptr<std::vector<std::string>> sent = std::make_shared<std::vector<std::string>>();

  // Options with a valid DSN and the capturing transport.
  SentryOptions options() const {
    SentryOptions o;
    o.dsn = "https://0123456789abcdef0123456789abcdef@sentry.invalid/42";
    o.transport = std::make_shared<SentryTransport>([sent = sent](const SentryDsn&, std::string body) {
      sent->push_back(std::move(body));
    });
    return o;
  }

  // The payloads of every item of this type, parsed, in order.
  std::vector<Json> items(const std::string& type) const {
    std::vector<Json> out;
    for (const auto& body : *sent) {
      auto envelope = Envelope::parse(body);
      if (!envelope) continue;
      for (const auto& item : envelope->items) {
        if (item.header.value("type", "") == type) out.push_back(Json::parse(item.payload, nullptr, false));
      }
    }
    return out;
  }
  // Structured logs (or metrics) of one body (or name), flattened to plain attributes.
  std::vector<Json> records(const std::string& type, const std::string& key, const std::string& value) const {
    std::vector<Json> out;
    for (const auto& payload : items(type)) {
      const Json list = payload.value("items", Json::array());
      for (const auto& record : list) {
        if (record.value(key, "") != value) continue;
        Json plain = Json::object();
        const Json attributes = record.value("attributes", Json::object());
        for (const auto& [k, v] : attributes.items()) plain[k] = v["value"];
        out.push_back(plain);
      }
    }
    return out;
  }
  std::vector<EnvelopeItem> attachments() const {
    std::vector<EnvelopeItem> out;
    for (const auto& body : *sent) {
      if (auto envelope = Envelope::parse(body)) {
        for (const auto& item : envelope->items) {
          if (item.header.value("type", "") == "attachment") out.push_back(item);
        }
      }
    }
    return out;
  }
};

}  // namespace zvk::diag::testing
