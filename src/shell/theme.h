// The light and dark looks, the chosen theme mode and its persistence, and the
// observers that repaint pages when Windows switches between light and dark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element/controllers.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

enum class ThemeMode { system, light, dark };

// "system", "light", "dark".
std::string_view themeModeName(ThemeMode mode);
// "ThemeMode.dark" -> dark; anything else (another type included) -> system.
ThemeMode themeModeFromStored(const Json& stored);

// The brand's colours, the same in both looks (state records that carry a
// colour, as the connect button's, start from these).
namespace brand {
inline constexpr ui::Color accent = 0xFFF69D21;      // the orange of buttons, icons and chips
inline constexpr ui::Color accentText = 0xFFF79900;  // orange text: a selected tab, a selected row
inline constexpr ui::Color success = 0xFF15C073;     // connected
inline constexpr ui::Color alert = 0xFFE50914;       // full, failed, slow
inline constexpr ui::Color muted = 0xFF999999;       // idle tabs, idle states
inline constexpr ui::Color info = 0xFF4798EC;
inline constexpr ui::Color gold = 0xFFFFC440;        // focus and the current page dot
inline constexpr ui::Color onAccent = 0xFFFFFFFF;    // icons and text on the accent
inline constexpr ui::Gradient gradient{0xFFFFDA23, 0xFFF69D21};
}  // namespace brand

// Colours that carry a meaning wherever they appear (an exit, a rule type, a
// check's verdict): the same in both looks.
// A gradient style of the buttons ("ORANGE", "GREEN", "DARK_OUTLINE",
// "WHITE_OUTLINE", "WHITE_FLAT"; any other keyword is "ORANGE") in one look.
struct GradientStyle {
  ui::Color from = 0;
  ui::Color to = 0;
  std::optional<ui::Color> border;
  ui::Color text = 0;
};
GradientStyle gradientStyle(const std::string& keyword, bool dark);

namespace tone {
inline constexpr ui::Color direct = 0xFF15C073;    // a direct exit
inline constexpr ui::Color reject = 0xFFE50914;    // blocked; errors
inline constexpr ui::Color rejectSoft = 0xFFE74D4D;
inline constexpr ui::Color proxy = brand::accent;  // the main node
inline constexpr ui::Color node = 0xFF2196F3;      // a chosen node
inline constexpr ui::Color other = 0xFF999999;     // an unknown word
inline constexpr ui::Color valid = 0xFF1FB66A;     // input that passes its check
inline constexpr ui::Color sky = 0xFF4798EC;
inline constexpr ui::Color pink = 0xFFE382A3;
inline constexpr ui::Color grey = 0xFF858585;
inline constexpr ui::Color leaf = 0xFF4CAF50;
inline constexpr ui::Color indigo = 0xFF5C6BC0;
inline constexpr ui::Color violet = 0xFF7C72FF;
inline constexpr ui::Color cyan = 0xFF00BCD4;
inline constexpr ui::Color deepCyan = 0xFF0097A7;
inline constexpr ui::Color teal = 0xFF009688;
inline constexpr ui::Color hub = 0xFF8E6CEF;
inline constexpr ui::Color slate = 0xFF9AA3B2;
inline constexpr ui::Color amber = 0xFFF39A22;
inline constexpr ui::Color blueGrey = 0xFF607D8B;
inline constexpr ui::Color tagViolet = 0xFFEB7AFF;
inline constexpr ui::Color rateHigh = 0xFFE55F62;
inline constexpr ui::Color undoBarLight = 0xFF323232;
inline constexpr ui::Color undoBarDark = 0xFF2A2F38;
inline constexpr ui::Color fieldIdleLight = 0xFFE9E9E9;
inline constexpr ui::Color fieldIdleDark = 0xFF424752;
// The node list: a live connection's status and probe icon, the waiting
// states, and the scrim under its top sheets (black at 35 %).
inline constexpr ui::Color connectedGreen = 0xFF02A359;
inline constexpr ui::Color pending = 0xFFF79900;
inline constexpr ui::Color topSheetScrim = 0x59000000;
// The failure toast's card.
inline constexpr ui::Color toastCardDark = 0xFF151517;
inline constexpr ui::Color toastCardLight = 0xFFF7F6F8;
// The settings' debug tools: the ground of their rows.
inline constexpr ui::Color debugItemLight = 0xFFF2F4F7;
inline constexpr ui::Color debugItemDark = 0xFF2D3139;
}  // namespace tone

