// The shared building blocks of every screen: gradient buttons, loading and
// reload views, the information box, list footers, labelled values, text tags
// and node flags.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

// The buttons' gradient styles are the theme's (GradientStyle, gradientStyle in shell/theme.h).

// The look a widget is drawn in: none gives the light look.
using LookOf = const ui::Runtime*;

struct GradientButtonOptions {
  bool allowWrap = false;
  double btnFontSize = 16;
  std::optional<ui::Element> btnIconPrefix;  // drawn before the text (an icon, a picture)
  std::string gradientStyle = "ORANGE";
  double height = 44;
  bool isLoading = false;
  std::function<void()> onPressed;
  std::optional<double> width;
  const ui::Runtime* look = nullptr;
};

struct LoadingOptions {
  std::string loadingText;
  double size = 16;
};

enum class LoadStatus { idle, canLoading, loading, noMore, failed };

class StaticWidget {
 public:
  static ui::Element gradientCupertinoButton(const std::string& text, GradientButtonOptions options = {});
  static ui::Element centerLoadingWidget(LoadingOptions options = {});
  static ui::Element centerButtonReloadWidget(const std::string& text, std::function<void()> onPressed);
  // Nothing (an empty text) for an empty input.
  static ui::Element informationTextBox(const std::string& text, const ui::Runtime* look = nullptr);
  static ui::Element refreshListFootBuilder(LoadStatus status);
  static ui::Element itemSubordinateText(const std::string& label, const std::string& value,
                                         ui::Color textColor = tone::grey);
  static ui::Element autoColorTextTag(const std::string& text, ui::Insets margin = {6, 0, 0, 0});
  // The node's flag: a local flag asset, the URL, the default flag, then a globe; none without "image_url".
  static std::optional<ui::Element> getNodeFlagIcon(const Json* node, double size = 20);
};

}  // namespace zvk::shell
