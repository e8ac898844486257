/*
 * Reads a JSON map of faults into a table keyed by channel and method, and plays a found fault on
 * a call. Parsing is strict: the first unknown key or bad value ends it with a reason, which the
 * table's parser turns into an exception naming the channel and method. When played, a fault
 * either answers in place of the real call or lets it run and alters its result.
 */
#include "runner/fault.h"

#include <stdexcept>

namespace zvk::runner {

std::optional<MethodFault> MethodFault::fromJson(const Json& value, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<MethodFault> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!value.is_object()) return fail("a fault is a map");
  MethodFault fault;
  for (const auto& [key, item] : value.items()) {
    if (key == "delay_ms") {
      if (!item.is_number_integer() || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 3'600'000) {
        return fail("delay_ms is 0 to 3600000");
      }
      fault.delay = core::Clock::Ms(item.get<std::int64_t>());
    } else if (key == "missing" || key == "hang") {
      if (!item.is_boolean()) return fail(key + " is true or false");
      (key == "missing" ? fault.missing : fault.hang) = item.get<bool>();
    } else if (key == "error") {
      if (!item.is_object() || !item.value("code", Json()).is_string()) return fail("error is {\"code\": text, \"message\": text}");
      fault.error = ChannelError{item["code"].get<std::string>(), item.value("message", std::string()),
                                 item.value("details", Json())};
    } else if (key == "reply") {
      fault.reply = item;
    } else if (key == "reply_fields") {
      if (!item.is_object()) return fail("reply_fields is a map");
      fault.replyFields = item;
    } else {
      return fail("unknown fault key " + key);
    }
  }
  return fault;
}

Task<CallResult> MethodFault::apply(Task<CallResult> answer) const {
  // The delay comes before the other checks, so it combines with them: delay_ms 3000 with missing
  // gives a missing-method result after three seconds.
  if (delay.count() > 0) co_await core::Clock::current().sleep(delay);
  // From here the first match wins: hang, then missing, then error. Each returns before the real
  // answer is awaited.
  if (hang) {
    // Sleeps until the caller's time-out cancels it.
    for (bool slept = true; slept;) slept = co_await core::Clock::current().sleep(std::chrono::hours(24));
    co_return CallResult::timedOut();
  }
  if (missing) co_return CallResult::missingMethod();
  if (error) co_return CallResult::failure(error->code, error->message, error->details);
  CallResult result = co_await std::move(answer);
  co_return change(std::move(result));
}

// A failed result passes through untouched, even with a reply set. A full reply beats
// reply_fields. The merge is one level deep: {"a":1,"b":2} with fields {"b":3} gives
// {"a":1,"b":3}, while a reply that is no map, such as "ok", becomes just {"b":3}.
CallResult MethodFault::change(CallResult result) const {
  if (!result.ok()) return result;
  if (reply) return CallResult::reply(*reply);
  if (replyFields.empty()) return result;
  Json changed = result.value().is_object() ? result.value() : Json::object();
  for (const auto& [key, item] : replyFields.items()) changed[key] = item;
  return CallResult::reply(std::move(changed));
}

// Both set and find go through this, so "x/y/proxy_service" and "proxy_service" share one entry,
// as do two channels with the same last segment.
std::string FaultTable::shortName(const std::string& channel) {
  const auto slash = channel.rfind('/');
  return slash == std::string::npos ? channel : channel.substr(slash + 1);
}

void FaultTable::set(const std::string& channel, const std::string& method, MethodFault fault) {
  faults_[{shortName(channel), method}] = std::move(fault);
}

// The pointer leads into the table: clear() ends it, and a later set() for the same key overwrites
// what it points to.
const MethodFault* FaultTable::find(const std::string& channel, const std::string& method) const {
  const auto it = faults_.find({shortName(channel), method});
  return it == faults_.end() ? nullptr : &it->second;
}

FaultTable FaultTable::fromJson(const Json& value) {
  if (!value.is_object()) throw std::invalid_argument("faults: a map of channels");
  FaultTable table;
  for (const auto& [channel, methods] : value.items()) {
    if (!methods.is_object()) throw std::invalid_argument("faults: " + channel + " is a map of methods");
    for (const auto& [method, item] : methods.items()) {
      std::string why;
      auto fault = MethodFault::fromJson(item, &why);
      if (!fault) throw std::invalid_argument("faults: " + channel + "." + method + ": " + why);
      table.set(channel, method, std::move(*fault));
    }
  }
  return table;
}

}  // namespace zvk::runner
