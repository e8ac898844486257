#include "api/global_data/node_group_delta.h"

#include <cstddef>

namespace zvk::api {

namespace {

constexpr const char* kList = "node_group_list";
constexpr const char* kHash = "node_group_list_hash";
constexpr const char* kLoad = "node_load_list";

bool isWellFormedHash(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 16) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isNonEmptyList(const Json& map, const char* key) {
  if (!map.is_object()) return false;
  const auto it = map.find(key);
  return it != map.end() && it->is_array() && !it->empty();
}

void erase(Json& map, const char* key) {
  if (map.is_object()) map.erase(key);
}

void applyItem(Json& node, const Json& entry, std::size_t index, const char* key) {
  if (index < entry.size() && !entry[index].is_null()) {
    node[key] = entry[index];
  } else {
    node.erase(key);
  }
}

}  // namespace

std::string NodeGroupDelta::requestHash(const Json* cached) {
  if (cached == nullptr || !isNonEmptyList(*cached, kList)) return {};
  const auto it = cached->find(kHash);
  if (it == cached->end() || !isWellFormedHash(*it)) return {};
  return it->get<std::string>();
}

bool NodeGroupDelta::restore(Json& fresh, Json& cached) {
  if (!fresh.is_object()) return false;
  Json load;
  if (const auto it = fresh.find(kLoad); it != fresh.end()) {
    load = std::move(*it);
    fresh.erase(it);
  }
  if (fresh.contains(kList)) {
    if (!fresh.contains(kHash)) erase(cached, kHash);
    return false;
  }
  if (!load.is_array()) return false;
  if (!isNonEmptyList(cached, kList)) {
    erase(fresh, kHash);
    erase(cached, kHash);
    return false;
  }

  Json groups = copy(cached[kList]);
  std::size_t i = 0;
  bool mismatch = false;
  for (auto& group : groups) {
    if (!group.is_object()) continue;
    const auto nodes = group.find("node_list");
    if (nodes == group.end() || !nodes->is_array()) continue;
    for (auto& node : *nodes) {
      if (i >= load.size()) {
        mismatch = true;
        break;
      }
      const Json& entry = load[i];
      if (node.is_object() && entry.is_array()) {
        applyItem(node, entry, 0, "load_state");
        applyItem(node, entry, 1, "load_speed");
      }
      ++i;
    }
    if (mismatch) break;
  }
  if (mismatch || i != load.size()) {
    erase(fresh, kHash);
    erase(cached, kHash);
  }
  fresh[kList] = std::move(groups);
  return true;
}

Json NodeGroupDelta::copy(const Json& value) { return value; }

}  // namespace zvk::api
