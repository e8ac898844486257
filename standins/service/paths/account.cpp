// Signing in and renewing: each answers the account's whole data, as "/user/app" does.
#include "service/app_fields.h"
#include "service/paths/path_table.h"

namespace zvk::standins {

void addAccountPaths(PathTable& table, DemoApi& api) {
  table.add("POST", "/user/account/login", [&api](const InnerRequest& r) -> InnerAnswer {
    const auto& p = r.params;
    const auto account = p.is_object() ? api.accounts().signIn(p.value("email", Json()), p.value("password", Json()))
                                       : std::nullopt;
    if (!account) return {200, refusalBody(20001, "账号或密码错误")};
    return {200, okBody(api.appData(*account), "登录成功")};
  });
  table.add("/user/account/renew", [&api](const InnerRequest& r) -> InnerAnswer {
    return {200, okBody(selectAppFields(api.appData(api.accounts().forToken(requestToken(r))), r.params), "续期成功")};
  });
}

}  // namespace zvk::standins
