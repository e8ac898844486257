/*
 * Walks a JSON list of node groups and hands back copies, passing over entries of the wrong JSON
 * type without an error, so malformed data leaves a lookup empty or a list shorter.
 */
#include "core/rules/node_data_provider.h"

#include "core/util/json_fields.h"
#include "core/util/tools.h"

namespace zvk::core {

std::optional<Json> NodeGroupListProvider::findNodeById(std::int64_t id) const {
  if (id < 1 || !groups_.is_array()) return std::nullopt;
  for (const auto& group : groups_) {
    if (!group.is_object()) continue;
    const auto list = group.find("node_list");
    if (list == group.end() || !list->is_array()) continue;
    for (const auto& node : *list) {
      if (!node.is_object()) continue;
      const auto nodeId = node.find("node_id");
      // A node_id stored as 12.0 or "12" does not match 12. The fallback 0 cannot match either,
      // because ids below 1 returned at the top.
      if (nodeId != node.end() && nodeId->is_number() && !nodeId->is_number_float() && field::toInt(*nodeId).value_or(0) == id) {
        return node;
      }
    }
  }
  return std::nullopt;
}

Json NodeGroupListProvider::getNodeGroupList() const {
  Json out = Json::array();
  if (!groups_.is_array()) return out;
  for (const auto& group : groups_) {
    if (group.is_object()) out.push_back(group);
  }
  return out;
}

Json NodeGroupListProvider::getAllNodesFlatList() const {
  Json out = Json::array();
  if (!groups_.is_array()) return out;
  for (const auto& group : groups_) {
    if (!group.is_object()) continue;
    const auto list = group.find("node_list");
    if (list == group.end() || !list->is_array()) continue;
    const std::string groupName = Tools::getStringValue(group, {"name"});
    for (const auto& node : *list) {
      if (!node.is_object()) continue;
      Json copy = node;
      // Written to the copy, so the source list stays as it is; a group_name the node already had
      // is replaced.
      copy["group_name"] = groupName;
      out.push_back(std::move(copy));
    }
  }
  return out;
}

}  // namespace zvk::core
