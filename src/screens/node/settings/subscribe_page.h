// "/node/settings/subscribe": the user's subscription address in the form each
// other proxy client expects, to copy, to scan as a QR code or to import in
// one step, by platform. Built once when the route opens.
#pragma once

#include <memory>
#include <string>

#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens::settings {

struct SubscribeState {
  // The client groups ({clientType, name, softwareList}); shared by the copies.
  std::shared_ptr<const Json> subscribeList = std::make_shared<const Json>(Json::array());
};

namespace SubscribeAction {
inline constexpr ui::ActionType<Json> tapCopyLink{"SubscribeAction.tapCopyLink"};
inline constexpr ui::ActionType<Json> tapOneKeyImport{"SubscribeAction.tapOneKeyImport"};
}  // namespace SubscribeAction

// The groups for a subscription link and an invitation code, with the page
// links' tutorials.
Json buildSubscribeList(const std::string& link, const std::string& inviteCode);

// encodeURIComponent, and the form encoding of a query value (a space as "+").
std::string uriComponent(const std::string& text);
std::string formComponent(const std::string& text);

class SubscribePage {
 public:
  static std::shared_ptr<const ui::PageDef<SubscribeState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::settings
