// The main exit of a running proxy core configuration, read back from the
// configuration document: the exit outbound (a recovery selector or a bare
// VLESS outbound), its REALITY and primary trojan members, the member in use,
// and the hold that keeps the selector away from a failed entry address.
//
// The exit views the document's own outbound maps; selections made through
// the core's controller are written back with selected(), so the cached
// document keeps telling the truth about the running core.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"

namespace zvk::psox {

// Tag -> outbound map of one configuration document, viewing (not copying) its
// maps and keeping the document alive.
class OutboundIndex {
 public:
  OutboundIndex() = default;
  explicit OutboundIndex(std::shared_ptr<Json> config);

  Json* find(const std::string& tag) const;
  // Tags in configuration order (each once, at its first position).
  const std::vector<std::string>& tags() const { return order_; }
  const std::shared_ptr<Json>& config() const { return config_; }
  bool empty() const { return byTag_.empty(); }

 private:
  std::shared_ptr<Json> config_;
  std::map<std::string, Json*> byTag_;
  std::vector<std::string> order_;
};

class WindowsRealityExit {
 public:
  static constexpr std::chrono::seconds kFailedEntryHold{1800};

  // Every map with a text tag of the document's outbounds (a later duplicate replaces the earlier).
  static OutboundIndex outbounds(std::shared_ptr<Json> config);
  // The default of "trojan-out" when it is a visible member of it; otherwise "trojan-out".
  static std::string mainTag(const OutboundIndex& outbounds);
  // "trojan", "vless-reality" or nothing, for the outbound under mainTag (one selector level followed).
  static std::optional<std::string> mainProtocol(const std::shared_ptr<Json>& config);
  static std::optional<WindowsRealityExit> resolve(const OutboundIndex& outbounds, const std::string& tag);

  std::string tag() const;
  std::string realityTag() const;
  bool usingTrojan() const;
  // The selector's default while on trojan; else the primary trojan member's tag; nothing for a bare VLESS exit.
  std::optional<std::string> trojanTag() const;
  // Writes the member the controller accepted back into the selector (not for a bare VLESS exit).
  void selected(const std::string& tag);
  bool failedEntryHeld() const;
  void holdFailedEntry();
  // Carries a running hold of the previous configuration's exit under the same tag over to this one.
  bool inheritFailedEntry(const OutboundIndex& previous, const OutboundIndex& current);

  const Json& selector() const { return *selector_; }
  const Json& reality() const { return *reality_; }
  const Json* trojan() const { return trojan_; }
  bool bareVless() const { return trojan_ == nullptr; }

 private:
  WindowsRealityExit(std::shared_ptr<Json> owner, Json* selector, Json* reality, Json* trojan)
      : owner_(std::move(owner)), selector_(selector), reality_(reality), trojan_(trojan) {}

  struct Hold {
    std::chrono::steady_clock::time_point started;
  };
  std::shared_ptr<Hold> hold() const;
  void setHold(std::shared_ptr<Hold> hold);

  std::shared_ptr<Json> owner_;
  Json* selector_;
  Json* reality_;
  Json* trojan_;
};

}  // namespace zvk::psox
