#include "api/identity/build_identity.h"

#include "core/async/with_timeout.h"
#include "core/util/regex.h"
#include "diag/crash/release_identity.h"

#ifndef ZVK_BUILD_COMMIT
#define ZVK_BUILD_COMMIT ""
#endif

namespace zvk::api {

namespace {

bool matches(const core::Regex& re, const Json& value) { return value.is_string() && re.search(value.get<std::string>()); }

std::string withoutDots(std::string text) {
  std::erase(text, '.');
  return text;
}

std::optional<BuildIdentity>& currentSlot() {
  static std::optional<BuildIdentity> identity;
  return identity;
}

Task<Json> guarded(std::function<Task<Json>()> source, std::int64_t limitMs, Json fallback) {
  if (!source) co_return fallback;
  try {
    auto value = co_await core::withTimeout(source(), core::Clock::Ms(limitMs));
    if (!value || value->is_null()) co_return fallback;
    co_return *value;
  } catch (...) {
    co_return fallback;
  }
}

}  // namespace

BuildIdentitySources BuildIdentitySources::standIn() {
  BuildIdentitySources sources;
  sources.packageInfo = []() -> Task<Json> { co_return Json{{"name", "zevkaro"}, {"version", "1.0.0"}, {"buildNumber", ""}}; };
  return sources;
}

bool BuildIdentity::validVersion(const Json& value) { return diag::ReleaseIdentity::validVersion(value); }

std::optional<std::string> BuildIdentity::shortCommit(const Json& value) { return diag::ReleaseIdentity::shortCommit(value); }

BuildIdentity BuildIdentity::fromPackage(const std::string& platform, const Json& packageInfo, const Json& runnerMap) {
  static const core::Regex namePattern("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,149}$");
  static const core::Regex buildPattern(R"(^\d{1,20}$)");
  const Json none;
  auto field = [&](const Json& map, const char* key) -> const Json& {
    if (!map.is_object()) return none;
    auto it = map.find(key);
    return it == map.end() ? none : *it;
  };
  BuildIdentity identity;
  if (validVersion(field(packageInfo, "version"))) {
    identity.version = field(packageInfo, "version").get<std::string>();
  } else if (validVersion(field(runnerMap, "version"))) {
    identity.version = field(runnerMap, "version").get<std::string>();
  } else {
    identity.version = "unknown";
  }
  const Json& name = field(packageInfo, "name");
  const std::string appName = matches(namePattern, name) ? name.get<std::string>() : platform;
  const Json& build = field(packageInfo, "buildNumber");
  const std::string buildNumber = matches(buildPattern, build) ? build.get<std::string>() : "";
  identity.release = appName + "@" + identity.version + (buildNumber.empty() ? "" : "+" + buildNumber);
  identity.dist = buildNumber.empty() ? withoutDots(identity.version) : buildNumber;
  identity.commit = shortCommit(Json(ZVK_BUILD_COMMIT));
  if (!identity.commit) identity.commit = shortCommit(Json("$Format:%H$"));
  if (!identity.commit) identity.commit = shortCommit(field(runnerMap, "commit"));
  return identity;
}

Task<BuildIdentity> BuildIdentity::load(BuildIdentitySources sources) {
  using namespace asio::experimental::awaitable_operators;
  auto [packageInfo, runnerMap] = co_await (guarded(sources.packageInfo, 2000, Json()) &&
                                            guarded(sources.runnerIdentity, 500, Json::object()));
  co_return fromPackage("windows", packageInfo, runnerMap);
}

BuildIdentity BuildIdentity::windowsCrash(const Json& crashFields) const {
  BuildIdentity crash;
  const Json version = crashFields.is_object() ? crashFields.value("build_version", Json()) : Json();
  crash.version = validVersion(version) ? version.get<std::string>() : "unknown";
  crash.release = release.substr(0, release.find('@')) + "@" + crash.version;
  crash.dist = withoutDots(crash.version);
  crash.commit = shortCommit(crashFields.is_object() ? crashFields.value("build_id", Json()) : Json());
  return crash;
}

Json BuildIdentity::stampUploader(const Json& report) const {
  if (!commit) return report;
  if (report.is_object() && report.contains("tags") && !report["tags"].is_object()) return report;
  Json stamped = report;
  Json tags = report.is_object() && report.contains("tags") ? report["tags"] : Json::object();
  tags["uploader_build_commit"] = *commit;
  stamped["tags"] = std::move(tags);
  return stamped;
}

const std::optional<BuildIdentity>& BuildIdentity::current() { return currentSlot(); }

void BuildIdentity::setCurrent(std::optional<BuildIdentity> identity) { currentSlot() = std::move(identity); }

}  // namespace zvk::api
