// The app's global data, the transport's compression dictionary and the
// user's favourite nodes.
#include "service/app_fields.h"
#include "service/paths/path_table.h"
#include "service/paths/request_values.h"

namespace zvk::standins {

namespace {

// A group without "node_list" counts as empty and a node without "node_id" as id 0.
// "node_group_list" itself must be present, as operator[] on a const Json has no fallback.
bool hasNode(const Json& data, std::int64_t id) {
  for (const auto& group : data["node_group_list"])
    for (const auto& node : group.value("node_list", Json::array()))
      if (node.value("node_id", std::int64_t{0}) == id) return true;
  return false;
}

}  // namespace

// The handlers keep a reference to api, so it must outlive the table.
void addAppPaths(PathTable& table, DemoApi& api) {
  table.add("/user/app", [&api](const InnerRequest& r) -> InnerAnswer {
    return {200, okBody(selectAppFields(api.appData(api.accounts().forToken(requestToken(r))), r.params))};
  });
  table.add("/user/app/transport-dict", [&api](const InnerRequest& r) -> InnerAnswer {
    const auto [id, dictionary] = api.dictionary();
    if (id == 0) return {200, okBody({{"id", 0}})};
    // Id 0 has already returned, so a missing "have", read as 0, never counts as held. The
    // comparison is between JSON values: with id 5, the number 5 matches but the text "5" does
    // not, and the dictionary is sent again.
    const bool held = r.params.is_object() && r.params.value("have", Json(0)) == id;
    if (held) return {200, okBody({{"id", id}})};
    return {200, okBody({{"id", id}, {"dict", dictionary}})};
  });
  // The plan comparison picture that "privilege_compare_image" names: a small orange PNG.
  table.add("GET", "/static/privilege-compare.png", [](const InnerRequest&) -> InnerAnswer {
    // The length is given because the data contains zero bytes: without it the string would end
    // before the ninth byte.
    static const std::string png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02\x00\x00\x00\xf0\xca\xea\x34\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\x36\x57\x11\x8e\x18\x90\x39\x00\xb7\xe2\x0d\xa1\xc8\x40\x1f\x79\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 73);
    return {200, png, "image/png"};
  });
  // Each call turns the node's favourite mark over.
  table.add("POST", "/user/node/collect", [&api](const InnerRequest& r) -> InnerAnswer {
    const auto id = intParam(r.params, "node_id");
    if (!id || !hasNode(api.appData(), *id)) return {200, refusalBody(40002, "节点不存在")};
    bool collected = false;
    const Account account = api.accounts().change(requestToken(r), [&](Account& a) {
      // erase gives 0 when the node was not marked, which is the case where it must now be
      // inserted. With {2} marked, a call for 2 erases it and leaves collected false.
      collected = a.collectedNodes.erase(*id) == 0;
      if (collected) a.collectedNodes.insert(*id);
    });
    Json data = api.appData(account);
    data["current_item_is_collected"] = collected;
    return {200, okBody(std::move(data), collected ? "收藏成功" : "已取消收藏")};
  });
}

}  // namespace zvk::standins
