// Where the exit-IP tool is: under the API base, only for a plain http(s)
// address with a host and no user, query or fragment.
#include <gtest/gtest.h>

#include "psox/exit/probe_targets.h"

namespace zvk::psox {
namespace {

TEST(ExitService, AddressRules) {
  struct Case {
    Json links;
    Json local;
    std::optional<std::string> uri;
  };
  const Case cases[] = {
      {{{"base_url", "https://api.example/v1///"}}, {}, "https://api.example/v1/portal/tools/queryipjson"},
      {{{"base_url", ""}}, {{"apiRootUrl", "http://127.0.0.1:8080"}}, "http://127.0.0.1:8080/portal/tools/queryipjson"},
      {{{"base_url", "https://api.example/?q=1"}}, {}, std::nullopt},
      {{{"base_url", "https://api.example/#top"}}, {}, std::nullopt},
      {{{"base_url", "https://user@api.example"}}, {}, std::nullopt},
      {{{"base_url", "ftp://api.example"}}, {}, std::nullopt},
      {{{"base_url", "https://"}}, {}, std::nullopt},
      {Json::object(), Json::object(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProbeTargets::diagnosticExitServiceUri(c.links, c.local), c.uri) << c.links.dump();
}

}  // namespace
}  // namespace zvk::psox
