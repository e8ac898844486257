#include "coresvc/adapters/adapter_cleanup.h"

#include <gtest/gtest.h>

#include "coresvc/platform/fake/fake_platform.h"

namespace zvk::coresvc {
namespace {

TEST(Adapters, ChooseTheFirstFreeName) {
  FakePlatform p;
  EXPECT_EQ(choose_adapter_name(p), u"zevkaro-tun");
  p.adapters = {{u"zevkaro-tun", 1}, {u"zevkaro-tun-2", 1}, {u"other", 1}};
  EXPECT_EQ(choose_adapter_name(p), u"zevkaro-tun-3");
  for (int n = 2; n <= 9; ++n) p.adapters[u"zevkaro-tun-" + std::u16string(1, static_cast<char16_t>(u'0' + n))] = 1;
  EXPECT_EQ(choose_adapter_name(p), u"zevkaro-tun");
}

TEST(Adapters, RemoveOnlyTheServicesOwnNames) {
  FakePlatform p;
  p.adapters = {{u"ZEVKARO-TUN", 2}, {u"zevkaro-tun-9", 1}, {u"zevkaro-tun-10", 1}, {u"wg0", 1}};
  remove_adapters(p);
  EXPECT_EQ(p.adapters, (std::map<std::u16string, int>{{u"wg0", 1}, {u"zevkaro-tun-10", 1}}));
}

}  // namespace
}  // namespace zvk::coresvc
