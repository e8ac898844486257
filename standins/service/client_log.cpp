#include "client_log.h"

#include "core/util/regex.h"

namespace zvk::standins {

namespace {

constexpr int kStallSchema = 6;

bool isEventId(const Json& value) {
  static const core::Regex pattern("^[0-9a-f]{32}$");
  return value.is_string() && pattern.search(value.get_ref<const std::string&>());
}

std::string ok(Json data, const std::string& message = "") {
  return Json{{"code", 0}, {"message", message}, {"data", std::move(data)}}.dump();
}

}  // namespace

std::string clientLogAnswer(const Json& params) {
  const auto type = params.is_object() ? params.value("type", Json()) : Json();
  // The Windows client-log queue keeps a report until it is answered "ok".
  if (type != "network_stall" && type != "connection_summary") return ok({{"accepted", true}}, "ok");
  // The form channel carries nested maps as JSON texts.
  Json context = params.value("context", Json());
  if (context.is_string()) context = Json::parse(context.get<std::string>(), nullptr, false);
  if (!context.is_object()) context = Json::object();
  if (type == "connection_summary") {
    // The receipt names the summary it stored, so a client removes only that window.
    const Json id = context.value("summary_id", Json());
    const bool stored = isEventId(id) && context.value("schema", Json()) == 1;
    return ok({{"stored", stored}, {"summary_id", id}});
  }
  const Json eventId = context.value("event_id", Json());
  const Json phase = context.value("phase", Json());
  const Json schema = context.value("schema", Json());
  const bool valid = isEventId(eventId) && (phase == "started" || phase == "recovered" || phase == "interrupted");
  // Reports of an older schema are acknowledged but not kept.
  const bool oldSchema = valid && schema.is_number_integer() && schema.get<int>() < kStallSchema;
  return ok({{"stored", valid && !oldSchema},
             {"ignored_by_version", oldSchema},
             {"event_id", eventId},
             {"phase", phase}});
}

}  // namespace zvk::standins
