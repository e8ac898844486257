// "/user/invite": the invitation poster with the user's code and the QR code
// of the invitation link, the rules, and a button that copies the invitation
// text and offers WeChat. Saving the poster needs a photo library and stays
// off on this client (canSaveOrCopyImage).
#pragma once

#include <memory>

#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct InviteState {
  Json user = Json::object();
  bool isSavingImageToDisk = false;
  bool canSaveOrCopyImage = false;
};

namespace InviteAction {
inline constexpr ui::ActionType<> copyInviteLinkText{"invite.copyInviteLinkText"};
inline constexpr ui::ActionType<> saveImageToDisk{"invite.saveImageToDisk"};
inline constexpr ui::ActionType<bool> savingImageToDisk{"invite.savingImageToDisk"};
}  // namespace InviteAction

// The saved poster's name: "ZevkaroInvite_" and the local time as HH-mm-ss.
std::string invitePosterName(int hours, int minutes, int seconds);

class UserInvitePage {
 public:
  static std::shared_ptr<const ui::PageDef<InviteState>> def();
  static ui::PagePtr make(const Json& params);
  // The poster alone (what a save would render).
  static ui::Element poster(const InviteState& s, const ui::Runtime* runtime);
};

}  // namespace zvk::screens
