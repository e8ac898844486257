/*
 * Keeps a fixed in-memory table of tagged entries and judges a destination against one of them.
 * The tag selects the entry; a known address is then tried against its CIDR blocks, and a
 * non-empty name against its suffixes. Either hit is enough.
 */
#include "rule_sets.h"

#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

namespace zvk::standins {

namespace ip = boost::asio::ip;

const std::vector<RuleSetEntry>& ruleSetTable() {
  static const std::vector<RuleSetEntry> table{
      {"geoip-cn", {"1.0.1.0/24", "114.114.114.0/24", "223.5.5.0/24", "240e::/20"}, {}},
      {"geoip-hk", {"1.32.192.0/20"}, {}},
      {"geoip-tw", {"1.34.0.0/15"}, {}},
      {"geoip-jp", {"1.0.16.0/20", "133.0.0.0/8"}, {}},
      {"geoip-kr", {"1.11.0.0/16"}, {}},
      {"geoip-sg", {"8.128.0.0/10"}, {}},
      {"geoip-us", {"3.0.0.0/9", "8.8.8.0/24", "2001:4860::/32"}, {}},
      {"geoip-gb", {"2.24.0.0/13"}, {}},
      {"geoip-de", {"2.160.0.0/12"}, {}},
      {"geoip-nl", {"2.56.0.0/14"}, {}},
      {"geosite-cn", {}, {"cn", "baidu.com", "qq.com", "taobao.com", "bilibili.com", "cn.test"}},
      {"geosite-geolocation-!cn", {}, {"google.com", "youtube.com", "github.com", "wikipedia.org", "overseas.test"}},
  };
  return table;
}

namespace {

bool inCidr(const ip::address& a, const std::string& cidr) {
  boost::system::error_code ec;
  if (a.is_v4()) {
    const auto net = ip::make_network_v4(cidr, ec);
    if (ec) return false;
    const auto mask = net.netmask().to_uint();
    return (a.to_v4().to_uint() & mask) == (net.network().to_uint() & mask);
  }
  const auto net = ip::make_network_v6(cidr, ec);
  if (ec) return false;
  // The address takes the block's prefix length, and canonical() clears the host bits on both
  // sides before they are compared.
  return ip::make_network_v6(a.to_v6(), net.prefix_length()).canonical() == net.canonical();
}

}  // namespace

bool ruleSetMatches(const std::string& tag, const std::string& name, const std::optional<ip::address>& address) {
  for (const auto& entry : ruleSetTable()) {
    if (entry.tag != tag) continue;
    if (address)
      for (const auto& cidr : entry.cidrs)
        if (inCidr(*address, cidr)) return true;
    if (!name.empty())
      for (const auto& suffix : entry.domainSuffixes)
        if (name == suffix || name.ends_with("." + suffix)) return true;
    return false;
  }
  return false;
}

}  // namespace zvk::standins
