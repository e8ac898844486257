#include "screens/user/device/device_management_page.h"

#include "api/api.h"
#include "api/request/url.h"
#include "core/log/logger.h"
#include "shell/tools.h"
#include "shell/widgets/static_widget.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::device {

using namespace ui;
using S = DeviceManagementState;
using Ctx = Context<S>;
namespace A = DeviceManagementAction;

namespace {

core::Logger& log() { return core::Logger::get("/user/device_management/effect"); }

Json mapAt(const Json& data, const char* key) {
  const auto it = data.is_object() ? data.find(key) : data.end();
  return data.is_object() && it != data.end() && it->is_object() ? *it : Json::object();
}

S onNewDataLoaded(S s, const Json& data) {
  s.summary = mapAt(data, "summary");
  s.capacity = mapAt(data, "capacity");
  s.sharedFlow = mapAt(data, "shared_flow");
  std::vector<DeviceInfo> rows;
  if (data.is_object() && data.contains("rows") && data["rows"].is_array()) {
    for (const auto& row : data["rows"]) rows.push_back(DeviceInfo::fromJson(row));
  }
  // Every answer is the whole list.
  s.devices = s.devices.beginRefresh().pageLoaded(1, std::move(rows), false);
  return s;
}

// The line the page logs once it took a list.
void logLoaded(const S& state) {
  const DeviceGroups s = classifyDevices(state.devices.items);
  core::Logger::get("/user/device_management/reducer")
      .log(std::string("数据处理完成: 当前设备=") + (s.currentDevice ? "true" : "false") +
           ", 其他设备=" + std::to_string(s.otherDevices.size()) + ", 黑名单设备=" +
           std::to_string(s.blacklistedDevices.size()) + ", 订阅设备=" + std::to_string(s.rssDevices.size()));
}

Task<void> initRequest(Ctx ctx) {
  if (ctx.state().isInitRequesting()) co_return;
  ctx.dispatch(A::initRequesting(true));
  const Json reply = co_await api::Api::invokeRequest("GET", "/user/device/list");
  if (!ctx.mounted()) co_return;
  if (api::Api::isResponseOk(reply)) {
    ctx.dispatch(A::newDataLoaded(reply.value("data", Json::object())));
    if (ctx.mounted()) logLoaded(ctx.state());
  }
  ctx.dispatch(A::initRequesting(false));
  ctx.state().devices.refresh->refreshCompleted();
}

struct Change {
  const char* path;
  const char* success;
  const char* failure;
};

Task<void> change(Ctx ctx, Change c, Json params) {
  ctx.dispatch(A::updateLoading(true));
  try {
    api::RequestOptions options;
    options.params = std::move(params);
    const Json reply = co_await api::Api::invokeRequest("POST", c.path, std::move(options));
    if (api::Api::isResponseOk(reply)) {
      ctx.dispatch(A::newDataLoaded(reply.value("data", Json::object())));
      if (ctx.mounted()) logLoaded(ctx.state());
      shell::Tools::showToast(c.success, 1000);
    }
  } catch (const std::exception& e) {
    shell::Tools::showToast(std::string(c.failure) + e.what(), 2000);
  }
  ctx.dispatch(A::updateLoading(false));
  // The overlay goes even when the page closed meanwhile.
  if (!ctx.mounted()) {
    if (auto s = ctx.current(); s && s->loading) s->loading->close();
  }
}

Task<void> expandDevices(Ctx ctx) {
  const S s = ctx.state();
  if (s.expansion->opening) co_return;
  const std::string url = s.purchaseUrl();
  if (url.empty()) {
    shell::Tools::showToast("设备扩容暂未开放");
    co_return;
  }
  s.expansion->waitingForResume = true;
  s.expansion->opening = true;
  const bool opened = co_await shell::Tools::safeOpenUrl(url, true);
  s.expansion->opening = false;
  if (!opened) {
    s.expansion->waitingForResume = false;
    if (ctx.mounted()) shell::Tools::showToast("暂时无法打开设备扩容页面，请重试");
  }
}

}  // namespace

std::string DeviceManagementState::purchaseUrl() const {
  const Json link = capacity.is_object() ? capacity.value("purchase_url", Json()) : Json();
  if (!link.is_string()) return {};
  std::string text = link.get<std::string>();
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  const auto parsed = api::Url::parse(text);
  if (!parsed || parsed->host.empty() || parsed->hasUserInfo) {
    return {};
  }
  return text;
}

