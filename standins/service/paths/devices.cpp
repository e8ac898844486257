// Devices and traffic: the device list and its six changes, the capacity
// link, and the daily traffic records.
#include "service/paths/devices.h"

#include "core/crypto/digest.h"
#include "core/util/text.h"
#include "service/paths/path_table.h"
#include "service/paths/request_values.h"

namespace zvk::standins {

namespace {

// Only the six arguments differ between rows; times, traffic texts and the empty link are fixed.
// "device_name" and "device_text" start out equal, and a rename later writes only "device_text". A
// type other than 0 marks a subscription device: it is not flow trackable, and its caller fills in
// "rss_url" afterwards.
Json row(const std::string& id, const std::string& text, const std::string& last, int type, int status,
         const std::string& ago) {
  return Json{{"device_id", id},        {"device_text", text},     {"device_last", last},
              {"time_last", 1798761600}, {"time_last_text", "2027-01-01 08:00"}, {"time_last_ago", ago},
              {"time_insert", 1796083200}, {"time_insert_text", "2026-12-01 08:00"}, {"status", status},
              {"device_name", text},     {"device_type", type},     {"flow_trackable", type == 0 ? 1 : 0},
              {"flow_24h_text", "120 MB"}, {"flow_7d_text", "1.1 GB"}, {"flow_30d_text", "4.8 GB"},
              {"rss_url", ""}};
}

Json ownRow(const std::string& id) {
  return row(id, "本机", "APP_WINDOWS Windows 10.0.19045", 0, 0, "刚刚");
}

// Builds the list answer from a copy of the account's rows, so the "is_current" mark is made for
// this request alone and is never stored. Without a device header no row is marked. The demo rows
// hold one device of type 1 and one of type 2, so "rss" is 2 for them.
Json deviceList(const Account& account, const InnerRequest& r, const std::string& tlsRoot) {
  const std::string own = requestDeviceRowId(r);
  Json rows = account.devices;
  int rss = 0;
  for (auto& d : rows) {
    if (!own.empty() && d["device_id"] == own) d["is_current"] = 1;
    if (d.value("device_type", 0) != 0) ++rss;
  }
  return Json{{"summary", {{"used", account.devicesInUse()}, {"max", 5}, {"rss", rss}}},
              {"capacity", {{"purchase_url", tlsRoot + "/shop/devices"}}},
              {"shared_flow", {{"flow_30d", 2.5}, {"flow_24h_text", "80 MB"}, {"flow_7d_text", "620 MB"},
                               {"flow_30d_text", "2.5 GB"},
                               {"sources", Json::array({{{"client", "Clash"}, {"region", "中国 上海"}, {"last_active", "3 小时前"}}})}}},
              {"rows", rows}};
}

// Makes seven days of fixed figures, counting down from 31 to 25 December. Day d = 0 has 0.25,
// 0.35 and 0.45 GB at 9:00, 13:00 and 17:00, 1.05 GB in total; d = 6 comes to 5.55 GB. The total
// is summed from the same three entries the day lists, so the two agree.
Json dailyTraffic() {
  static const char* const kNodes[] = {"本地演示 1", "本地演示 2", "本地 REALITY"};
  Json days = Json::array();
  for (int d = 0; d < 7; ++d) {
    Json top = Json::array();
    double total = 0;
    for (int i = 0; i < 3; ++i) {
      const double gb = 0.25 * (d + 1) + 0.1 * i;
      total += gb;
      top.push_back({{"date_time", "2026-12-" + std::to_string(31 - d) + " " + std::to_string(9 + 4 * i) + ":00"},
                     {"flow_GB", gb}, {"node_name", kNodes[i]}});
    }
    days.push_back({{"date_text", "12月" + std::to_string(31 - d) + "日"}, {"total_GB", total}, {"top_list", top}});
  }
  return days;
}

}  // namespace

std::string deviceRowId(const std::string& clientDeviceId) {
  return core::crypto::toHex(core::crypto::md5(clientDeviceId));
}

// Header names are compared in lower case, so the client may write the name in any case. A value
// that is empty or not a string is passed over, and the caller then gets an empty id, which the
// callers here take as "no device known".
std::string requestDeviceRowId(const InnerRequest& request) {
  if (!request.headers.is_object()) return {};
  for (const auto& [name, value] : request.headers.items()) {
    if (core::text::toLower(name) == "x-client-device-id" && value.is_string() && !value.get<std::string>().empty()) {
      return deviceRowId(value.get<std::string>());
    }
  }
  return {};
}

// The same row must carry both the client's id and status 1. A request without a device id is
// never banned, as there is no row to hold against it.
bool deviceBanned(const Account& account, const InnerRequest& request) {
  const std::string own = requestDeviceRowId(request);
  if (own.empty()) return false;
  for (const auto& d : account.devices)
    if (d.value("device_id", "") == own && d.value("status", 0) == 1) return true;
  return false;
}

// Rebuilds the array with the rows that `test` turns down, in their old order. Each row is moved
// only after `test` has seen it whole, which moveDevice needs because its test copies the row it
// takes off.
void removeDevices(Account& account, const std::function<bool(const Json& row)>& test) {
  Json kept = Json::array();
  for (auto& d : account.devices)
    if (!test(d)) kept.push_back(std::move(d));
  account.devices = std::move(kept);
}

// Works in two steps: first the row is taken off every other account and a copy kept, then the
// token's account gets that copy with its name and status, so a ban travels along. If the target
// already has the row, its own version stays and the copy is dropped. The token must belong to an
// account, since only that account can receive the row.
void moveDevice(AccountBook& accounts, const std::string& rowId, const std::string& token) {
  Json moved;
  accounts.changeEach([&](Account& a) {
    if (a.token == token) return;
    removeDevices(a, [&](const Json& d) {
      if (d.value("device_id", "") != rowId) return false;
      moved = d;
      return true;
    });
  });
  accounts.update(token, [&](Account& a) {
    for (const auto& d : a.devices)
      if (d.value("device_id", "") == rowId) return;
    a.devices.push_back(moved.is_null() ? ownRow(rowId) : moved);
  });
}

// Four clients (type 0), of which the last is banned, and two subscription devices. For a client
// with none of these ids, "ban-all" therefore changes the first three rows, and "delete-all" with
// from_status 1 removes only the tablet.
Json demoDevices() {
  const std::string tlsRoot = "https://127.0.0.1";
  Json clash = row("a3f1c2d4e5b60718293a4b5c6d7e8f90", "Clash 订阅", "RSS_CLASH", 2, 0, "3 小时前");
  clash["rss_url"] = tlsRoot + "/sub/clash-a3f1c2";
  Json router = row("b4e2d3c5f6a70819304b5c6d7e8f9a01", "家里路由器", "RSS_ROUTER", 1, 0, "1 天前");
  router["rss_url"] = tlsRoot + "/sub/router-b4e2d3";
  return Json::array({
      row("c5d3e4f6a7b8091a2b3c4d5e6f708192", "办公室电脑", "APP_WINDOWS Windows 11", 0, 0, "10 分钟前"),
      row("d6e4f5a7b8c90a1b2c3d4e5f60718293", "我的手机", "APP_ANDROID 14", 0, 0, "2 小时前"),
      row("e7f5a6b8c9d00b1c2d3e4f5061728394", "网页登录", "APP_WEB_Chrome 120", 0, 0, "5 天前"),
      row("f8a6b7c9d0e10c1d2e3f405162738495", "<b>旧平板</b>", "APP_IOS 17.2", 0, 1, "30 天前"),
      router,
      clash,
  });
}

// The handlers keep a reference to `api`, which must outlive the table. The helper lambdas below
// are locals of this function, so the handlers capture them by value.
void addDevicePaths(PathTable& table, DemoApi& api) {
  // Every call answers the whole list, as the client reads it after each change.
  const auto answer = [&api](const InnerRequest& r, const std::function<std::optional<InnerAnswer>(Account&)>& change,
                             const char* message) -> InnerAnswer {
    // Set inside the change and read after it, so a refusal can replace the list as the answer.
    std::optional<InnerAnswer> refusal;
    const Account account = api.accounts().change(requestToken(r), [&](Account& a) {
      const std::string own = requestDeviceRowId(r);
      // A client that sends no device id counts as seen, so no row with an empty id is ever added.
      bool seen = own.empty();
      for (const auto& d : a.devices) seen = seen || d.value("device_id", "") == own;
      // The client's own row goes in before the change runs, so a new client can rename or ban
      // itself in its first call. A refusal does not take the row back. If the change deletes this
      // row, the next call with the same header adds a fresh one.
      if (!seen) a.devices.push_back(ownRow(own));
      refusal = change(a);
    });
    if (refusal) return *refusal;
    return {200, okBody(deviceList(account, r, api.roots().second), message)};
  };
  // The pointer leads into the account's array and holds only until rows are added or removed, so
  // use it at once and do not keep it.
  const auto find = [](Account& a, const std::string& id) -> Json* {
    for (auto& d : a.devices)
      if (d.value("device_id", "") == id) return &d;
    return nullptr;
  };
  const auto noDevice = [] { return InnerAnswer{200, refusalBody(40050, "设备不存在")}; };

  table.add("GET", "/user/device/list", [answer](const InnerRequest& r) {
    return answer(r, [](Account&) { return std::nullopt; }, "");
  });
  table.add("POST", "/user/device/rename", [answer, find, noDevice](const InnerRequest& r) {
    return answer(r, [&](Account& a) -> std::optional<InnerAnswer> {
      const std::string name = textParam(r.params, "name");
      // size() counts bytes: 60 bytes are 20 Chinese characters of three bytes each in UTF-8. The
      // name is checked before the device, so a bad name for an unknown device gives 40051, not
      // 40050.
      if (name.empty() || name.size() > 60) return InnerAnswer{200, refusalBody(40051, "设备名称为1-20个字")};
      Json* d = find(a, textParam(r.params, "device_id"));
      if (!d) return noDevice();
      (*d)["device_text"] = name;
      return std::nullopt;
    }, "修改成功");
  });
  table.add("POST", "/user/device/rss-add", [answer, &api](const InnerRequest& r) {
    return answer(r, [&](Account& a) -> std::optional<InnerAnswer> {
      const std::string name = textParam(r.params, "name");
      if (name.empty() || name.size() > 60) return InnerAnswer{200, refusalBody(40051, "设备名称为1-20个字")};
      const std::string id = randomHex(16);
      Json added = row(id, name, "RSS_CUSTOM", 1, 0, "从未使用");
      // The link carries the first 12 characters of the row's id, under the service's current TLS
      // root.
      added["rss_url"] = api.roots().second + "/sub/" + id.substr(0, 12);
      a.devices.push_back(std::move(added));
      return std::nullopt;
    }, "添加成功");
  });
  table.add("POST", "/user/device/delete", [answer, find, noDevice](const InnerRequest& r) {
    return answer(r, [&](Account& a) -> std::optional<InnerAnswer> {
      const std::string id = textParam(r.params, "device_id");
      // Without this check an unknown id would remove nothing and still be answered as a success.
      if (!find(a, id)) return noDevice();
      removeDevices(a, [&](const Json& d) { return d.value("device_id", "") == id; });
      return std::nullopt;
    }, "删除成功");
  });
  table.add("POST", "/user/device/ban", [answer, find, noDevice](const InnerRequest& r) {
    return answer(r, [&](Account& a) -> std::optional<InnerAnswer> {
      Json* d = find(a, textParam(r.params, "device_id"));
      if (!d) return noDevice();
      (*d)["status"] = 1;
      return std::nullopt;
    }, "已踢出并禁止登录");
  });
  // from_status 2: every active client but this one; 1: every banned row.
  const auto fromStatus = [](const InnerRequest& r) -> std::optional<int> {
    // An empty optional differs from both numbers, so a missing value ends up here together with
    // any number other than 1 and 2.
    const auto status = intParam(r.params, "from_status");
    if (status != 1 && status != 2) return std::nullopt;
    return static_cast<int>(*status);
  };
  const auto others = [](const InnerRequest& r) {
    // The test holds the client's id by value and so does not depend on the request later.
    // Subscription devices and banned rows never match; without a device header every active
    // client does.
    return [own = requestDeviceRowId(r)](const Json& d) {
      return d.value("device_type", 0) == 0 && d.value("status", 0) != 1 && d.value("device_id", "") != own;
    };
  };
  table.add("POST", "/user/device/ban-all", [answer, fromStatus, others](const InnerRequest& r) {
    return answer(r, [&](Account& a) -> std::optional<InnerAnswer> {
      // Comparing the optional with 2 also refuses an empty one. The value 1 is refused as well,
      // since those rows are banned already.
      if (fromStatus(r) != 2) return InnerAnswer{200, refusalBody(40052, "参数错误")};
      for (auto& d : a.devices)
        if (others(r)(d)) d["status"] = 1;
      return std::nullopt;
    }, "已踢出全部设备并禁止登录");
  });
  table.add("POST", "/user/device/delete-all", [answer, fromStatus, others](const InnerRequest& r) {
    return answer(r, [&](Account& a) -> std::optional<InnerAnswer> {
      const auto status = fromStatus(r);
      if (!status) return InnerAnswer{200, refusalBody(40052, "参数错误")};
      if (*status == 2) removeDevices(a, others(r));
      // Unlike the case above, this takes banned rows of any type, the client's own included.
      if (*status == 1) removeDevices(a, [](const Json& d) { return d.value("status", 0) == 1; });
      return std::nullopt;
    }, "删除成功");
  });

  table.add("GET", "/user/flow/get-overall-record", [](const InnerRequest&) -> InnerAnswer {
    return {200, okBody({{"hint_text", "流量统计每小时更新一次，仅供参考。"}, {"daily_data", dailyTraffic()}})};
  });
}

}  // namespace zvk::standins
