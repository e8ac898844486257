/*
 * Fills the app data with what the demo screens show: links, switches, texts, FAQ, plans and the
 * account's own marks. layDemoAppData drives it, changing a partly built Json in place with what
 * the small builders return; they keep no state between calls. The account decides the personal
 * parts and the service roots the addresses. Some keys are replaced whole, some are merged key by
 * key and a few are set only when absent, and that choice decides what survives of the data passed
 * in.
 */
#include "service/paths/demo_app_data.h"

#include <cstdio>
#include <string>

#include "service/paths/demo_messages.h"

namespace zvk::standins {

namespace {

// An empty hint leaves "hint_text" out altogether, so a reader must expect the key to be missing.
// hint is dereferenced and must not be null.
Json link(const char* icon, const char* title, const char* hint, const char* type, const std::string& target) {
  Json record = {{"icon_url", icon}, {"title", title}, {"jump_type", type}, {"jump_target", target}};
  if (*hint) record["hint_text"] = hint;
  return record;
}

Json pageLinks(const ServiceRoots& roots) {
  // Despite its name this is the TLS root. roots.base is used only for "base_url", and only when
  // it is not empty.
  const std::string& base = roots.tls;
  return Json{
      {"base_url", roots.base.empty() ? base : roots.base},
      {"me_menu",
       {{"prefix_list", Json::array({link("notice_icon", "服务公告", "新", "OUT_APP_WEB_URL", base + "/notice")})},
        {"suffix_list", Json::array({link("guide_icon", "使用教程", "", "IN_APP_WEB_URL", base + "/docs/guide"),
                                     link("mail_icon", "客服邮箱", "support@example.com", "COPY_TEXT",
                                          "support@example.com")})},
        {"agent_data", link("agent_icon", "代理中心", "赚取佣金", "OUT_APP_WEB_URL", base + "/agent")},
        {"vip_apple_id", link("apple_icon", "共享账号", "会员专享", "COPY_TEXT", "shared@example.com")}}},
      {"downloads", "/download"},
      {"about", "/about"},
      {"short", "zevkaro.example"},
      {"cs", base + "/cs"},
      {"ip_probe", base + "/ip-check"},
      {"docs",
       {{"custom_rules", "/docs/custom-rules"},
        {"ios_shadowrocket", "/docs/shadowrocket"},
        {"android_clash", base + "/docs/android-clash"},
        {"windows_clash", "/docs/windows-clash"},
        {"linux_trojanqt", roots.plain + "/docs/trojan-qt"}}},
      {"rule_presets",
       Json::array({
           {{"name", "广告拦截"}, {"url", "/rules/ads.txt"}, {"action", "REJECT"}, {"group", ""}},
           {{"name", "国内直连"}, {"url", roots.plain + "/rules/direct.txt"}, {"action", "DIRECT"}, {"group", ""}},
           {{"name", "流媒体"}, {"url", base + "/rules/streaming.txt"}, {"action", "PROXY_DEFAULT"}, {"group", ""}},
           {{"name", "开发工具"}, {"url", "/rules/dev.txt"}},
           {{"name", "Clash 规则"}, {"url", "/rules/clash.yaml"}, {"action", "PROXY_DEFAULT"}, {"group", "测试"}},
           {{"name", "GBK 编码"}, {"url", "/rules/gbk.txt"}, {"action", "DIRECT"}, {"group", "测试"}},
           {{"name", "大列表"}, {"url", "/rules/large.txt"}, {"action", "PROXY_DEFAULT"}, {"group", "测试"}},
           {{"name", "超大列表"}, {"url", "/rules/oversize.txt"}, {"action", "PROXY_DEFAULT"}, {"group", "测试"}},
           {{"name", "慢速列表"}, {"url", "/rules/slow.txt"}, {"action", "PROXY_DEFAULT"}, {"group", "测试"}},
           {{"name", "失效链接"}, {"url", "/rules/missing.txt"}, {"action", "PROXY_DEFAULT"}, {"group", "测试"}},
       })},
  };
}

// Starts with every switch on and then corrects the one that depends on the account. The result
// replaces "ui_visible_data" whole, so a switch missing from this list is missing from the answer.
Json uiFlags(const Account& account) {
  Json flags = Json::object();
  for (const char* key :
       {"mine_entry_message", "mine_invite_friend", "mine_vip_time_bill", "mine_entry_faq", "mine_entry_feedback",
        "mine_entry_account_bind", "mine_change_password", "mine_account_change", "mine_device_management",
        "mine_entry_about", "mine_update_version", "mine_other_download", "global_entry_product", "mine_flow_records",
        "mine_entry_online_cs", "node_know_more", "node_top_announcement", "global_check_in", "node_need_more",
        "node_settings_rss"}) {
    flags[key] = true;
  }
  // Binding is offered only while the account has no address of its own.
  flags["mine_entry_account_bind"] = account.temporary();
  return flags;
}

Json imageTexts(const Account& account, const ServiceRoots& roots) {
  // An account without an invite code gets an empty one, and its link then ends in "/i/". With
  // "ZVKDEMO" it ends in "/i/ZVKDEMO", and the longer invitation text repeats the same link and
  // code.
  const std::string code = account.fields.value("invite_code", "");
  const std::string inviteLink = roots.tls + "/i/" + code;
  return Json{
      {"payment_explain_text", "支付完成后会员时长会在 1 分钟内到账；如未到账，请下拉刷新或联系客服。"},
      {"privilege_compare_image", roots.tls + "/static/privilege-compare.png"},
      {"payment_prefer_text", "推荐使用支付宝，到账最快。"},
      {"register_login_tip_text", "登录即表示同意《服务条款》与《隐私政策》。"},
      {"change_password_tip_text", "修改密码后，其他设备需要重新登录。"},
      {"forget_password_tip_text", "验证码将发送到账号绑定的邮箱或手机。"},
      {"feedback_rule_text", "请尽量详细描述问题，我们会在 24 小时内回复。"},
      {"invite_subtitle_text", "邀请好友，双方各得 3 天会员"},
      {"invite_link_raw_text", inviteLink},
      {"invite_link_text", "我在用泽卡罗，注册即送会员：" + inviteLink + " 邀请码：" + code},
      {"invite_rule_text", "1. 好友通过你的链接注册即算邀请成功。\n2. 每邀请一位好友，你获得 3 天会员。"},
      {"invite_hint_text", "邀请有礼"},
      {"more_node_tip_text", "升级高级会员可使用全部线路。"},
  };
}

Json faqGroups() {
  // The order is part of the data: n below picks groups 2 and 11 by position, so a name inserted
  // before them moves the special entries into another group.
  static const char* const kNames[] = {"新手入门", "账号问题", "线路与节点", "连接问题", "会员与支付", "设备管理",
                                       "规则设置", "订阅与客户端", "流量说明", "安全与隐私", "邀请返利", "其他"};
  Json groups = Json::array();
  int n = 0;
  for (const char* name : kNames) {
    Json list = Json::array();
    for (int i = 1; i <= 3; ++i) {
      list.push_back({{"question", std::string(name) + "：问题 " + std::to_string(i)},
                      {"answer", "这是「" + std::string(name) + "」第 " + std::to_string(i) + " 个问题的解答。"}});
    }
    // Overwrites the second of the three generated questions, so the group keeps its size. A test
    // looks it up by these positions.
    if (n == 2) list[1] = {{"question", "节点的倍率和负载是什么意思？"}, {"answer", "倍率表示流量按几倍计算，负载越低速度越快。"}};
    // The tags are stored as they are, without escaping; the entry's own answer says that they
    // appear as text.
    if (n == 11) list[2] = {{"question", "<b>标记</b>会显示吗？"}, {"answer", "<script>alert(1)</script> 原样显示为文字。"}};
    groups.push_back({{"name", name}, {"list", list}});
    ++n;
  }
  return groups;
}

// Every plan gets this same list. The rate is the share of the price that is paid, so "85折" goes
// with 0.85. No discount is written in two ways, a rate of 1 in the first method and no rate in
// the last, and a reader has to accept both.
Json paymentMethods() {
  return Json::array({
      {{"payment_method_id", 1}, {"name", "余额支付"}, {"image_url", "pay_balance"}, {"description", "使用账户余额，立即到账"},
       {"discount_text", ""}, {"discount_rate", 1}},
      {{"payment_method_id", 2}, {"name", "支付宝"}, {"image_url", "pay_alipay"}, {"description", "跳转浏览器支付"},
       {"discount_text", "85折"}, {"discount_rate", 0.85}},
      {{"payment_method_id", 3}, {"name", "微信支付"}, {"image_url", "pay_wechat"}, {"description", "手机扫码支付"},
       {"discount_text", "99折"}, {"discount_rate", 0.99}},
      // No discount_rate: a method without a discount.
      {{"payment_method_id", 4}, {"name", "银行卡"}, {"image_url", "pay_card"}, {"description", ""},
       {"discount_text", ""}},
  });
}

// Rounds to two decimals: 9.9 over 30 days gives "约 ￥0.33/天" and 98 over 365 gives 0.27. days must
// not be 0. The fixed characters take 11 bytes in UTF-8, which leaves 20 for the number; snprintf
// would cut off anything longer.
std::string perDay(double price, int days) {
  char text[32];
  std::snprintf(text, sizeof text, "约 ￥%.2f/天", price / days);
  return text;
}

// promote and discount are neighbouring texts of the same type, so swapping them compiles without
// a word. The per-day text is worked out from price and days and cannot drift from them.
Json plan(int id, const char* name, int days, double price, const char* promote, const char* discount) {
  return Json{{"product_id", id},
              {"name", name},
              {"contain_vip_days", days},
              {"price_current", price},
              {"image_url_background", nullptr},
              {"promote_text", promote},
              {"promote_tips", "不限设备数量"},
              {"price_convert_text", perDay(price, days)},
              {"discount_text", discount},
              {"payment_method_list", paymentMethods()}};
}

// Both levels share the first two entries, and the premium one gets a third at the end.
Json privileges(bool premium) {
  Json list = Json::array({
      {{"name", "高速线路"}, {"description", "专享低延迟线路。"}, {"image_url", "privilege_speed"}},
      {{"name", "多设备"}, {"description", "同时在线 3 台设备。"}, {"image_url", "privilege_devices"}},
  });
  if (premium) list.push_back({{"name", "流媒体"}, {"description", "解锁全部流媒体线路。"}, {"image_url", "privilege_media"}});
  return list;
}

}  // namespace

// The discount texts are written by hand and do not follow the prices. "省 2.8 元" is three basic
// months less the quarter, 3 × 9.9 - 26.9 = 2.8, so a new price needs a new text.
Json demoPlanGroups() {
  return Json::array({
      {{"level_name", "基础会员"},
       {"product_list", Json::array({plan(101, "基础月卡", 30, 9.9, "适合轻度使用", ""),
                                     plan(102, "基础季卡", 90, 26.9, "每月 100 GB", "省 2.8 元"),
                                     plan(103, "基础年卡", 365, 98, "全年无忧", "最划算")})},
       {"privilege_list", privileges(false)}},
      {{"level_name", "高级会员"},
       {"product_list", Json::array({plan(201, "高级月卡", 30, 19.8, "全部线路", ""),
                                     plan(202, "高级季卡", 90, 54.9, "全部线路，每月 300 GB", "推荐"),
                                     plan(203, "高级年卡", 365, 198, "全部线路，不限流量", "最划算")})},
       {"privilege_list", privileges(true)}},
  });
}

// Fixed texts, not computed from an account: "30 天" agrees with an account's default of 2592000
// seconds, 2592000 / 86400 = 30. imageTexts looks for "invite_code" under this same key in the
// account's fields.
Json demoUserFields() {
  return Json{
      {"last_valid_email", "demo@example.com"},
      {"invite_code", "ZVKDEMO"},
      {"flow_cycle_info_text", "本周期已用 1.2 GB / 100 GB，12-31 重置"},
      {"vip_time_text", "会员剩余 30 天"},
      {"product_buy_text", "购买套餐"},
      {"is_developer", false},
  };
}

void layDemoAppData(Json& data, const Account& account, const ServiceRoots& roots) {
  Json& user = data["user_data"];
  // A value already in "user_data" wins here and for the link below, so an account's own fields
  // can override them. The unread count after them is always overwritten.
  if (!user.contains("is_checked_in")) user["is_checked_in"] = account.checkedIn;
  // substr takes what there is, so a token shorter than 16 characters is used whole.
  if (!user.contains("subscribe_link")) user["subscribe_link"] = roots.tls + "/sub/" + account.token.substr(0, 16);
  // The last use of user: the next line may add a key to data, after which the reference may no
  // longer be valid.
  user["count_unread_message"] = unreadMessageCount(account);
  data["unread_message_data"] = unreadMessageData(account);

  const Json links = pageLinks(roots);
  // Copied key by key, so links already in data that pageLinks does not name stay. links is a
  // named variable because items() only refers to the object it walks over.
  for (const auto& [key, value] : links.items()) data["page_link_data"][key] = value;
  // The card's device count is the device list's. (Set through data: a new
  // key of the ordered map may move "user_data".)
  data["user_data"]["hint_text_device"] = std::to_string(account.devicesInUse()) + " 台在线";
  data["ui_visible_data"] = uiFlags(account);
  const Json texts = imageTexts(account, roots);
  for (const auto& [key, value] : texts.items()) data["app_image_text_data"][key] = value;
  data["faq_group_list"] = faqGroups();
  data["product_group_list"] = demoPlanGroups();
  // Sets this one map and leaves the other enums in "enum_data" alone.
  data["enum_data"]["feedback_type"] = {{"CONNECT_PROBLEM", "连接问题"}, {"PAYMENT_PROBLEM", "支付问题"},
                                        {"ACCOUNT_PROBLEM", "账号问题"}, {"SUGGESTION", "功能建议"}, {"OTHER", "其他"}};
  Json& version = data["app_version_data"];
  // "app_version_data" must already be an object, as value() throws on null. The shown name falls
  // back to the full version, so "1.0.0" there gives "1.0.0" here. The loop below adds only the
  // keys that are absent, so a version set elsewhere keeps its own values.
  const Json versionDefaults = {{"need_update", false}, {"version_name", version.value("version_full", "")},
                                {"update_text", ""}, {"version_hint_text", "已是最新版本"}, {"jump_target", roots.tls + "/download"}};
  for (const auto& [key, value] : versionDefaults.items())
    if (!version.contains(key)) version[key] = value;

  // Overwrites the mark on each node, so one left in data from elsewhere never shows. A group
  // without "node_list" gets a null one, which the inner loop walks as empty, and a node without
  // an id is looked up as 0.
  for (auto& group : data["node_group_list"])
    for (auto& node : group["node_list"])
      node["is_collected"] = account.collectedNodes.count(node.value("node_id", std::int64_t{0})) > 0;
}

}  // namespace zvk::standins
