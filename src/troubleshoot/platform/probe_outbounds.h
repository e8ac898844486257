// What an isolated probe core is given: a fresh secret, the outbounds built
// from a node, the nodes worth trying instead of the selected one, and the
// selector members a running configuration should hold for a node.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace zvk::troubleshoot {

// 24 bytes of the secure generator as 48 lower-case hex digits: the bearer of
// the probe's controller and the password of its mixed inbound.
std::string newProbeSecret();

// An IP address, or a host name of dot-separated labels (letters, digits and
// inner hyphens, 1 to 63 each, 253 in all).
bool usableServerName(std::string_view name);

// The node's REALITY outbound (tag prefix + "_rvv") first, then its trojan
// outbound (prefix + "_trojan"); empty when the server is no literal IP
// address or the password is unusable. `tcpFastOpen` is "nodeEnableTfo".
Json probeOutbounds(const Json& node, std::string_view prefix, bool tcpFastOpen);

// The probe outbounds with the setting read now.
Json probeOutbounds(const Json& node, std::string_view prefix);

// Usable nodes of the node groups in the selected node's country first, then
// those of its region, each once, never the selected node itself.
std::vector<Json> alternativeNodes(const Json& node, const Json& nodeGroups);

// The JSON text of a node's "candidate" outbounds: what the node fix compares
// to be sure it selects exactly what passed the probe.
std::string candidateText(const Json& node);

// Selector tag -> the member it should hold for the node, in check order.
using ExpectedSelectors = std::vector<std::pair<std::string, std::string>>;
ExpectedSelectors expectedSelectors(const std::shared_ptr<Json>& configuration, const Json& node);

}  // namespace zvk::troubleshoot
