/*
 * Decides which of two fixed looks the screens draw with, saves the chosen mode and tells
 * listeners when the model is published again. A ThemeManager reads the stored mode once, in its
 * constructor; after that setThemeMode is the path for a user's choice and for a system switch
 * alike, and it saves, resolves, notifies and calls the hook in that order. ThemeBuilder feeds it
 * brightness changes and resumes. UiTheme::of reaches the manager through one static pointer, so a
 * stored mode takes effect only after ThemeBuilder::install. BrightnessObserver works apart from
 * the manager, through a callback slot shared with its timers.
 */
#include "shell/theme.h"

#include <chrono>

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"

namespace zvk::shell {

namespace {

// Both the constructor's read and the write in persist use this key; a changed key would leave an
// already saved choice unread.
constexpr const char* kPreferenceKey = "themeModePreference";

core::Logger& managerLog() { return core::Logger::get("/common/ui/theme_manager"); }

// Colours are 0xAARRGGBB. Fields left out here, such as brandAccent and gold, keep the brand
// defaults from Look; the fields that default to 0 would be fully transparent if left out.
Look makeLight() {
  Look l;
  l.dark = false;
  l.primary = 0xFFFFFFFF;
  l.scaffoldBackground = 0xFFF7F6F8;
  l.card = 0xFFFFFFFF;
  l.bottomBar = 0xFFFFFFFF;
  l.highlight = 0xFFFFFCF3;
  l.divider = 0xFFF7F6F8;
  l.appBarBackground = 0xFFFFFFFF;
  l.appBarForeground = 0xFF0B0B0B;
  l.textButtonBackground = 0xFFFFFFFF;
  l.textButtonText = 0xFF0B0B0B;
  l.displayLarge = 0xFF0B0B0B;
  l.displayMedium = 0xFF0B0B0B;
  l.titleMedium = 0xFF636363;
  l.bodyLarge = 0xFF0B0B0B;
  l.bodySmall = 0xFF858585;
  l.dialogBackground = 0xFFFFFFFF;
  l.dialogTitle = 0xFF0B0B0B;
  l.dialogContent = 0xFF636363;
  l.trailingIcon = 0xFFBBBBBB;
  l.cardShadow = ui::Shadow{0x0F000000, 12, 0, 3};
  l.chipIdleFill = 0xFFFFFFFF;
  l.chipIdleBorder = 0xFFA6A6A6;
  l.chipIdleText = 0xFF0B0B0B;
  l.homeBar = 0xFFFFFFFF;
  l.tabIdleText = brand::muted;
  l.connectFace = 0xFFFFFFFF;
  l.connectAccent = brand::accent;
  l.pageDotIdle = ui::withOpacity(0xFF000000, 0.12);
  l.scrim = 0x00000000;
  l.fieldFill = 0xFFF2F4F7;
  l.fieldFocus = 0xFFFFC440;
  l.fieldIdle = 0xFFE9E9E9;
  l.undoBar = 0xFF323232;
  l.toastCard = 0xFFF7F6F8;
  l.debugItem = 0xFFF2F4F7;
  l.noticeFill = 0xFFFFFCF3;
  l.noticeBorder = 0xFFFFE9AD;
  l.noticeText = 0xFFF79900;
  l.dialogShadow = ui::Shadow{0x40000000, 28, 0, 10};
  // A keyword for gradientStyle, not a colour: it must match one of the strings compared there, or
  // the button gets the orange style.
  l.outlineButton = "WHITE_OUTLINE";
  l.logTones = {0xFFCC3030, 0xFF2278BE, 0xFFB87814, 0xFF288742, 0xFFB46E18};
  l.diagTones = {0xFF02A359, 0xFFFA6400, 0xFFF79900, 0xFF999999, 0xFF636363};
  l.splashSky = ui::Gradient{0xFFFFF6DC, 0xFFFFE2A6, 160};
  l.splashTitle = 0xFF2B2116;
  l.splashSubtitle = 0xFF8A6A35;
  return l;
}

Look makeDark() {
  Look d;
  d.dark = true;
  d.primary = 0xFF636363;
  d.scaffoldBackground = 0xFF151517;
  d.card = 0xFF1E2024;
  d.bottomBar = 0xFF151517;
  d.highlight = 0xFF2C2C2C;
  d.divider = 0xFF151517;
  d.appBarBackground = 0xFF151517;
  d.appBarForeground = 0xFFE9E9E9;
  d.textButtonBackground = 0xFF1E2024;
  d.textButtonText = 0xFFC8C8C8;
  d.displayLarge = 0xFFE9E9E9;
  d.displayMedium = 0xFFC8C8C8;
  d.titleMedium = 0xFFA6A6A6;
  d.bodyLarge = 0xFFC8C8C8;
  d.bodySmall = 0xFF8A8F98;
  d.dialogBackground = 0xFF22252B;
  d.dialogTitle = 0xFFE9E9E9;
  d.dialogContent = 0xFFC8C8C8;
  d.trailingIcon = 0xFFBBBBBB;
  d.cardShadow = ui::Shadow{0x33000000, 12, 0, 3};
  d.chipIdleFill = 0xFF383E4A;
  d.chipIdleBorder = 0xFF5D6576;
  d.chipIdleText = 0xFFE8ECF4;
  d.homeBar = 0xFF141820;
  d.tabIdleText = 0xFFACB1BB;
  d.connectFace = 0xFF242A36;
  d.connectAccent = 0xFFCC8C2A;
  d.pageDotIdle = ui::withOpacity(0xFFFFFFFF, 0.38);
  d.scrim = ui::withOpacity(0xFF000000, 0.22);
  d.fieldFill = 0xFF2E323A;
  d.fieldFocus = 0xFFD4AF44;
  d.fieldIdle = 0xFF424752;
  d.undoBar = 0xFF2A2F38;
  d.toastCard = 0xFF151517;
  d.debugItem = 0xFF2D3139;
  d.noticeFill = 0xFF2C271D;
  d.noticeBorder = 0xFF745F2E;
  d.noticeText = 0xFFFFB83B;
  d.dialogShadow = ui::Shadow{0x40000000, 28, 0, 10};
  d.outlineButton = "DARK_OUTLINE";
  d.logTones = {0xFFFF7878, 0xFF78C8FF, 0xFFFFD278, 0xFF8CE18C, 0xFFFFB464};
  d.diagTones = {0xFF02A359, 0xFFF69D21, 0xFFFFC440, 0xFF999999, 0xFFA6A6A6};
  d.splashSky = ui::Gradient{0xFF1B1D24, 0xFF2A2418, 160};
  d.splashTitle = 0xFFF2E6CC;
  d.splashSubtitle = 0xFFB9A98A;
  return d;
}

// The window's manager; ThemeBuilder sets and clears it.
ThemeManager*& installedManager() {
  static ThemeManager* manager = nullptr;
  return manager;
}

std::function<void()>& themeChangeHook() {
  // Static rather than a member of the manager, so a hook can be set before a manager exists and
  // stays set when one is replaced.
  static std::function<void()> hook;
  return hook;
}

}  // namespace

std::string_view themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return "light";
    case ThemeMode::dark:
      return "dark";
    // The system mode shares the final return, which also gives a value outside the enum a name.
    case ThemeMode::system:
      break;
  }
  return "system";
}

