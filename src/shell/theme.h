// The light and dark looks, the chosen theme mode and its persistence, and the
// observers that repaint pages when Windows switches between light and dark.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
// The node list: a live connection's status and probe icon, the waiting
// states, and the scrim under its top sheets (black at 35 %).
inline constexpr ui::Color connectedGreen = 0xFF02A359;
inline constexpr ui::Color pending = 0xFFF79900;
inline constexpr ui::Color topSheetScrim = 0x59000000;
// Secondary text of the shared pieces: a list's foot, a row's label.
inline constexpr ui::Color caption = 0xFF636363;
// A node's flag while its picture is missing, and the empty home's icon.
inline constexpr ui::Color flagBlank = 0xFFF2F4F7;
inline constexpr ui::Color emptyIcon = 0xFFBBBBBB;
// The notice dialog's header: a warning's, else brand::info.
inline constexpr ui::Color warning = 0xFFFFB020;
}  // namespace tone

// Tags coloured by their text: known keywords (matched lower-cased) have their
// own colour, any other text one of the palette's by its hash.
namespace tagColor {
inline constexpr std::array<std::pair<std::string_view, ui::Color>, 8> keywords{{{"不限流", 0xFF15C073},
                                                                                  {"推荐", 0xFF15C073},
                                                                                  {"netflix", 0xFFE55F62},
                                                                                  {"hulu", 0xFF3AD53C},
                                                                                  {"hbo", 0xFFEB7AFF},
                                                                                  {"iepl", 0xFFEB7AFF},
                                                                                  {"iplc", 0xFFEB7AFF},
                                                                                  {"流媒体", 0xFFE382A3}}};
inline constexpr std::array<ui::Color, 11> palette{0xFF4798EC, 0xFF3AD53C, 0xFFEB7AFF, 0xFF4798EC,
                                                   0xFF636363, 0xFFF79900, 0xFF858585, 0xFFF69D21,
                                                   0xFF15C073, 0xFFFA6400, 0xFFE382A3};
}  // namespace tagColor

// The corner radii, by what they round (the same in both looks).
namespace corner {
inline constexpr double dialog = 16;     // a dialog's card
inline constexpr double banner = 16;     // the user's card on the "mine" tab
inline constexpr double group = 14;      // a menu group, a form's card, the plan page's user card
inline constexpr double poster = 14;     // the invitation's picture
inline constexpr double card = 12;       // cards, sections, a list's grouped rows, the loading box
inline constexpr double panel = 10;      // a box inside a card: a search field, a result, the undo bar
inline constexpr double field = 8;       // a bordered input or notice box
inline constexpr double tile = 8;        // an icon's tile, a picture's thumbnail, a QR code's frame
inline constexpr double badge = 8;       // a count badge, a pill tag
inline constexpr double chip = 20;       // a filter chip
inline constexpr double capsule = 13;    // the invitation's code pill (26 high)
inline constexpr double selector = 6;    // the theme mode's drop-down
inline constexpr double typeBadge = 5;   // a rule's type or folder badge
inline constexpr double tag = 4;         // a text tag, a status label
inline constexpr double flag = 4;        // a node row's flag
inline constexpr double flagSmall = 3;   // a small flag and its stand-in
inline constexpr double hashTag = 2;     // a tag coloured by its text
inline constexpr double indicator = 2;   // a selected tab's bar
inline constexpr double sheet = 12;      // a bottom sheet's top corners
inline constexpr double tallSheet = 16;  // the taller sheets' (the daily check-in, the node filter)
// The chosen mark's leaf and a plan card's discount badge in its top right corner.
inline constexpr ui::Corners chosenMark{10, 0, 10, 0};
inline constexpr ui::Corners priceBadge{0, 12, 0, 10};
}  // namespace corner

// The windows drawn without a look (the failed start, the start-up page, the
// repair notice): one fixed light look.
namespace plain {
inline constexpr ui::Color ground = 0xFFF5F5F5;
inline constexpr ui::Color startGround = 0xFFF5F7FB;
inline constexpr ui::Color startText = 0xFF6B7280;
inline constexpr ui::Color noticeText = 0xFF4B5563;
inline constexpr ui::Color error = 0xFFF44336;
inline constexpr ui::Shadow cardShadow{.color = 0x1A000000, .blur = 20, .dy = 4};
}  // namespace plain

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
  ui::Color fieldIdle = 0;              // an empty input's border
  ui::Color undoBar = 0;                // the rules' undo bar
  ui::Color toastCard = 0;              // the failure toast's card
  ui::Color debugItem = 0;              // the ground of the settings' debug tool rows
  // A highlighted notice box (StaticWidget::informationTextBox).
  ui::Color noticeFill = 0, noticeBorder = 0, noticeText = 0;
  ui::Shadow dialogShadow;              // under a notice dialog
  // The outlined button's gradient style in this look.
  const char* outlineButton = "WHITE_OUTLINE";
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
