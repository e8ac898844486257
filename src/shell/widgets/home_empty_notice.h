// Why a home tab is empty (loading, a failed answer, a sign-in that expired, no
// nodes), with a retry that runs one reload at a time and, when the sign-in
// expired, the way to sign in again.
#pragma once

#include <functional>
#include <memory>

#include "api/global_data/home_load_status.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

class HomeEmptyNotice {
 public:
  // The notice of the section; the reload is the global data's first fetch.
  static ui::Element page(ui::Runtime* runtime, api::HomeSection section, std::function<void()> loginAction);
  // The message for the section as it stands.
  static std::string message(const ui::Runtime* runtime, api::HomeSection section);

  // Repaints the window whenever the load status changes, while it is held.
  class Watch {
   public:
    explicit Watch(ui::Runtime* runtime);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    std::uint64_t id_ = 0;
  };
};

}  // namespace zvk::shell
