// What the benchmarks of a page as the web surface handles it share: a runtime
// with the theme, the tree sync that brings the page up to each screen, and
// the id of an element found in the tree.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/theme.h"
#include "ui/element/element.h"
#include "ui/page/runtime.h"
#include "ui/web/tree_sync.h"

namespace zvk::bench {

struct SurfacePage {
  asio::io_context io;
  ui::Runtime runtime{io.get_executor()};
  std::shared_ptr<shell::ThemeBuilder> theme = shell::ThemeBuilder::install(runtime, [](std::string) {});
  ui::TreeSync sync;

  ~SurfacePage() { runtime.navigator().clear(); }

  // The page's work done, the screen built and the message for the page made
  // (and taken as applied); its size, 0 when nothing changed.
  std::size_t send() {
    io.poll();
    runtime.markDirty();
    const auto message = sync.update(runtime.render());
    sync.acknowledge(sync.rev());
    return message ? message->size() : 0;
  }

  // The id of the first element for which `wanted` holds, depth first; empty when none.
  std::string idOf(const std::function<bool(const ui::Element&)>& wanted) const { return find(runtime.tree(), "r", wanted); }
  std::string idOfKey(const std::string& key) const {
    return idOf([&key](const ui::Element& e) { return e.key() == key; });
  }

 private:
  static std::string find(const ui::Element& e, const std::string& id, const std::function<bool(const ui::Element&)>& wanted) {
    if (wanted(e)) return id;
    for (std::size_t i = 0; i < e.children().size(); ++i) {
      if (auto found = find(e.children()[i], ui::childId(id, e.children()[i], i), wanted); !found.empty()) return found;
    }
    return {};
  }
};

}  // namespace zvk::bench
