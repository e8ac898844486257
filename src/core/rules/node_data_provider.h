// Node lookups that the rule code needs: by id, and over the node group list.
#pragma once

#include <cstdint>
#include <optional>

#include "core/util/json.h"
#include "core/util/json_fields.h"

namespace zvk::core {

class NodeDataProvider {
 public:
  virtual ~NodeDataProvider() = default;
  // A copy of the first node whose node_id equals the id.
  virtual std::optional<Json> findNodeById(std::int64_t id) const = 0;
  // Copies of the node group maps, in list order.
  virtual Json getNodeGroupList() const = 0;
  // Every node of every group (groups without node_list skipped), each copied
  // with the extra key group_name.
  virtual Json getAllNodesFlatList() const = 0;
};

// Answers over a node group list held by the caller; ids below 1 find nothing.
class NodeGroupListProvider final : public NodeDataProvider {
 public:
  explicit NodeGroupListProvider(const Json& groups) : groups_(groups) {}
  std::optional<Json> findNodeById(std::int64_t id) const override;
  Json getNodeGroupList() const override;
  Json getAllNodesFlatList() const override;

 private:
  const Json& groups_;
};

}  // namespace zvk::core
