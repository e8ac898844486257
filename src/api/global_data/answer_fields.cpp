#include "api/global_data/answer_fields.h"

#include "core/util/text.h"

namespace zvk::api {

const Json* member(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

std::int64_t intOf(const Json* value) {
  if (value == nullptr) return 0;
  if (value->is_number_integer() || value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_string()) return core::text::parseInt(value->get_ref<const std::string&>()).value_or(0);
  return 0;
}

std::string nodeGroupListFault(const Json& groups) {
  if (!groups.is_array()) return std::string("not a list but ") + groups.type_name();
  for (const auto& group : groups) {
    if (!group.is_object()) return "a group is not a map";
    // A group without nodes is only empty.
    const Json* nodes = member(group, "node_list");
    if (nodes == nullptr || nodes->is_null()) continue;
    if (!nodes->is_array()) return "a group's node list is not a list";
    for (const auto& node : *nodes) {
      if (!node.is_object()) return "a node is not a map";
      if (intOf(member(node, "node_id")) <= 0) return "a node has no node id";
      const Json* name = member(node, "name");
      if (name != nullptr && !name->is_string()) return "a node name is not a text";
      const Json* port = member(node, "server_port");
      if (port != nullptr && !port->is_null() && intOf(port) <= 0) return "a node port is not a number";
    }
  }
  return {};
}

}  // namespace zvk::api
