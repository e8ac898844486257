// The favourite star against the stand-in service: the mark follows the
// service's answer, the request is bracketed, a refusal changes nothing.
#include <gtest/gtest.h>

#include "api/testing/standin_api_test.h"
#include "screens/node/home/node_item.h"
#include "shell/global.h"
#include "shell/tools.h"

namespace zvk::screens::node {
namespace {

class NodeFavouriteTest : public api::test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    shell::Global::resetDataForTests();
    previousToast = shell::Tools::setToastSink([this](const shell::ToastRequest& t) { toasts.push_back(t.text); });
  }
  void TearDown() override {
    shell::Tools::setToastSink(previousToast);
    shell::Global::resetDataForTests();
    StandinApiTest::TearDown();
  }
  // Runs one toggle; what the row saw on the way.
  std::vector<std::string> toggle(const ItemState& row) {
    std::vector<std::string> seen;
    core::runToEnd(io_, toggleFavourite(
                            row, [&](bool on) { seen.push_back(on ? "collecting" : "done"); },
                            [&] { seen.push_back("changed"); }));
    return seen;
  }
  std::vector<std::string> toasts;
  shell::Tools::ToastSink previousToast;
};

TEST_F(NodeFavouriteTest, StarFollowsTheServiceAndARefusalKeepsIt) {
  const ItemState row{.node = std::make_shared<Json>(Json{{"node_id", 2}, {"name", "demo"}})};
  EXPECT_EQ(toggle(row), (std::vector<std::string>{"collecting", "done", "changed"}));
  EXPECT_EQ((*row.node)["is_collected"], true);
  // The answer carries the whole app data, which is applied.
  EXPECT_FALSE(shell::Global::nodeGroupList.empty());
  EXPECT_EQ(toggle(row), (std::vector<std::string>{"collecting", "done", "changed"}));
  EXPECT_EQ((*row.node)["is_collected"], false);
  EXPECT_EQ(toasts, (std::vector<std::string>{"收藏成功", "已取消收藏"}));

  const ItemState gone{.node = std::make_shared<Json>(Json{{"node_id", 99}, {"is_collected", true}})};
  EXPECT_EQ(toggle(gone), (std::vector<std::string>{"collecting", "done"}));
  EXPECT_EQ((*gone.node)["is_collected"], true);
  EXPECT_EQ(toasts.back(), "节点不存在");
}

}  // namespace
}  // namespace zvk::screens::node
