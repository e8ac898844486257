#include "core/util/tools.h"

#include <gtest/gtest.h>

#include "core/log/log_capture.h"
#include "core/util/datetime.h"
#include "core/util/json_fields.h"

namespace zvk::core {
namespace {

TEST(ToolsTest, KeyPaths) {
  const Json user = Json::parse(R"({"user":{"id":7},"a":null,"x":2.9})");
  EXPECT_EQ(Tools::getValue(user, {"user", "id"}), 7);
  EXPECT_TRUE(Tools::getValue(user, {"user", "id", "x"}).is_null());
  EXPECT_TRUE(Tools::keyExists(user, {"a"}));
  EXPECT_FALSE(Tools::keyExists(user, {"a", "b"}));
  EXPECT_TRUE(Tools::keyExists(user, {}));
  EXPECT_TRUE(Tools::getValue(user, {}).is_null());
  EXPECT_FALSE(Tools::keyExists(nullptr, {"a"}));
  EXPECT_EQ(Tools::getIntValue(user, {"x"}), 2);
  EXPECT_EQ(Tools::getIntValue(user, {"missing"}), 0);
  EXPECT_EQ(Tools::getIntValue(Json{{"x", -2.9}}, {"x"}), -2);
  EXPECT_EQ(Tools::getIntValue(Json{{"x", 1e300}}, {"x"}), INT64_MAX);
  EXPECT_EQ(Tools::getIntValue(Json{{"x", -1e300}}, {"x"}), INT64_MIN);
  EXPECT_EQ(Tools::getStringValue(user, {"x"}), "2.9");
  EXPECT_EQ(Tools::getStringValue(Json{{"d", 1.0}}, {"d"}), "1.0");
  for (const auto& [d, text] : std::vector<std::pair<double, std::string>>{
           {0.0001, "0.0001"}, {1e20, "100000000000000000000.0"}, {-0.5, "-0.5"}, {0.0, "0.0"},
           {1e21, "1e+21"}, {1.5e-7, "1.5e-7"}, {-2e-300, "-2e-300"}, {123456789.125, "123456789.125"}}) {
    EXPECT_EQ(field::textOf(Json(d)), text) << d;
  }
  EXPECT_EQ(Tools::getStringValue(user, {"user", "id"}), "7");
  EXPECT_EQ(Tools::getStringValue(user, {"a"}, "dflt"), "dflt");
  EXPECT_THROW(Tools::getBoolValue(user, {"x"}), std::invalid_argument);
  EXPECT_THROW(Tools::getIntValue(Json{{"s", "1"}}, {"s"}), std::invalid_argument);
}

TEST(ToolsTest, Formatting) {
  EXPECT_EQ(Tools::secondsCountDown(0), "0:00");
  EXPECT_EQ(Tools::secondsCountDown(59), "0:59");
  EXPECT_EQ(Tools::secondsCountDown(427), "7:07");
  EXPECT_EQ(Tools::secondsCountDown(3600), "60:00");
  EXPECT_EQ(Tools::secondsCountDown(3601), "1:00:01");
  EXPECT_EQ(Tools::formatNumZero(7), "07");
  EXPECT_EQ(Tools::formatNumZero(12), "12");
  EXPECT_EQ(Tools::strToMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Tools::getAppVersionDisplay("1.4.2"), "1.4");
  EXPECT_EQ(Tools::getAppVersionDisplay("7"), "7");
  EXPECT_THROW(Tools::randInt(5, 5), std::out_of_range);
  for (int i = 0; i < 50; ++i) {
    const auto v = Tools::randInt(3, 6);
    EXPECT_GE(v, 3);
    EXPECT_LT(v, 6);
  }
}

TEST(DatetimeTest, FormattedTime) {
  const auto text = Datetime::timeFormatted();
  ASSERT_EQ(text.size(), 12u);
  EXPECT_EQ(text[2], ':');
  EXPECT_EQ(text[8], '.');
  const auto zero = Datetime::timeFormatted(0);
  EXPECT_EQ(zero.size(), 9u);
  EXPECT_EQ(zero.back(), '.');
}

TEST(LoggerTest, CacheAndMuteFlag) {
  Logger::setGlobalMute(true);
  Logger& a = Logger::get("/test/LoggerA");
  EXPECT_EQ(&a, &Logger::get("/test/LoggerA"));
  EXPECT_FALSE(a.log("quiet"));
  Logger::setGlobalMute(false);
  EXPECT_TRUE(a.muted());  // not until unmuteAll
  testing::internal::CaptureStdout();
  Logger::unmuteAll();
  EXPECT_TRUE(a.log("hello\nworld"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" [/test/LoggerA] hello\nworld\n"), std::string::npos);
  Logger::setGlobalMute(true);
  Logger::unmuteAll();
  LogCapture capture;
  EXPECT_FALSE(a.log("seen by observer"));
  EXPECT_TRUE(capture.contains("seen by observer", "/test/LoggerA"));
}

}  // namespace
}  // namespace zvk::core
