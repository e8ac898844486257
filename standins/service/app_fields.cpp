/*
 * Trims an application-data object to the fields a request names. The field filter runs first;
 * then a matching hash swaps the node list for its loads, which can happen only if the filter kept
 * the list.
 */
#include "app_fields.h"

#include <set>
#include <sstream>
#include <string>

#include "service/paths/request_values.h"

namespace zvk::standins {

using Json = nlohmann::ordered_json;

namespace {

// The loads carry no node id, so their order, group by group, is the only link to the nodes: state
// 1 and speed 20 give [1,20], and a missing value gives null.
Json loadList(const Json& groups) {
  Json loads = Json::array();
  for (const auto& group : groups) {
    for (const auto& node : group.value("node_list", Json::array())) {
      loads.push_back(Json::array({node.value("load_state", Json()), node.value("load_speed", Json())}));
    }
  }
  return loads;
}

}  // namespace

Json selectAppFields(const Json& data, const Json& params) {
  const std::string fields = textParam(params, "fields");
  Json out = data;
  if (!fields.empty()) {
    std::set<std::string> wanted;
    std::stringstream in(fields);
    for (std::string field; std::getline(in, field, ',');) wanted.insert(field);
    // A client needs the hash beside the list to send it back as ngl_hash.
    if (wanted.count("node_group_list")) wanted.insert("node_group_list_hash");
    out = Json::object();
    for (const auto& [key, value] : data.items()) {
      if (wanted.count(key)) out[key] = value;
    }
  }
  const std::string hash = textParam(params, "ngl_hash");
  if (!hash.empty() && out.contains("node_group_list") && hash == data.value("node_group_list_hash", "")) {
    out["node_load_list"] = loadList(out["node_group_list"]);
    out.erase("node_group_list");
  }
  return out;
}

}  // namespace zvk::standins
