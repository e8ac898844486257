#include "psox/node_search.h"

#include <gtest/gtest.h>

namespace zvk::psox::node_search {
namespace {

TEST(NodeSearchTest, ImageCountryToken) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"HK", "hk"},
      {"香港", "香港"},
      {"https://cdn.example.com/flags/US.png", "us"},
      {"https://cdn.example.com/flags/jp.v2.png?x=1#f", "jp.v2"},
      {"https://cdn.example.com/flags/.hidden", ".hidden"},
      {"https://cdn.example.com/flags/kr", "kr"},
      {"https://cdn.example.com/flags/", ""},
      {"https://cdn.example.com", ""},
      {"https://cdn.example.com:abc/flags/hk.png", ""},
      {"https://cdn.example.com/flags/h%4B.png", "hk"},
      {"https://cdn.example.com/flags/bad%zz.png", ""},
      {"assets/images/flags/sg.png", "sg"},
      {"httpflag", "httpflag"},
      {"http", "http"},
  };
  for (const auto& [image, token] : cases) EXPECT_EQ(extractImageCountryToken(image), token) << image;
}

TEST(NodeSearchTest, SearchableText) {
  const Json node = Json::parse(R"({"name": "HK Fast 01", "country_name": "Hong KONG",
      "image_url": "https://CDN.example.com/flags/HK.png", "tag_list": [" Fast ", "", null, "IPLC"]})");
  EXPECT_EQ(buildNodeSearchableText(node),
            "hk fast 01 hong kong https://cdn.example.com/flags/hk.png hk fast iplc");
  EXPECT_EQ(buildNodeSearchableText(Json::parse(R"({"image_url": "JP", "tag_list": "x"})")), "jp jp");
  EXPECT_EQ(buildNodeSearchableText(Json::object()), "");
}

TEST(NodeSearchTest, NamesAndTagsBeyondAsciiAreLowerCasedAndTrimmed) {
  const Json node = Json::parse(R"({"name": "ÉTATS-UNIS 02", "country_name": "ΕΛΛΆΔΑ",
      "tag_list": ["\u3000\u3000", "\u3000Ünlü\u00a0", "ДЕШЁВО"]})");
  EXPECT_EQ(buildNodeSearchableText(node), "états-unis 02 ελλάδα ünlü дешёво");
}

}  // namespace
}  // namespace zvk::psox::node_search
