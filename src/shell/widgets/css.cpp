#include "shell/widgets/css.h"

#include <algorithm>
#include <cctype>

#include "core/util/tools.h"
#include "shell/global.h"
#include "shell/node_labels.h"
#include "shell/tools.h"

namespace zvk::shell {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

ui::Metrics& adaptMetrics() {
  static ui::Metrics metrics;
  return metrics;
}

}  // namespace

ui::Color ColorCss::getHashedColorByText(const std::string& text) {
  const std::string key = lower(text);
  for (const auto& [keyword, color] : tagColor::keywords)
    if (keyword == key) return color;
  // The hash is of the text as given, not of its lower-cased form.
  const auto md5 = core::Tools::strToMd5(text);
  const auto n = Numeric::hexToInt(md5.substr(2, 6));
  const auto& palette = tagColor::palette;
  return palette[static_cast<std::size_t>(n % static_cast<std::int64_t>(palette.size()))];
}

InputDecoration DecorationCss::input(std::string hint, ui::Color disabledBorder, ui::Color enabledBorder,
                                     ui::Color fill, Options options) {
  InputDecoration d;
  d.hint = std::move(hint);
  d.fill = fill;
  d.enabledBorder = enabledBorder;
  d.disabledBorder = disabledBorder;
  d.focusedBorder = options.focusedBorderColor;
  d.focusedBorderWidth = options.focusedBorderWidth;
  d.radius = options.borderRadius;
  return d;
}

ui::TextFieldOptions DecorationCss::fieldOptions(const InputDecoration& d) {
  ui::TextFieldOptions o;
  o.hint = d.hint;
  o.filled = true;
  o.fill = d.fill;
  o.radius = ui::Corners::all(d.radius);
  return o;
}

ui::Corners RadiusCss::listItemByState(const ListItemPlace& item) {
  const bool first = item.index == 0;
  if (first && item.isUiLast) return ui::Corners::all(corner::card);
  if (first) return ui::Corners::top(corner::card);
  if (item.isUiLast) return ui::Corners::bottom(corner::card);
  return {};
}

ui::RefreshHeader RefreshLoadingCss::withServerTime() {
  ui::RefreshHeader h;
  h.release = "释放更新";
  h.refreshing = "更新中…";
  h.completed = "完成更新";
  const auto serverTime = Global::imageTextData.value("server_time", Json());
  const std::string text = serverTime.is_string() ? serverTime.get<std::string>() : std::string();
  h.subtitle = "上次更新: " + Tools::formatServerTimeDisplay(text, "加载中");
  return h;
}

void Adapt::setMetrics(const ui::Metrics& metrics) { adaptMetrics() = metrics; }

std::shared_ptr<ui::BindingObserver> Adapt::follow(ui::Runtime& runtime) {
  struct Follower : ui::BindingObserver {
    void didChangeMetrics(const ui::Metrics&, const ui::Metrics& after) override { setMetrics(after); }
  };
  auto follower = std::make_shared<Follower>();
  runtime.addObserver(follower);
  refresh(runtime);
  return follower;
}
const ui::Metrics& Adapt::metrics() { return adaptMetrics(); }
double Adapt::px(double v) { return v * adaptMetrics().width / 750.0; }
double Adapt::screenW() { return adaptMetrics().width; }
double Adapt::screenH(double fraction) { return adaptMetrics().height * fraction; }
double Adapt::pixelRatio() { return adaptMetrics().pixelRatio; }

}  // namespace zvk::shell
