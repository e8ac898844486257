// "/user/invite": the invitation poster with the user's code and the QR code
// of the invitation link, the rules, and a button that copies the invitation
// text and offers WeChat. Saving the poster needs a photo library and stays
// off on this client (canSaveOrCopyImage).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/crypto/bytes.h"
#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens {

// Where a saved poster goes: the photo library, which this client has none of
// (the save button is hidden); tests install one.
class PosterGallery {
 public:
  struct Saver {
    std::function<Task<bool>()> requestPermission;
    // The saver's answer, or none when it failed.
    std::function<Task<std::optional<std::string>>(core::crypto::Bytes png, int quality, std::string name)> save;
  };
  static void install(Saver saver);
  static const Saver& current();
};

struct InviteState {
  Json user = Json::object();
  // The invitation's texts (link, rule, subtitle) of the app data store.
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
  bool isSavingImageToDisk = false;
  bool canSaveOrCopyImage = false;
};

namespace InviteAction {
inline constexpr ui::ActionType<> copyInviteLinkText{"InviteAction.copyInviteLinkText"};
inline constexpr ui::ActionType<> saveImageToDisk{"InviteAction.saveImageToDisk"};
inline constexpr ui::ActionType<bool> savingImageToDisk{"InviteAction.savingImageToDisk"};
}  // namespace InviteAction

// The saved poster's name: "ZevkaroInvite_" and the local time as HH-mm-ss.
std::string invitePosterName(int hours, int minutes, int seconds);

class UserInvitePage {
 public:
  static std::shared_ptr<const ui::PageDef<InviteState>> def();
  static ui::PagePtr make(const Json& params);
  // The poster alone; forPicture: as the painter draws it (the QR code as a picture).
  static ui::Element poster(const InviteState& s, ui::Runtime* runtime, bool forPicture = false);
  // The poster as PNG at three times its size; empty on failure.
  static core::crypto::Bytes posterPng(const InviteState& s, ui::Runtime* runtime);
};

}  // namespace zvk::screens
