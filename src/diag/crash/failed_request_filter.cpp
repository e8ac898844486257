/*
 * Sorts out failed HTTP requests among error events. apply() recognises one by its mechanism, or
 * by its error type together with a status of 400 or more or a bad response label, and passes
 * other events through untouched. Gateway statuses are handed to the callback and the event is
 * dropped; the rest get a fingerprint of marker and status, so that they group by status instead
 * of by message.
 */
#include "diag/crash/failed_request_filter.h"

#include "core/util/regex.h"
#include "diag/sentry/sentry_event.h"

namespace zvk::diag {

namespace {

// Takes three digits starting with 1 to 5, as in status code of 502, so the std::stoi on the
// capture cannot fail.
const core::Regex& statusPattern() {
  static const core::Regex re(R"(\bstatus code(?: of|:)?\s*([1-5]\d{2})\b)", {.caseless = true});
  return re;
}

// "[bad response]", "[badresponse]", and the error-kind type's dotted form.
const core::Regex& badResponseLabel() {
  static const core::Regex re(R"(\[(?:HttpError::Kind\.|HttpErrorKind\.)?bad ?response\])", {.caseless = true});
  return re;
}

std::optional<int> responseStatus(const Json& event) {
  const Json* contexts = sentry_event::object(event, "contexts");
  const Json* response = contexts ? sentry_event::object(*contexts, "response") : nullptr;
  if (!response) return std::nullopt;
  const auto it = response->find("status_code");
  if (it == response->end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  // A value outside 100 to 599 counts as no status, and statusCode() then tries the exception
  // texts.
  if (value < 100 || value > 599) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

bool SentryFailedRequestFilter::isGatewayStatus(int status) {
  return status == 502 || status == 503 || status == 504 || status == 520 || status == 522 || status == 524;
}

bool SentryFailedRequestFilter::hasFailedRequestFingerprint(const Json& event) {
  const auto fp = sentry_event::fingerprint(event);
  return fp && fp->size() == 2 && (*fp)[0] == kMarker;
}

bool SentryFailedRequestFilter::isFailedRequest(const Json& event) {
  for (const auto& e : sentry_event::exceptions(event)) {
    const Json* mechanism = sentry_event::object(e, "mechanism");
    if (mechanism && sentry_event::text(*mechanism, "type") == kMechanism) return true;
  }
  return false;
}

std::optional<int> SentryFailedRequestFilter::statusCode(const Json& event) {
  if (const auto status = responseStatus(event)) return status;
  for (const auto& e : sentry_event::exceptions(event)) {
    const auto value = sentry_event::text(e, "value");
    if (!value) continue;
    if (const auto match = statusPattern().firstMatch(*value)) return std::stoi((*match)[1]);
  }
  return std::nullopt;
}

std::optional<Json> SentryFailedRequestFilter::apply(Json event, const GatewaySink& gateway) {
  const bool failed = isFailedRequest(event);
  bool bad = false;
  const auto responseBad = responseStatus(event);
  for (const auto& e : sentry_event::exceptions(event)) {
    const auto type = sentry_event::text(e, "type");
    if (type != kErrorType && type != kQualifiedErrorType) continue;
    const auto value = sentry_event::text(e, "value");
    if ((responseBad && *responseBad >= 400) || (value && badResponseLabel().search(*value))) bad = true;
  }
  if (!failed && !bad) return event;
  const auto status = statusCode(event);
  // Known just by its mechanism and with no status to group by, the event is dropped. A bad
  // response goes on and is grouped as unknown.
  if (!status && !bad) return std::nullopt;
  if (status && isGatewayStatus(*status)) {
    std::optional<std::string> url;
    if (const Json* request = sentry_event::object(event, "request")) url = sentry_event::text(*request, "url");
    // The callback is optional: without it a gateway error is dropped all the same.
    if (gateway) gateway(*status, url);
    return std::nullopt;
  }
  event["fingerprint"] = Json::array({kMarker, status ? std::to_string(*status) : std::string("unknown")});
  return event;
}

}  // namespace zvk::diag