bool DeviceManagementState::showsSharedFlow() const {
  const Json v = sharedFlow.is_object() ? sharedFlow.value("flow_30d", Json()) : Json();
  return v.is_number() && v.get<double>() > 0;
}

DeviceGroups DeviceManagementState::groups() const { return classifyDevices(devices.items); }

DeviceGroups classifyDevices(const std::vector<DeviceInfo>& rows) {
  DeviceGroups state;
  for (const auto& row : rows) {
    if (row.status == 1) state.blacklistedDevices.push_back(row);
    else if (row.isRss()) state.rssDevices.push_back(row);
    else if (row.isCurrent()) state.currentDevice = row;
    else state.otherDevices.push_back(row);
  }
  return state;
}

std::shared_ptr<const PageDef<S>> UserDeviceManagementPage::def() {
  static const auto d = [] {
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json&) {
      S s;
      s.loading = std::make_shared<shell::LoadingOverlay>();
      return s;
    };
    def->reducer
        // A load that ends without its list failed; the rows stay.
        .on(A::initRequesting, [](S s, bool on) {
          if (on) {
            s.devices = s.devices.beginRefresh();
          } else if (s.devices.loading()) {
            s.devices = s.devices.pageFailed("");
          }
          return s;
        })
        .on(A::newDataLoaded, onNewDataLoaded);
    auto load = [](Ctx ctx) { return initRequest(std::move(ctx)); };
    def->effect.on(lifecycle::init, [](Action, Ctx ctx) { return initRequest(std::move(ctx)); })
        .on(lifecycle::reassemble, [](Action, Ctx ctx) { return initRequest(std::move(ctx)); })
        .on(A::initRequest, load)
        .on(A::pullToRefresh, load)
        .consume(A::updateLoading,
                 [](bool on, const Ctx& ctx) {
                   const auto& overlay = ctx.state().loading;
                   if (on) overlay->show(ctx.runtime(), "操作中..", "device_loading");
                   else overlay->close();
                 })
        .on(A::renameDevice,
            [](Json p, Ctx ctx) {
              return change(std::move(ctx), {"/user/device/rename", "已保存", "重命名失败: "},
                            {{"device_id", p.value("device_id", "")}, {"name", p.value("name", "")}});
            })
        .on(A::addRssDevice,
            [](std::string name, Ctx ctx) {
              return change(std::move(ctx), {"/user/device/rss-add", "添加完成", "添加失败: "}, {{"name", name}});
            })
        .on(A::deleteDevice,
            [](std::string id, Ctx ctx) {
              return change(std::move(ctx), {"/user/device/delete", "删除完成", "删除失败: "}, {{"device_id", id}});
            })
        .on(A::kickOutDevice,
            [](std::string id, Ctx ctx) {
              return change(std::move(ctx), {"/user/device/ban", "拉黑完成", "拉黑失败: "}, {{"device_id", id}});
            })
        .on(A::kickOutAllDevices,
            [](bool ban, Ctx ctx) {
              log().log(std::string("_onKickOutAllDevices, isBlacklistChecked: ") + (ban ? "true" : "false") +
                        ", from: 其他设备-全部踢出");
              return change(std::move(ctx),
                            {ban ? "/user/device/ban-all" : "/user/device/delete-all", "操作完成", "操作失败: "},
                            {{"from_status", 2}});
            })
        .on(A::deleteAllDevices,
            [](Ctx ctx) {
              log().log("_onDeleteAllDevices, from: 已拉黑设备-全部删除");
              return change(std::move(ctx), {"/user/device/delete-all", "操作完成", "操作失败: "}, {{"from_status", 1}});
            })
        .on(A::expandDevices, [](Ctx ctx) { return expandDevices(std::move(ctx)); })
        // Back from the purchase page: one reload.
        .consume(lifecycle::appLifecycle,
                 [](const Action& a, const Ctx& ctx) {
                   const auto& flow = ctx.state().expansion;
                   if (a.payload == "resumed" && flow->waitingForResume && !flow->opening) {
                     flow->waitingForResume = false;
                     ctx.dispatch(A::pullToRefresh());
                   }
                 })
        .consume(lifecycle::dispose, [](const Action&, const Ctx& ctx) {
          if (auto s = ctx.current()) {
            s->expansion->waitingForResume = false;
            s->loading->close();
          }
        });
    def->view = [](const S& s, const Ctx& ctx, ViewService<S>&) { return deviceManagementView(s, ctx); };
    return def;
  }();
  return d;
}

PagePtr UserDeviceManagementPage::make(const Json& params) { return pageFactory<S>(def())(params); }

}  // namespace zvk::screens::device