// Reads back what ThemeManager::persist writes, prefix included: "ThemeMode.dark" gives dark,
// while a bare "dark" gives system.
ThemeMode themeModeFromStored(const Json& stored) {
  // get_ref throws on a value of another type, so the type is tested first.
  if (!stored.is_string()) return ThemeMode::system;
  const auto& text = stored.get_ref<const std::string&>();
  if (text == "ThemeMode.dark") return ThemeMode::dark;
  if (text == "ThemeMode.light") return ThemeMode::light;
  return ThemeMode::system;
}

const Look& UiTheme::light() {
  // Built on first use and kept at one address, which lets ThemeManager and ThemeModel hold plain
  // pointers to it.
  static const Look look = makeLight();
  return look;
}

const Look& UiTheme::dark() {
  static const Look look = makeDark();
  return look;
}

const Look& UiTheme::of(const ui::Runtime* runtime) {
  // An installed manager wins even over the runtime passed in, so a chosen light mode stays light
  // on a dark platform.
  if (auto* manager = ThemeManager::installed()) return *manager->model().theme;
  if (runtime && runtime->metrics().dark) return dark();
  return light();
}

bool UiTheme::isDark(const ui::Runtime* runtime) {
  const bool isDark = of(runtime).dark;
  core::Logger::get("/common/ui/theme").log(std::string("Theme brightness: ") + (isDark ? "Brightness.dark" : "Brightness.light"));
  return isDark;
}

