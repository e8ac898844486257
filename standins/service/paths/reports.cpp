// What the client reports: client-log events and the feedback images' tickets and results.
#include "service/client_log.h"
#include "service/feedback.h"
#include "service/paths/path_table.h"

namespace zvk::standins {

void addReportPaths(PathTable& table, DemoApi& api) {
  table.add("POST", "/user/client-log", [](const InnerRequest& r) -> InnerAnswer { return {200, clientLogAnswer(r.params)}; });
  // Asked with or without the leading "/"; the images answer a method other than POST themselves.
  for (const char* path : {"feedback/upload-ticket", "/feedback/upload-ticket", "feedback/upload-result",
                           "/feedback/upload-result"}) {
    table.add(path, [&api](const InnerRequest& r) { return api.feedback().handle(r); });
  }
}

}  // namespace zvk::standins
