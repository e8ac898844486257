// What the client's probes and the tests' channel checks reach: the
// connectivity check, the exit-IP answers (the caller's own address), a CDN
// trace and an IP-geolocation lookup. Every listener serves them, so the
// untrusted one gives each its certificate fault and the faults their others.
#include <map>
#include <string>

#include "service/paths/path_table.h"

namespace zvk::standins {

namespace {

struct Place {
  const char* country;
  const char* city;
  const char* location;  // as the service's own exit-IP tool words it
};

// The loopback addresses the stand-ins use, placed where a real service would place a node.
const std::map<std::string, Place>& places() {
  static const std::map<std::string, Place> table = {
      {"127.0.0.1", {"China", "Shanghai", "中国 上海"}},
      {"127.0.0.2", {"Hong Kong", "Hong Kong", "中国 香港"}},
      {"127.0.0.3", {"Japan", "Tokyo", "日本 东京"}},
      {"127.0.0.4", {"Singapore", "", "新加坡"}},
      {"127.0.0.5", {"United States", "Los Angeles", "美国 洛杉矶"}},
      {"127.0.0.12", {"Hong Kong", "Kowloon", "中国 香港"}},
      {"127.0.0.13", {"Japan", "Osaka", "日本 大阪"}},
  };
  return table;
}

InnerAnswer text(std::string body) { return {200, std::move(body), "text/plain; charset=utf-8"}; }

}  // namespace

void addProbePaths(PathTable& table, DemoApi&) {
  // The connectivity check the core's delay tests fetch (over HTTPS on the trusted listener).
  table.add("/generate_204", [](const InnerRequest&) -> InnerAnswer { return {204, ""}; });
  // The request as the service opened it, whichever channel carried it.
  table.add("/echo", [](const InnerRequest& r) -> InnerAnswer {
    return {200, okBody({{"channel", r.channel}, {"method", r.method}, {"params", r.params}, {"headers", r.headers}})};
  });
  // The service's exit-IP tool: a bare object, not the API's envelope.
  table.add("GET", "/portal/tools/queryipjson", [](const InnerRequest& r) -> InnerAnswer {
    const auto it = places().find(r.peer);
    return {200, Json{{"ip", r.peer}, {"location", it == places().end() ? "" : it->second.location}}.dump()};
  });
  // A public exit-IP echo: the address as plain text.
  table.add("GET", "/exit-ip", [](const InnerRequest& r) { return text(r.peer + "\n"); });
  table.add("GET", "/cdn-cgi/trace", [](const InnerRequest& r) {
    return text("fl=1f1\nh=127.0.0.1\nip=" + r.peer + "\nts=1798761600.000\nvisit_scheme=https\nloc=ZZ\nhttp=http/1.1\n");
  });
  // An IP-geolocation service: "/" + ip + "/json/"; an address it cannot place has neither country nor city.
  const auto geolocationPath = [](const std::string& path) {
    return path.size() > 7 && path.ends_with("/json/") && path.find('/', 1) == path.size() - 6;
  };
  table.addMatching("GET", geolocationPath, [](const InnerRequest& r) -> InnerAnswer {
    const std::string ip = r.path.substr(1, r.path.size() - 7);
    Json answer = {{"ip", ip}};
    if (const auto it = places().find(ip); it != places().end()) {
      answer["country_name"] = it->second.country;
      if (*it->second.city) answer["city"] = it->second.city;
    }
    return {200, answer.dump()};
  });
}

}  // namespace zvk::standins