// Keeps the addresses of both looks, so they must outlive the manager.
ThemeManager::ThemeManager(const Look& light, const Look& dark, std::function<bool()> platformDark,
                           std::function<void(std::string)> persist)
    : light_(&light), dark_(&dark), platformDark_(std::move(platformDark)), persist_(std::move(persist)) {
  // A failed read must not stop the window from starting: it is logged and the system mode is
  // used.
  try {
    mode_ = themeModeFromStored(core::Settings::getSystem(kPreferenceKey));
  } catch (const std::exception& e) {
    managerLog().log(std::string("读取主题偏好失败: ") + e.what());
    mode_ = ThemeMode::system;
  }
  // The first resolved model is kept apart; setThemeMode replaces model_ only.
  initial_ = resolve(mode_);
  model_ = initial_;
  managerLog().log("ThemeManager 已初始化, mode=ThemeMode." + std::string(themeModeName(mode_)));
}

ThemeModel ThemeManager::resolve(ThemeMode mode) const {
  const Look* look = light_;
  // The platform is asked only in system mode, and without a platformDark_ callback that mode
  // resolves to light. With system and a callback returning true the result is dark_; with light
  // it is light_ whatever the platform says.
  if (mode == ThemeMode::dark || (mode == ThemeMode::system && platformDark_ && platformDark_())) look = dark_;
  return ThemeModel{look, dark_, mode};
}

// Failures derived from std::exception end in the log here, so setThemeMode goes on to publish the
// mode even when it can't be saved.
void ThemeManager::persist(ThemeMode mode) {
  std::string text = "ThemeMode." + std::string(themeModeName(mode));
  try {
    if (persist_) {
      persist_(std::move(text));
    } else {
      // The settings write runs on the loop; its failure is only logged.
      auto write = [](std::string value) -> Task<void> {
        // This handler is needed besides the outer one: an exception thrown once the spawned write
        // is running would no longer reach persist. The text is a parameter, not a capture, so the
        // coroutine frame owns it.
        try {
          co_await core::Settings::setSystem(kPreferenceKey, value);
        } catch (const std::exception& e) {
          managerLog().log(std::string("保存主题偏好失败: ") + e.what());
        }
      };
      core::Settings::instance();  // throws before Settings::init
      // ThemeBuilder sets this runtime. A manager built on its own, with no persist_ callback, has
      // none and writes nothing.
      if (auto* rt = runtimeForPersist_) rt->spawn(write(std::move(text)));
    }
  } catch (const std::exception& e) {
    managerLog().log(std::string("保存主题偏好失败: ") + e.what());
  }
}

// Doesn't compare with the current mode: setting the same one again saves, notifies and calls the
// hook once more, which adjustSystemThemeIfNecessary relies on.
void ThemeManager::setThemeMode(ThemeMode mode) {
  mode_ = mode;
  persist(mode);
  // The model must be replaced before notify, since listeners and the hook may read it through
  // UiTheme::of.
  model_ = resolve(mode);
  notify();
  if (auto& hook = themeChangeHook()) hook();
}

void ThemeManager::adjustSystemThemeIfNecessary() {
  if (mode_ == ThemeMode::system) setThemeMode(ThemeMode::system);
}

// Replaces the earlier hook; an empty function clears it.
void ThemeManager::setThemeChangeHook(std::function<void()> hook) { themeChangeHook() = std::move(hook); }

ThemeManager* ThemeManager::installed() { return installedManager(); }