// The device platforms' icon colours (the device list) and the traffic amounts' amber.
namespace devicePlatform {
inline constexpr ui::Color android = 0xFF3DDC84;
inline constexpr ui::Color ios = 0xFF007AFF;
inline constexpr ui::Color windows = 0xFF0078D7;
inline constexpr ui::Color macos = 0xFF999999;
inline constexpr ui::Color linuxPc = 0xFF333333;
inline constexpr ui::Color appWeb = 0xFF673AB7;
inline constexpr ui::Color websitePc = 0xFF0D47A1;
inline constexpr ui::Color websiteH5 = 0xFFFF9800;
inline constexpr ui::Color subscriber = 0xFFFF0000;
inline constexpr ui::Color unknown = 0xFF757575;
inline constexpr ui::Color trafficAmber = 0xFFF79900;
}  // namespace devicePlatform

// The rule text editor's syntax colours in one look.
// plain: the comma and lines of no kind, which the page would otherwise draw in
// its own default colour (black on the dark look).
struct RuleSyntaxColors {
  ui::Color header, comment, actionValue, enabledValue, enabledFalse, type, value, plain;
};
inline constexpr RuleSyntaxColors kRuleSyntaxLight{0xFF0451A5, 0xFF008000, 0xFF267F99, 0xFF267F99,
                                                   0xFF999999, 0xFFAF00DB, 0xFFA31515, 0xFF000000};
inline constexpr RuleSyntaxColors kRuleSyntaxDark{0xFF569CD6, 0xFF6A9955, 0xFF4EC9B0, 0xFF4EC9B0,
                                                  0xFF808080, 0xFFC586C0, 0xFFCE9178, 0xFFD4D4D4};

// The configuration preview's JSON colours in one look.
struct JsonSyntaxColors {
  ui::Color plain, key, string, number, literal;
};
inline constexpr JsonSyntaxColors kJsonSyntaxLight{0xFF333333, 0xFF0451A5, 0xFFA31515, 0xFF098658, 0xFF0000FF};
inline constexpr JsonSyntaxColors kJsonSyntaxDark{0xFFCCCCCC, 0xFF9CDCFE, 0xFFCE9178, 0xFFB5CEA8, 0xFF569CD6};

// One look: the colours the screens read.
struct Look {
  bool dark = false;
  ui::Color primary = 0;
  ui::Color scaffoldBackground = 0;
  ui::Color card = 0;
  ui::Color bottomBar = 0;
  ui::Color highlight = 0;
  ui::Color divider = 0;
  ui::Color appBarBackground = 0;
  ui::Color appBarForeground = 0;
  ui::Color textButtonBackground = 0;
  ui::Color textButtonText = 0;
  ui::Color displayLarge = 0;   // 32, weight 700
  ui::Color displayMedium = 0;
  ui::Color titleMedium = 0;    // 20
  ui::Color bodyLarge = 0;      // 14
  ui::Color bodySmall = 0;
  ui::Color dialogBackground = 0;
  ui::Color dialogTitle = 0;
  ui::Color dialogContent = 0;

  // Tokens of the screens.
  ui::Color brandAccent = brand::accent;
  ui::Color accentText = brand::accentText;
  ui::Color onAccent = brand::onAccent;
  ui::Gradient brandGradient = brand::gradient;
  ui::Color successGreen = brand::success;
  ui::Color alertRed = brand::alert;
  ui::Color mutedGrey = brand::muted;
  ui::Color infoBlue = brand::info;
  ui::Color gold = brand::gold;
  ui::Color trailingIcon = 0;           // a row's chevron
  ui::Shadow cardShadow;                // under cards
  ui::Color chipIdleFill = 0, chipIdleBorder = 0, chipIdleText = 0;  // an unselected chip
  // The home bar: its fill, idle tab labels, the round button's face, and the
  // accent as the button shows it (the orange reads too bright on the dark bar).
  ui::Color homeBar = 0;
  ui::Color tabIdleText = 0;
  ui::Color connectFace = 0;
  ui::Color connectAccent = 0;
  ui::Color pageDotIdle = 0;
  ui::Color scrim = 0;                  // laid over pictures in the dark look
  // A filled text field (the feedback dialog's): its fill and focus border.
  ui::Color fieldFill = 0, fieldFocus = 0;
  // The core log's lines by what they are about (other lines: bodyLarge).
  struct LogTones {
    ui::Color error = 0, dns = 0, route = 0, outbound = 0, warning = 0;
  } logTones;
  // The troubleshooter's status labels: normal, a fault (abnormal or timed
  // out), advice, waiting (pending or skipped) and running.
  struct DiagTones {
    ui::Color normal = 0, fault = 0, advice = 0, waiting = 0, running = 0;
  } diagTones;
  // The splash's drawn artwork.
  ui::Gradient splashSky;
  ui::Color splashTitle = 0;
  ui::Color splashSubtitle = 0;
};

