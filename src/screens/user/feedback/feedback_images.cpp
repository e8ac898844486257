// The feedback page's screenshot row and its pick flow: each picked image is
// scaled to 1000 px at most, uploaded once (the ticket road where the sealed
// transport runs, else the plain upload) and remembered by its key, so a
// re-pick sends only the images that are new.
#include <nlohmann/json.hpp>

#include "api/request/app_transport_v2.h"
#include "api/telemetry/feedback_image_upload.h"
#include "core/crypto/base64.h"
#include "core/log/logger.h"
#include "core/util/tools.h"
#include "screens/user/feedback/feedback_page.h"
#include "shell/theme.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::feedback {

using namespace ui;
using S = FeedbackState;
using Ctx = Context<S>;
namespace A = FeedbackAction;

namespace {

// Takes the same logger path as log() in feedback_page.cpp, so the lines of the pick flow and the
// submit flow land under one name.
core::Logger& log() { return core::Logger::get("/user/feedback/effect"); }

constexpr int kThumbSide = 133;
constexpr int kThumbQuality = 79;
constexpr int kLongestSide = 1000;

// The static is built on first use, so install() may run at any point before a pick. It starts
// empty, and pick() tests for that.
PhotoLibrary::Picker& picker() {
  static PhotoLibrary::Picker p;
  return p;
}

// The item comes by value because the coroutine suspends, and its own copy lives in the frame
// until the upload ends. An item without a thumbnail function is sent as empty bytes. A nullopt
// result makes tapSelectImage skip the image.
Task<std::optional<std::string>> apiUploadImage(PhotoItem item) {
  const auto [width, height] = uploadSize(item.width, item.height);
  core::crypto::Bytes bytes = item.thumbnail ? item.thumbnail(width, height, kThumbQuality) : core::crypto::Bytes{};
  if (co_await api::AppTransportV2::active()) {
    co_return co_await api::FeedbackImageUpload::upload(std::move(bytes), item.title);
  }
  co_return co_await api::FeedbackImageUpload::uploadPlain(std::move(bytes), item.title);
}

}  // namespace

void PhotoLibrary::install(Picker p) { picker() = std::move(p); }

// Without a picker the result is a default PhotoPick: no items and no refusal, which
// tapSelectImage handles like a cancelled pick.
Task<PhotoPick> PhotoLibrary::pick(int maxCount, std::vector<PhotoItem> preselected) {
  if (!picker()) co_return PhotoPick{};
  co_return co_await picker()(maxCount, std::move(preselected));
}

// Keeps the aspect ratio and never enlarges: 800x600 comes back unchanged, while 3000x2000 gives
// 2000 * 1000 / 3000 = 666, rounded down, so 1000x666.
std::pair<int, int> uploadSize(int width, int height) {
  if (width <= kLongestSide && height <= kLongestSide) return {width, height};
  // The product is formed in long long because a large side times 1000 can overflow int. The
  // divisor is the longer side, here above 1000, so it cannot be zero. A square takes the last
  // return: 2000x2000 becomes 1000x1000.
  if (height < width) return {kLongestSide, static_cast<int>(static_cast<long long>(height) * kLongestSide / width)};
  return {static_cast<int>(static_cast<long long>(width) * kLongestSide / height), kLongestSide};
}

// The title is part of the key, so the same id under another title counts as a new image.
std::string imageKey(const PhotoItem& item) { return core::Tools::strToMd5(item.id + item.title); }