ThemeBuilder::ThemeBuilder(ui::Runtime& runtime, std::function<void(std::string)> persist)
    : runtime_(&runtime),
      manager_(std::make_unique<ThemeManager>(UiTheme::light(), UiTheme::dark(),
                                              [rt = &runtime] { return rt->metrics().dark; }, std::move(persist))) {
  // Set after construction, which is early enough because the manager's constructor only reads the
  // setting.
  manager_->runtimeForPersist_ = &runtime;
  // repaint_ is declared after manager_, so the subscription is destroyed before the manager it
  // listens to.
  repaint_ = manager_->listen([rt = runtime_] { rt->markDirty(); });
}

std::shared_ptr<ThemeBuilder> ThemeBuilder::install(ui::Runtime& runtime, std::function<void(std::string)> persist) {
  auto builder = std::make_shared<ThemeBuilder>(runtime, std::move(persist));
  runtime.addObserver(builder);
  // A raw pointer into the builder: a later install takes it over, and the destructor clears it.
  installedManager() = builder->manager_.get();
  return builder;
}

ThemeBuilder::~ThemeBuilder() {
  // Clears the pointer only if it is still this builder's, so destroying an older builder leaves a
  // newer one installed.
  if (installedManager() == manager_.get()) installedManager() = nullptr;
}

void ThemeBuilder::didChangeMetrics(const ui::Metrics& before, const ui::Metrics& after) {
  // Other metrics, such as a resize, don't touch the theme.
  if (before.dark != after.dark) manager_->adjustSystemThemeIfNecessary();
}

void ThemeBuilder::didChangeAppLifecycle(const std::string& state) {
  if (state == "resumed") manager_->adjustSystemThemeIfNecessary();
}

std::shared_ptr<BrightnessObserver> BrightnessObserver::registerObserver(ui::Runtime& runtime,
                                                                         std::function<void()> callback) {
  // The callback goes into the shared slot here; an observer constructed directly has an empty
  // slot and calls nothing.
  auto observer = std::make_shared<BrightnessObserver>(runtime, std::move(callback));
  *observer->live_ = observer->callback_;
  runtime.addObserver(observer);
  return observer;
}

void BrightnessObserver::unregister(const std::shared_ptr<BrightnessObserver>& observer) {
  // Empties the slot itself rather than dropping the pointer, so timers already waiting see the
  // change too.
  if (observer) *observer->live_ = nullptr;
}

void BrightnessObserver::didChangeMetrics(const ui::Metrics& before, const ui::Metrics& after) {
  if (before.dark == after.dark || !*live_) return;
  // The timer holds only the callback slot: an unregistered observer's timer calls nothing.
  auto later = [](std::shared_ptr<std::function<void()>> live) -> Task<void> {
    // Each change starts its own timer: two switches within 300 ms lead to two calls.
    co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
    // Tested again because the page may have unregistered during the wait.
    if (*live) (*live)();
  };
  runtime_->spawn(later(live_));
}

// DARK_OUTLINE ignores the dark flag, while the white keywords turn into the dark fill when it is
// set: WHITE_OUTLINE with dark gives the same four values as DARK_OUTLINE.
GradientStyle gradientStyle(const std::string& keyword, bool dark) {
  if (keyword == "GREEN") return {0xFF3AD53C, 0xFF15C073, std::nullopt, ui::kWhite};
  if (keyword == "DARK_OUTLINE") return {0xFF383E4A, 0xFF383E4A, 0xFF5D6576, 0xFFE8ECF4};
  if (keyword == "WHITE_OUTLINE") {
    if (dark) return {0xFF383E4A, 0xFF383E4A, 0xFF5D6576, 0xFFE8ECF4};
    return {ui::kWhite, ui::kWhite, 0xFFA6A6A6, 0xFF0B0B0B};
  }
  if (keyword == "WHITE_FLAT") {
    if (dark) return {0xFF383E4A, 0xFF383E4A, std::nullopt, 0xFFE8ECF4};
    return {ui::kWhite, ui::kWhite, std::nullopt, 0xFF0B0B0B};
  }
  // "ORANGE" has no branch of its own and ends here, as does a known keyword in another case, such
  // as "green".
  if (dark) return {0xFFC8A81E, 0xFFBC9126, std::nullopt, 0xFF1E1C14};
  return {0xFFFFDA23, 0xFFFFBB33, std::nullopt, 0xFF0B0B0B};
}

}  // namespace zvk::shell
