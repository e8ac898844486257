#include "shell/node_labels.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zvk::shell {
namespace {

TEST(NodeLabelsTest, FlagCodes) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> urls[] = {
      {"https://cdn.example/flags/US.png", "us"},
      {"https://cdn.example/flags/hk.svg?v=2", "hk"},
      {"flags/.hidden", ".hidden"},
      {"JP", "jp"},
      {"https://cdn.example/flags/", std::nullopt},
      {"https://cdn.example", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [url, code] : urls) EXPECT_EQ(extractFlagCodeFromUrl(url), code) << url.value_or("none");

  EXPECT_TRUE(isLocalFlagCode("hk"));
  EXPECT_FALSE(isLocalFlagCode("https://cdn.example/hk.png"));
  EXPECT_FALSE(isLocalFlagCode("httpcode"));
  EXPECT_FALSE(isLocalFlagCode("abcdefghij"));
  EXPECT_FALSE(isLocalFlagCode(""));
  EXPECT_FALSE(isLocalFlagCode(std::nullopt));
}

TEST(NodeLabelsTest, RateCategories) {
  const std::pair<Json, const char*> rates[] = {{1, "1x"},         {1.5, "1.5x"},      {0.25, "0.25x"},
                                                {2.0000001, "2x"}, {1.9999999, "2x"},   {0.126, "0.13x"},
                                                {10.10, "10.1x"},  {0, "无倍率"},        {-1, "无倍率"},
                                                {"2", "无倍率"},   {nullptr, "无倍率"}};
  for (const auto& [rate, text] : rates) EXPECT_EQ(getRateCategory(rate), text) << rate.dump();
}

TEST(NodeLabelsTest, CountryNamesWhicheverSideTheCodeIs) {
  const Json enumData = Json::parse(R"({"country":{"US":"美国"," 日本 ":"jp","HK":"HK","香港特别行政区":"香港",
                                                   "":"x","de":"Germany","SG":" 新加坡 ","KR":3}})");
  EXPECT_EQ(buildCountryCodeDisplayMapFromEnum(enumData),
            Json::parse(R"({"us":"美国","jp":"日本","de":"Germany","sg":"新加坡"})"));
  EXPECT_EQ(buildCountryCodeDisplayMapFromEnum(Json::parse(R"({"country":[]})")), Json::object());
  EXPECT_EQ(buildCountryCodeDisplayMapFromEnum(nullptr), Json::object());
}

TEST(NodeLabelsTest, ModesStatusesAndHex) {
  EXPECT_EQ(ProxyMode::parseName(2), "国外IP代理");
  EXPECT_EQ(ProxyMode::parseName(4), "手动代理");
  EXPECT_EQ(ProxyMode::parseName(9), "智能代理");
  EXPECT_EQ(NodeConnectStatus::parseReason("BAN_FLOW_EXHAUST"), "流量已耗尽，无法使用倍率节点。");
  EXPECT_EQ(NodeConnectStatus::parseReason("normal"), std::nullopt);

  EXPECT_EQ(Numeric::hexToInt("ff"), 255);
  EXPECT_EQ(Numeric::hexToInt("FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(Numeric::hexToInt("1" + std::string(16, '0')), 0);  // the 17th digit counts nothing
  EXPECT_EQ(Numeric::hexToInt(""), 0);
  EXPECT_THROW(Numeric::hexToInt("fg"), std::invalid_argument);
}

TEST(NodeLabelsTest, NodeIdsAreWholeNumbersOrTheirDigits) {
  const std::vector<std::pair<Json, std::int64_t>> cases{
      {Json{{"node_id", 7}}, 7},           {Json{{"node_id", "12"}}, 12},
      {Json{{"node_id", "7a"}}, 0},        {Json{{"node_id", 7.5}}, 0},
      {Json{{"node_id", nullptr}}, 0},     {Json{{"node_id", Json::array()}}, 0},
      {Json{{"node_id", 18446744073709551615ull}}, 0}, {Json::object(), 0},
      {Json("node"), 0},
  };
  for (const auto& [node, id] : cases) EXPECT_EQ(nodeIdOf(node), id) << node.dump();
}

}  // namespace
}  // namespace zvk::shell
