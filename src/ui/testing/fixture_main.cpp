// The UI fixture program: serves the fixture pages on the web surface, prints
// the page's address and runs until it is signalled or its time is up.
//   zvk_ui_fixture [--seconds N] [--route /bench/list?rows=5000]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/async/async.h"
#include "ui/nav/route_navigator.h"
#include "ui/page/runtime.h"
#include "ui/testing/fixture_pages.h"
#include "ui/testing/serve_fixture.h"

int main(int argc, char** argv) {
  using namespace zvk;
  int seconds = 120;
  std::string route = "/";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--route") == 0) route = argv[i + 1];
  }

  asio::io_context io;
  ui::Runtime runtime(io.get_executor());
  ui::testing::defineFixtureRoutes(runtime.navigator());
  runtime.navigator().jump(route);

  return ui::testing::serveFixture(io, runtime, {.assets = ui::testing::fixtureAsset}, seconds);
}
