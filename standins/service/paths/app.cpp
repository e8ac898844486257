// The app's global data and the transport's compression dictionary.
#include "service/app_fields.h"
#include "service/paths/path_table.h"

namespace zvk::standins {

void addAppPaths(PathTable& table, DemoApi& api) {
  table.add("/user/app", [&api](const InnerRequest& r) -> InnerAnswer {
    return {200, okBody(selectAppFields(api.appData(api.accounts().forToken(requestToken(r))), r.params))};
  });
  table.add("/user/app/transport-dict", [&api](const InnerRequest& r) -> InnerAnswer {
    const auto [id, dictionary] = api.dictionary();
    if (id == 0) return {200, okBody({{"id", 0}})};
    const bool held = r.params.is_object() && r.params.value("have", Json(0)) == id;
    if (held) return {200, okBody({{"id", id}})};
    return {200, okBody({{"id", id}, {"dict", dictionary}})};
  });
}

}  // namespace zvk::standins
