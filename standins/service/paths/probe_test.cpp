// The probe's answers over a real listener: the exit IP is the caller's own
// address, which a client bound to another loopback address changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "service/paths/http_test_client.h"

namespace zvk::standins {
namespace {

testing::Fetched get(const StandinService& service, const std::string& path, const std::string& from = "127.0.0.1") {
  return testing::fetch(service, {.path = path, .from = from});
}

TEST(ProbePaths, ExitIpTraceAndGeolocationAnswerForTheCaller) {
  StandinService service;
  service.start();
  struct Case {
    const char* path;
    const char* from;
    const char* contentType;
    std::string body;
  };
  const Case cases[] = {
      {"/exit-ip", "127.0.0.1", "text/plain; charset=utf-8", "127.0.0.1\n"},
      {"/exit-ip", "127.0.0.2", "text/plain; charset=utf-8", "127.0.0.2\n"},
      {"/portal/tools/queryipjson", "127.0.0.3", "application/json; charset=utf-8", R"({"ip":"127.0.0.3","location":"日本 东京"})"},
      {"/portal/tools/queryipjson", "127.0.0.9", "application/json; charset=utf-8", R"({"ip":"127.0.0.9","location":""})"},
      {"/127.0.0.2/json/", "127.0.0.1", "application/json; charset=utf-8",
       R"({"ip":"127.0.0.2","country_name":"Hong Kong","city":"Hong Kong"})"},
      {"/127.0.0.4/json/", "127.0.0.1", "application/json; charset=utf-8", R"({"ip":"127.0.0.4","country_name":"Singapore"})"},
      {"/10.0.0.1/json/", "127.0.0.1", "application/json; charset=utf-8", R"({"ip":"10.0.0.1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + c.from);
    const auto answer = get(service, c.path, c.from);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, c.contentType);
    EXPECT_EQ(answer.body, c.body);
  }
  const auto trace = get(service, "/cdn-cgi/trace", "127.0.0.5");
  EXPECT_NE(trace.body.find("\nip=127.0.0.5\n"), std::string::npos) << trace.body;
  EXPECT_EQ(get(service, "/generate_204").status, 204);
  EXPECT_EQ(get(service, "/a/b/json/").status, 404) << "one address segment only";
}

// A node's server dials from 127.0.0.1 like anyone: the process holding the
// connection says which node it is. Here this test's process plays the node.
TEST(ProbePaths, AConnectionANodeHoldsAnswersAsTheNodesAddress) {
  StandinService carried({.nodeExits = {{"127.0.0.9", 0}, {"127.0.0.3", static_cast<int>(::getpid())}}});
  carried.start();
  EXPECT_EQ(get(carried, "/exit-ip").body, "127.0.0.3\n");
  EXPECT_EQ(get(carried, "/portal/tools/queryipjson").body, R"({"ip":"127.0.0.3","location":"日本 东京"})");
  EXPECT_NE(get(carried, "/cdn-cgi/trace").body.find("\nip=127.0.0.3\n"), std::string::npos);
  // Nodes that hold none of it: the caller's own address.
  StandinService direct({.nodeExits = {{"127.0.0.3", static_cast<int>(::getppid())}}});
  direct.start();
  EXPECT_EQ(get(direct, "/exit-ip").body, "127.0.0.1\n");
}

}  // namespace
}  // namespace zvk::standins
