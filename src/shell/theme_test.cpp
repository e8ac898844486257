// Theme modes: the stored preference, the system look following Windows, the
// persistence of a choice and the page callbacks after a brightness change.
#include <gtest/gtest.h>

#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "shell/theme.h"
#include "ui/headless/headless_driver.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;

// Settings and the theme-change hook outlive a single test, so the fixture resets both around each
// one and gives it its own driver and in-memory storage.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::Settings::reset();
    // Runs the initialisation to its end, so a builder installed in the test body can read
    // settings at once.
    d.run(core::Settings::init(storage));
  }
  void TearDown() override {
    // Hooks set by the tests capture locals by reference and would dangle in the next test if left
    // in place.
    ThemeManager::setThemeChangeHook({});
    core::Settings::reset();
  }
  // Changes only the brightness in a copy of the current metrics, so the observers see no other
  // difference.
  void platformDark(bool dark) {
    auto m = d.runtime().metrics();
    m.dark = dark;
    d.runtime().setMetrics(m);
    d.pump();
  }

  ui::HeadlessDriver d;
  std::shared_ptr<core::MemoryStorage> storage = std::make_shared<core::MemoryStorage>();
};

TEST_F(ThemeTest, StoredPreferenceRestoresItsModeAndAnythingElseIsSystem) {
  const std::vector<std::pair<Json, ThemeMode>> cases{
      {"ThemeMode.dark", ThemeMode::dark},   {"ThemeMode.light", ThemeMode::light},
      {"ThemeMode.system", ThemeMode::system}, {"dark", ThemeMode::system},
      {1, ThemeMode::system},                {Json::object(), ThemeMode::system},
      {nullptr, ThemeMode::system},
  };
  for (const auto& [stored, mode] : cases) {
    EXPECT_EQ(themeModeFromStored(stored), mode) << stored.dump();
  }
  // Sends a wrong type through the real settings path; it must be stored before install, because
  // the manager reads the preference only on construction.
  d.run(core::Settings::setSystem("themeModePreference", 42));
  auto builder = ThemeBuilder::install(d.runtime());
  EXPECT_EQ(builder->manager().mode(), ThemeMode::system);
}

TEST_F(ThemeTest, DarkChoiceIsPersistedAndUsedAtTheNextStart) {
  int hookCalls = 0;
  ThemeManager::setThemeChangeHook([&] { hookCalls++; });
  {
    auto builder = ThemeBuilder::install(d.runtime());
    EXPECT_FALSE(UiTheme::of(&d.runtime()).dark);
    builder->manager().setThemeMode(ThemeMode::dark);
    // The write was spawned on the driver's loop, so it needs a pump before the stored value is
    // checked below.
    d.pump();
    EXPECT_TRUE(UiTheme::isDark(&d.runtime()));
    EXPECT_EQ(hookCalls, 1);
  }
  EXPECT_EQ(core::Settings::getSystem("themeModePreference"), "ThemeMode.dark");
  auto next = ThemeBuilder::install(d.runtime());
  EXPECT_EQ(next->manager().mode(), ThemeMode::dark);
  // The second manager got no setThemeMode call, so a dark initial look can only come from the
  // stored text.
  EXPECT_TRUE(next->manager().initialTheme().theme->dark);
}

TEST_F(ThemeTest, SystemModeFollowsWindowsWhileAChosenModeStays) {
  // Dark before install checks the look resolved in the constructor; the switch after it checks
  // the observer path.
  platformDark(true);
  auto builder = ThemeBuilder::install(d.runtime());
  EXPECT_TRUE(UiTheme::of(&d.runtime()).dark);
  platformDark(false);
  EXPECT_FALSE(UiTheme::of(&d.runtime()).dark);

  builder->manager().setThemeMode(ThemeMode::dark);
  // The platform is already light here, so this first call changes nothing; the next two are real
  // switches, one each way, and neither may move the chosen mode.
  platformDark(false);
  platformDark(true);
  platformDark(false);
  EXPECT_TRUE(UiTheme::of(&d.runtime()).dark);
}

TEST_F(ThemeTest, BrightnessChangeCallsEachRegisteredPage300msLater) {
  int first = 0, second = 0;
  auto a = BrightnessObserver::registerObserver(d.runtime(), [&] { first++; });
  auto b = BrightnessObserver::registerObserver(d.runtime(), [&] { second++; });
  platformDark(true);
  // One millisecond short of the delay, to pin the lower edge of the 300 ms.
  d.advance(299ms);
  EXPECT_EQ(first + second, 0);
  d.advance(1ms);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  // A size change is not a brightness change; an unregistered page is not called.
  auto m = d.runtime().metrics();
  // If a resize started a timer, first would reach 3 at the end instead of 2.
  m.width = 600;
  d.runtime().setMetrics(m);
  // Unregistered before the second switch, so b keeps its single call from the first.
  BrightnessObserver::unregister(b);
  BrightnessObserver::unregister(nullptr);
  platformDark(false);
  d.advance(300ms);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

TEST_F(ThemeTest, PreferenceWriteFailureKeepsTheModeInMemory) {
  core::LogCapture logs;
  // Throws directly inside persist, so the outer handler there logs it, not the one in the spawned
  // write.
  auto builder = ThemeBuilder::install(d.runtime(), [](std::string) { throw std::runtime_error("disk full"); });
  builder->manager().setThemeMode(ThemeMode::light);
  EXPECT_EQ(builder->manager().mode(), ThemeMode::light);
  EXPECT_TRUE(logs.contains("保存主题偏好失败: disk full"));
}

// A token the look picks must be set in both looks (an unset one draws
// nothing) and differ between them; the outlined button follows the look.
TEST(LookTokens, PickedTokensAreSetInEachLookAndDifferBetweenThem) {
  const Look& light = UiTheme::light();
  const Look& dark = UiTheme::dark();
  // Pointers to members let one loop read the same field from both looks and name it on failure.
  const std::pair<const char*, ui::Color Look::*> picked[] = {
      {"undoBar", &Look::undoBar},         {"fieldIdle", &Look::fieldIdle},       {"toastCard", &Look::toastCard},
      {"debugItem", &Look::debugItem},     {"noticeFill", &Look::noticeFill},     {"noticeBorder", &Look::noticeBorder},
      {"noticeText", &Look::noticeText}};
  for (const auto& [name, token] : picked) {
    // The top byte is the alpha: 0xFF323232 >> 24 gives 0xFF, and an unset colour gives 0.
    EXPECT_NE(light.*token >> 24, 0u) << name;
    EXPECT_NE(dark.*token >> 24, 0u) << name;
    EXPECT_NE(light.*token, dark.*token) << name;
  }
  EXPECT_NE(light.dialogShadow.color >> 24, 0u);
  EXPECT_EQ(gradientStyle(light.outlineButton, false).from, ui::kWhite);
  // False is passed for the dark look too: its keyword alone must select the dark fill,
  // 0xFF383E4A, which is also chipIdleFill.
  EXPECT_EQ(gradientStyle(dark.outlineButton, false).from, dark.chipIdleFill);
}

}  // namespace
}  // namespace zvk::shell
