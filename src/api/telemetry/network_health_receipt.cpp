/*
 * Judges two kinds of JSON receipt without keeping any state. The flags must be real booleans and
 * the ids must match, so an unclear answer counts as not delivered. summaryStored() reads the code
 * itself, while stallConfirmed() leaves that to Api::isResponseOk().
 */
#include "api/telemetry/network_health_receipt.h"

#include "api/api.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "core/util/tools.h"

namespace zvk::api {

namespace {

// The code written as text and read back as a whole integer ("0", 0, "-0").
bool codeIsZero(const Json& code) {
  // Text that is no whole integer, such as that of 0.0, ends in false, whether by value or by
  // exception.
  try {
    return !code.is_null() && core::text::parseInt(core::field::textOf(code)) == 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool isSummaryId(std::string_view id) {
  static const core::Regex pattern("^[a-f0-9]{32}$");
  return pattern.search(id);
}

// A missing key reads as null, which equals neither true nor "ok".
Json field(const Json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? Json() : *it;
}

}  // namespace

bool NetworkHealthReceipt::summaryStored(const Json& answer, std::string_view summaryId) {
  if (!answer.is_object() || !codeIsZero(field(answer, "code"))) return false;
  if (answer.contains("_api_bad_response") && answer["_api_bad_response"] != false) return false;
  if (!isSummaryId(summaryId)) return false;
  const Json data = field(answer, "data");
  // Either key makes this a receipt, and then both must be right; a message of "ok" cannot rescue
  // a bad one.
  if (data.is_object() && (data.contains("stored") || data.contains("summary_id"))) {
    return field(data, "stored") == true && field(data, "summary_id") == summaryId;
  }
  if ((data.is_array() || data.is_object()) && data.empty()) return field(answer, "message") == "ok";
  return false;
}

bool NetworkHealthReceipt::stallConfirmed(const Json& answer, const Json& report) {
  if (!Api::isResponseOk(answer) || !report.is_object()) return false;
  const Json data = field(answer, "data");
  if (!data.is_object()) return false;
  // Being ignored by version also settles the report, but the echo below must still match.
  if (!(field(data, "stored") == true || field(data, "ignored_by_version") == true)) return false;
  return field(data, "event_id") == field(report, "event_id") && field(data, "phase") == field(report, "phase");
}

}  // namespace zvk::api
