// What the client's probes and the tests' channel checks reach.
#include "service/paths/path_table.h"

namespace zvk::standins {

void addProbePaths(PathTable& table, DemoApi&) {
  // The connectivity check the core's delay tests fetch (over HTTPS on the trusted listener).
  table.add("/generate_204", [](const InnerRequest&) -> InnerAnswer { return {204, ""}; });
  // The request as the service opened it, whichever channel carried it.
  table.add("/echo", [](const InnerRequest& r) -> InnerAnswer {
    return {200, okBody({{"channel", r.channel}, {"method", r.method}, {"params", r.params}, {"headers", r.headers}})};
  });
}

}  // namespace zvk::standins
