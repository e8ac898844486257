// What the client reports: client-log events, connections, feedback with its images (the
// plain upload and the tickets and results of the sealed one).
#include <atomic>
#include <memory>
#include <mutex>

#include "service/client_log.h"
#include "service/feedback.h"
#include "service/paths/demo_messages.h"
#include "service/paths/path_table.h"
#include "service/paths/request_values.h"

namespace zvk::standins {

void addReportPaths(PathTable& table, DemoApi& api) {
  // The reports as they came, for tests outside the process ("/standin/client-logs").
  struct Reports {
    std::mutex mutex;
    Json list = Json::array();
  };
  auto reports = std::make_shared<Reports>();
  table.add("POST", "/user/client-log", [reports](const InnerRequest& r) -> InnerAnswer {
    {
      std::lock_guard lock(reports->mutex);
      reports->list.push_back(r.params);
    }
    return {200, clientLogAnswer(r.params)};
  });
  table.add("GET", "/standin/client-logs", [reports](const InnerRequest&) -> InnerAnswer {
    std::lock_guard lock(reports->mutex);
    return {200, okBody(reports->list)};
  });
  // Each connection, with the node it took.
  table.add("POST", "/user/node/on-connect", [](const InnerRequest& r) -> InnerAnswer {
    if (!r.params.is_object() || !r.params.value("node_id", Json()).is_number_integer()) {
      return {200, refusalBody(10001, "参数错误")};
    }
    return {200, okBody(nullptr)};
  });
  // Asked with or without the leading "/"; the images answer a method other than POST themselves.
  for (const char* path : {"feedback/upload-ticket", "/feedback/upload-ticket", "feedback/upload-result",
                           "/feedback/upload-result"}) {
    table.add(path, [&api](const InnerRequest& r) { return api.feedback().handle(r); });
  }
  // The multipart body was opened by the feedback channel, which stored the image.
  table.add("POST", "/upload/image", [](const InnerRequest& r) -> InnerAnswer {
    if (!r.params.is_object() || !r.params.value("image_file", Json()).is_object()) {
      return {200, refusalBody(40060, "请选择要上传的图片")};
    }
    const std::string url = r.params["image_file"].value("url", "");
    return {200, okBody({{"origin", url}, {"url", url}}, "上传成功")};
  });
  // Stored feedback gets the next id (from 17), which the client's diagnostic report names.
  auto nextId = std::make_shared<std::atomic<std::int64_t>>(17);
  table.add("POST", "/user/feedback/submit", [&api, nextId](const InnerRequest& r) -> InnerAnswer {
    const std::string type = textParam(r.params, "feedback_type");
    const Json types = api.appData()["enum_data"].value("feedback_type", Json::object());
    if (!types.contains(type)) return {200, refusalBody(40040, "请选择问题类型")};
    if (textParam(r.params, "content").empty()) return {200, refusalBody(40041, "请填写问题描述")};
    const Account account = api.accounts().forToken(requestToken(r));
    Json data = {{"count_unread_message", unreadMessageCount(account)}, {"unread_message_data", unreadMessageData(account)}};
    if (api.feedbackMessageIds()) data["message_id"] = nextId->fetch_add(1);
    return {200, okBody(std::move(data), "提交成功，我们会尽快回复")};
  });
}

}  // namespace zvk::standins
