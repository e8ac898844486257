/*
 * Rebuilds a record's attributes from an allow-list, so an unlisted key is dropped by default, and
 * gives the record a fresh trace id.
 */
#include "diag/sentry/log_scrub.h"

#include "diag/sentry/sentry_event.h"

namespace zvk::diag {

Json scrubLogRecord(Json record, const std::set<std::string>& allowedAttributes) {
  if (!record.is_object()) return record;
  Json kept = Json::object();
  if (const Json* attributes = sentry_event::object(record, "attributes")) {
    for (const auto& [key, value] : attributes->items()) {
      if (allowedAttributes.contains(key)) kept[key] = value;
    }
  }
  record["attributes"] = std::move(kept);
  // Replaced rather than erased, so the record still carries an id.
  record["trace_id"] = sentry_event::randomId();
  record.erase("span_id");
  return record;
}

}  // namespace zvk::diag
