// The shared style classes: tag colours by text, text-field decorations,
// card-row corners, the pull-to-refresh header, and screen-size units.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

class ColorCss {
 public:
  // A fixed keyword's colour (case ignored), else a palette entry by the text's MD5.
  static ui::Color getHashedColorByText(const std::string& text);
};

struct InputDecoration {
  std::string hint;
  ui::Color fill = 0;
  ui::Color enabledBorder = 0;
  ui::Color disabledBorder = 0;
  ui::Color focusedBorder = brand::gold;
  double focusedBorderWidth = 1;
  ui::Color errorBorder = brand::alert;
  double radius = corner::field;
  ui::Insets contentPadding{16, 5, 12, 0};
  ui::Color hintColor = brand::muted;
  double hintSize = 14;
};

class DecorationCss {
 public:
  struct Options {
    double borderRadius = corner::field;
    ui::Color focusedBorderColor = brand::gold;
    double focusedBorderWidth = 1;
  };
  static InputDecoration input(std::string hint, ui::Color disabledBorder, ui::Color enabledBorder, ui::Color fill,
                               Options options);
  static InputDecoration input(std::string hint, ui::Color disabledBorder, ui::Color enabledBorder, ui::Color fill) {
    return input(std::move(hint), disabledBorder, enabledBorder, fill, Options{});
  }
  // The text field options that draw the decoration.
  static ui::TextFieldOptions fieldOptions(const InputDecoration& decoration);
};

// A card-style list row: where it sits in its list.
struct ListItemPlace {
  int index = 0;
  bool isUiLast = false;
};

class RadiusCss {
 public:
  static ui::Corners listItemByState(const ListItemPlace& item);
};

class RefreshLoadingCss {
 public:
  // The header texts, with the last update from the global data's server time.
  static ui::RefreshHeader withServerTime();
};

// Screen units against a design width of 750, from the cached metrics of the
// window's view (480 x 680 until the window told its own).
class Adapt {
 public:
  static void setMetrics(const ui::Metrics& metrics);
  static const ui::Metrics& metrics();
  static const ui::Metrics& mediaQuery() { return metrics(); }
  // Takes the view's metrics again (the start-up and every window resize).
  static void refresh(const ui::Runtime& runtime) { setMetrics(runtime.metrics()); }
  // Keeps the cache in step with the window's view while the result is held:
  // every metrics change of the runtime refreshes it (and it is taken at once).
  [[nodiscard]] static std::shared_ptr<ui::BindingObserver> follow(ui::Runtime& runtime);
  static double px(double v);
  static double p(double fraction) { return fraction * px(750); }
  static double screenW();
  static double screenH(double fraction = 1);
  static double padTopH() { return 0; }
  static double padBotH() { return 0; }
  static double pixelRatio();
};

}  // namespace zvk::shell
