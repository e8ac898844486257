// The rule files the presets ("rule_presets" of the page links) point at, over
// every listener: plain TYPE,VALUE lists, a YAML list, a file that is not
// UTF-8, a 5 MB list, one over the client's 16 MiB cap and one that stalls.
// "/rules/missing.txt" is not served (404).
#include <string>

#include "service/paths/path_table.h"

namespace zvk::standins {

namespace {

InnerAnswer file(std::string body, const char* type = "text/plain; charset=utf-8") {
  return {200, std::move(body), type};
}

// Lines of "DOMAIN-SUFFIX,hostN.example.com" up to at least `bytes` bytes.
std::string listOfSize(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  for (int i = 0; text.size() < bytes; ++i) text += "DOMAIN-SUFFIX,host" + std::to_string(i) + ".example.com\n";
  return text;
}

}  // namespace

void addRulePaths(PathTable& table, DemoApi&) {
  table.add("GET", "/rules/ads.txt", [](const InnerRequest&) {
    return file("# 广告与跟踪\nDOMAIN-SUFFIX,ads.example.com\nDOMAIN-KEYWORD,tracker\nDOMAIN,pixel.example.net\n"
                "IP-CIDR,203.0.113.0/24\n");
  });
  table.add("GET", "/rules/direct.txt", [](const InnerRequest&) {
    return file("DOMAIN-SUFFIX,cn.example\r\nDOMAIN-SUFFIX,local\r\nIP-CIDR,192.168.0.0/16\r\nIP-CIDR,10.0.0.0/8\r\n"
                "GEOIP,CN\r\n");
  });
  table.add("GET", "/rules/streaming.txt", [](const InnerRequest&) {
    return file("DOMAIN-SUFFIX,video.example.com\nDOMAIN-SUFFIX,stream.example.org\nDOMAIN-KEYWORD,media\n"
                "IP-CIDR6,2001:db8::/32\n");
  });
  table.add("GET", "/rules/dev.txt", [](const InnerRequest&) {
    return file("DOMAIN-SUFFIX,git.example.com\nDOMAIN,registry.example.org\nDST-PORT,22\nPROCESS-NAME,ssh.exe\n");
  });
  table.add("GET", "/rules/clash.yaml", [](const InnerRequest&) {
    return file("payload:\n  - DOMAIN-SUFFIX,example.org\n  - DOMAIN-KEYWORD,example\n  - IP-CIDR,198.51.100.0/24\n",
                "application/yaml; charset=utf-8");
  });
  // GBK bytes ("中文") in one value and a lone continuation byte in another.
  table.add("GET", "/rules/gbk.txt", [](const InnerRequest&) {
    return file("DOMAIN-SUFFIX,ok.example.com\nDOMAIN-KEYWORD,\xd6\xd0\xce\xc4\nDOMAIN,bad\x80.example.com\n",
                "text/plain; charset=gbk");
  });
  table.add("GET", "/rules/large.txt", [](const InnerRequest&) {
    static const std::string text = listOfSize(5'000'000);
    return file(text);
  });
  table.add("GET", "/rules/oversize.txt", [](const InnerRequest&) { return file(listOfSize((16u << 20) + 1024)); });
  table.add("GET", "/rules/slow.txt", [](const InnerRequest&) {
    auto answer = file("DOMAIN-SUFFIX,slow.example.com\n");
    answer.delayMs = 20000;  // past the client's 15-s receive time-out
    return answer;
  });
}

}  // namespace zvk::standins