Task<void> tapSelectImage(Ctx ctx) {
  log().log("_onTapSelectImage");
  if (ctx.state().isUploadingImage) {
    log().log("_onTapSelectImage, 正在上传图片，跳过.");
    co_return;
  }
  if (!ctx.mounted()) co_return;
  // A copy taken before the picker suspends. The dispatches in the loop replace the state's own
  // cache, while the lookups keep reading this one.
  const S start = ctx.state();
  const PhotoPick picked = co_await PhotoLibrary::pick(start.maxImageCount, start.uploadedImageAssets);
  // Tested before the empty check, since a refusal without items would otherwise pass as a
  // cancelled pick and show no dialog.
  if (picked.permissionRefused) {
    log().log("_onTapSelectImage, 权限被拒绝: photo library");
    if (ctx.mounted()) {
      shell::NoticeDialogOptions o;
      o.dialogType = shell::DialogType::warning;
      o.headerAnimationLoop = false;
      o.title = "需要相册权限";
      o.desc = "选择图片需要读取相册，请在系统设置中为应用开启「相册」权限后重试。";
      o.btnOkText = "暂不需要";
      shell::NoticeDialog(*ctx.runtime(), std::move(o)).show();
    }
    co_return;
  }
  // Nothing has been dispatched yet, so a cancelled pick keeps the earlier selection.
  if (picked.items.empty() || !ctx.mounted()) {
    log().log("_onTapSelectImage none, return.");
    co_return;
  }
  UploadedImages next;
  // Read before the loop, because the first setUploadedImage fills the urls. On a first pick the
  // row grows after each upload; on a re-pick the old row stays until the new selection replaces
  // it after the loop.
  const bool firstPick = ctx.state().uploadedImageUrls.empty();
  // While this is set, submitFormData refuses to send and the add tile takes no taps.
  ctx.dispatch(A::netUploadingImage(true));
  for (const auto& item : picked.items) {
    log().log("_onTapSelectImage, asset信息: " +
              Json{{"width", item.width}, {"height", item.height}, {"id", item.id}, {"title", item.title}}.dump());
    const std::string key = imageKey(item);
    std::optional<std::string> url;
    const auto& cache = start.uploadedImageUrlCache;
    // With a and b uploaded earlier, a re-pick of b and c finds b here and sends only c.
    if (const auto hit = cache.find(key); hit != cache.end()) {
      url = hit->second;
      log().log("_onTapSelectImage, 已上传过，直接使用url: " + *url);
    } else {
      url = co_await apiUploadImage(item);
    }
    // Skipped before anything is appended, so urls, assets and thumbnails stay aligned by index.
    if (!url) {
      log().log("_onTapSelectImage, url为null，跳过一个上传.");
      continue;
    }
    log().log("_onTapSelectImage, 完成一个上传.");
    next.urls.push_back(*url);
    next.assets.push_back(item);
    // The new cache holds this selection only, so an image dropped in a re-pick and chosen again
    // later is uploaded again.
    next.cache[key] = *url;
    next.thumbnails.push_back(item.thumbnail ? item.thumbnail(kThumbSide, kThumbSide, kThumbQuality) : core::crypto::Bytes{});
    if (firstPick) ctx.dispatch(A::setUploadedImage(next));
  }
  ctx.dispatch(A::netUploadingImage(false));
  if (!firstPick) ctx.dispatch(A::setUploadedImage(next));
  log().log("_onTapSelectImage, 所有已完成。");
}

Element feedbackImageRow(const S& s, const Ctx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  Elements items;
  // Bytes and url of one image share an index; the double bound keeps both reads in range.
  for (std::size_t i = 0; i < s.uploadedImageWidgets.size() && i < s.uploadedImageUrls.size(); ++i) {
    const std::string url = s.uploadedImageUrls[i];
    items.push_back(padding({0, 0, 8, 0},
                            image(ImageSource::bytes(core::crypto::asText(s.uploadedImageWidgets[i]), "image/jpeg"),
                                  {.width = s.previewThumbWidth, .height = s.previewThumbWidth, .fit = Fit::cover,
                                   .radius = Corners::all(shell::corner::tile)})
                                .onTap([ctx, url] { ctx.dispatch(A::pressOneImage(url)); })
                                .withKey("feedback_image_" + std::to_string(i))));
  }
  // The tile shows a spinner during an upload, a plus while there is room, and a hint to pick
  // again once full. With a limit of 4, three images still show the plus.
  Element inside = s.isUploadingImage ? shell::StaticWidget::centerLoadingWidget({.size = 8})
                   : static_cast<int>(s.uploadedImageUrls.size()) < s.maxImageCount
                       ? icon("add", 22, look.mutedGrey)
                       : text("最多" + std::to_string(s.maxImageCount) + "张\n点击重选",
                              {.size = 11, .color = look.mutedGrey, .align = "center"});
  Element tile = container({.width = s.previewThumbWidth + 1, .height = s.previewThumbWidth + 1,
                            .border = Border{look.mutedGrey, 1}, .radius = Corners::all(shell::corner::tile), .align = Align::center},
                           inside);
  // A full tile keeps its tap, which reopens the picker to choose again. Only an upload in
  // progress removes it, and the key stays the same either way.
  if (!s.isUploadingImage) {
    items.push_back(std::move(tile).onTap([ctx] { ctx.dispatch(A::tapSelectImage()); }).withKey("feedback_add_image"));
  } else {
    items.push_back(std::move(tile).withKey("feedback_add_image"));
  }
  return row(std::move(items), {.shrinkWrap = true});
}

}  // namespace zvk::screens::feedback
