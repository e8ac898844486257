// "/user/feedback" (`feedback_type` preselects a type): a problem report with
// a type, a text and a reply address, then a diagnostic report tied to the
// stored feedback. The screenshot row stays hidden on this client
// (canUploadImage); where it is shown, picked images are scaled, uploaded once
// and reused by key.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/crypto/bytes.h"
#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::feedback {

// One image of the photo library.
struct PhotoItem {
  std::string id;
  std::string title;  // the file name
  int width = 0;
  int height = 0;
  // The image scaled to width x height, encoded at the quality.
  std::function<core::crypto::Bytes(int width, int height, int quality)> thumbnail;
};

struct PhotoPick {
  std::vector<PhotoItem> items;  // in the order chosen; empty: cancelled
  bool permissionRefused = false;
};

// The photo-library picker; this desktop client has none (the row is hidden),
// tests install one.
class PhotoLibrary {
 public:
  using Picker = std::function<Task<PhotoPick>(int maxCount, std::vector<PhotoItem> preselected)>;
  static void install(Picker picker);
  static Task<PhotoPick> pick(int maxCount, std::vector<PhotoItem> preselected);
  // The screenshot row is shown (false on this client).
  static inline bool imageRowEnabled = false;
};

// The size an image is sent at: at most 1000 on its longer side.
std::pair<int, int> uploadSize(int width, int height);
// The key of a picked image: the MD5 of its id followed by its title.
std::string imageKey(const PhotoItem& item);

struct FeedbackState {
  // From the app data store: the rule text under the form and the customer service entry.
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
  bool customerServiceEntry = false;
  // [key, label] pairs in order, the placeholder "_init" first.
  Json feedbackTypes = Json::array();
  std::string feedbackType = "_init";
  std::shared_ptr<ui::TextController> contentFieldController = ui::TextController::make();
  std::shared_ptr<ui::TextController> emailFieldController = ui::TextController::make();
  bool isSubmittingForm = false;
  bool isUploadingImage = false;
  std::vector<std::string> uploadedImageUrls;
  std::vector<PhotoItem> uploadedImageAssets;
  std::vector<core::crypto::Bytes> uploadedImageWidgets;  // the thumbnails
  std::map<std::string, std::string> uploadedImageUrlCache;
  int maxImageCount = 4;
  double previewThumbWidth = 60;
  bool canUploadImage = false;
};

// What a pick run hands the reducer: the new selection as a whole.
struct UploadedImages {
  std::vector<std::string> urls;
  std::vector<PhotoItem> assets;
  std::vector<core::crypto::Bytes> thumbnails;
  std::map<std::string, std::string> cache;
};

namespace FeedbackAction {
inline constexpr ui::ActionType<std::string> feedbackTypeChanged{"FeedbackAction.feedbackTypeChanged"};
inline constexpr ui::ActionType<> submitFormData{"FeedbackAction.submitFormData"};
inline constexpr ui::ActionType<bool> netSubmittingForm{"FeedbackAction.netSubmittingForm"};
inline constexpr ui::ActionType<> tapSelectImage{"FeedbackAction.tapSelectImage"};
inline constexpr ui::ActionType<std::string> pressOneImage{"FeedbackAction.pressOneImage"};
inline constexpr ui::ActionType<bool> netUploadingImage{"FeedbackAction.netUploadingImage"};
inline constexpr ui::ActionType<UploadedImages> setUploadedImage{"FeedbackAction.setUploadedImage"};
}  // namespace FeedbackAction

class UserFeedbackPage {
 public:
  static std::shared_ptr<const ui::PageDef<FeedbackState>> def();
  static ui::PagePtr make(const Json& params);
};

// The image row and the pick flow (feedback_images.cpp).
ui::Element feedbackImageRow(const FeedbackState& s, const ui::Context<FeedbackState>& ctx);
Task<void> tapSelectImage(ui::Context<FeedbackState> ctx);
// The diagnostic report after a stored feedback (its id, or anything else for none).
Task<void> postFeedbackDiagnostics(Json messageId);

}  // namespace zvk::screens::feedback