class UiTheme {
 public:
  static const Look& light();
  static const Look& dark();
  static const Look& forDark(bool dark) { return dark ? UiTheme::dark() : light(); }
  // The effective look of the window: the installed theme manager's, else the
  // platform brightness of the runtime, else light.
  static const Look& of(const ui::Runtime* runtime);
  // Logs "Theme brightness: " + brightness.
  static bool isDark(const ui::Runtime* runtime);
};

struct ThemeModel {
  const Look* theme = nullptr;
  const Look* darkTheme = nullptr;
  ThemeMode mode = ThemeMode::system;
};

// Keeps the mode, persists it under the system setting "themeModePreference"
// and publishes the effective look. One per window (ThemeBuilder owns it).
class ThemeManager : public ui::Listenable {
 public:
  // platformDark answers the window's brightness; persist writes the stored
  // text (null: Settings). Reading the stored mode happens here.
  ThemeManager(const Look& light, const Look& dark, std::function<bool()> platformDark,
               std::function<void(std::string)> persist = {});

  ThemeMode mode() const { return mode_; }
  const ThemeModel& model() const { return model_; }
  const ThemeModel& initialTheme() const { return initial_; }

  // Persists and publishes the mode, then calls the theme-change hook.
  void setThemeMode(ThemeMode mode);
  // In system mode: re-resolves the look (a brightness change or a resume).
  void adjustSystemThemeIfNecessary();

  // The one theme-change hook (the home scaffold sets it while it exists).
  static void setThemeChangeHook(std::function<void()> hook);
  // The window's manager, or null before ThemeBuilder made it.
  static ThemeManager* installed();

 private:
  friend class ThemeBuilder;
  ThemeModel resolve(ThemeMode mode) const;
  void persist(ThemeMode mode);

  const Look* light_;
  const Look* dark_;
  std::function<bool()> platformDark_;
  std::function<void(std::string)> persist_;
  ThemeMode mode_ = ThemeMode::system;
  ThemeModel initial_;
  ThemeModel model_;
  ui::Runtime* runtimeForPersist_ = nullptr;
};

// Puts one theme manager over the window: it re-resolves the system look when
// the brightness changes or the application resumes, and repaints the window
// whenever the theme changes.
class ThemeBuilder : public ui::BindingObserver, public std::enable_shared_from_this<ThemeBuilder> {
 public:
  static std::shared_ptr<ThemeBuilder> install(ui::Runtime& runtime, std::function<void(std::string)> persist = {});
  ~ThemeBuilder() override;
  ThemeManager& manager() { return *manager_; }

  void didChangeMetrics(const ui::Metrics& before, const ui::Metrics& after) override;
  void didChangeAppLifecycle(const std::string& state) override;

  explicit ThemeBuilder(ui::Runtime& runtime, std::function<void(std::string)> persist);

 private:
  ui::Runtime* runtime_;
  std::unique_ptr<ThemeManager> manager_;
  ui::Listenable::Subscription repaint_;
};

// Calls its callback 300 ms after each platform brightness change (pages
// repaint themselves after the switch).
class BrightnessObserver : public ui::BindingObserver {
 public:
  static std::shared_ptr<BrightnessObserver> registerObserver(ui::Runtime& runtime, std::function<void()> callback);
  // Null is ignored.
  static void unregister(const std::shared_ptr<BrightnessObserver>& observer);

  explicit BrightnessObserver(ui::Runtime& runtime, std::function<void()> callback)
      : runtime_(&runtime), callback_(std::move(callback)) {}
  void didChangeMetrics(const ui::Metrics& before, const ui::Metrics& after) override;

 private:
  ui::Runtime* runtime_;
  std::shared_ptr<std::function<void()>> live_ = std::make_shared<std::function<void()>>();
  std::function<void()> callback_;
};

}  // namespace zvk::shell
