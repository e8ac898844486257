// The rule sets the stand-in core knows without reading their files: a fixed
// table by tag. "geoip-XX" holds a few well-known public blocks of the
// country (a route test judges them; nothing dials them here), "geosite-cn"
// and "geosite-geolocation-!cn" a handful of name suffixes, the ".test" ones
// for runs kept on the machine. A tag outside the table matches nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace zvk::standins {

struct RuleSetEntry {
  std::string tag;
  std::vector<std::string> cidrs;
  std::vector<std::string> domainSuffixes;
};

const std::vector<RuleSetEntry>& ruleSetTable();

// Whether the set of this tag holds the destination: its address when one is
// known, its name when it has one (either may be empty).
bool ruleSetMatches(const std::string& tag, const std::string& name,
                    const std::optional<boost::asio::ip::address>& address);

}  // namespace zvk::standins
