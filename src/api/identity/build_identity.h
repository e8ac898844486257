// What the running build says about itself: version, release, distribution
// number and source commit, loaded once at start-up.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::api {

// Where the identity is read from: the package information (a map with
// "name", "version", "buildNumber"; null when unknown) and the runner's
// "buildIdentity" method (a map with "version", "commit"). Either may be
// absent, slow or failing.
struct BuildIdentitySources {
  std::function<Task<Json>()> packageInfo;
  std::function<Task<Json>()> runnerIdentity;

  // The posix stand-in: the package information of this build, no runner.
  static BuildIdentitySources standIn();
};

class BuildIdentity {
 public:
  std::string version;
  std::string release;
  std::string dist;
  std::optional<std::string> commit;

  // Never fails: reads both sources at once (package information for at most
  // 2 s, the runner for at most 500 ms).
  static Task<BuildIdentity> load(BuildIdentitySources sources = BuildIdentitySources::standIn());
  static BuildIdentity fromPackage(const std::string& platform, const Json& packageInfo, const Json& runnerMap);

  BuildIdentity windowsCrash(const Json& crashFields) const;
  Json stampUploader(const Json& report) const;

  static bool validVersion(const Json& value);
  static std::optional<std::string> shortCommit(const Json& value);

  // The process's identity once start-up has loaded it.
  static const std::optional<BuildIdentity>& current();
  static void setCurrent(std::optional<BuildIdentity> identity);
};

}  // namespace zvk::api
