/*
 * Fills the shell's route table by pairing each path with the make function of the page that shows
 * it. The functions are handed over without being called, so no page is built here. Once the 26
 * paths are plugged, the table is checked as a whole, which turns a forgotten screen into an error
 * at start-up instead of a broken link later.
 */
#include "screens/screens.h"

#include "screens/misc/webview_page.h"
#include "screens/node/diagnostics/diagnostics_page.h"
#include "screens/node/home/node_home_page.h"
#include "screens/node/log/node_log_page.h"
#include "screens/node/rules/rule_editor_page.h"
#include "screens/node/rules/rules_page.h"
#include "screens/node/settings/settings_page.h"
#include "screens/node/settings/subscribe_page.h"
#include "screens/user/account/account_bind_switch_pages.h"
#include "screens/user/account/change_password_page.h"
#include "screens/user/account/forget_password_page.h"
#include "screens/user/device/device_management_page.h"
#include "screens/user/feedback/feedback_page.h"
#include "screens/user/message/message_page.h"
#include "screens/user/flow_records_page.h"
#include "screens/user/invite_page.h"
#include "screens/user/user_home_page.h"
// The "mine" tab's shop and help pages.
#include "screens/misc/faq_page.h"
#include "screens/product/compare_page.h"
#include "screens/product/paying_page.h"
#include "screens/product/product_home_page.h"
#include "screens/user/bill_list_page.h"
#include "shell/home/scaffold_page.h"
#include "shell/routes/routes.h"
#include "shell/splash/guide_page.h"
#include "shell/splash/splash_page.h"

namespace zvk::screens {

// A new screen needs its path in the shell's table as well as a line here, since plugging a path
// the table does not know throws std::invalid_argument. The order of the plug calls is free, but
// all must come before configureRoutes.
void installRoutes() {
  using shell::Routes;
  Routes::plug("/", shell::HomeSplashPage::make);
  Routes::plug("/home/guide", shell::HomeGuidePage::make);
  Routes::plug("/home/scaffold", shell::HomeScaffoldPage::make);
  Routes::plug("/node/home", NodeHomePage::make);
  // This path needs its page although navigation cannot open it: jumping to "/user/home" ends on
  // the not-found page, because the table marks it as a page only.
  Routes::plug("/user/home", UserHomePage::make);
  // The "mine" tab's shop and help pages.
  Routes::plug("/user/bill", UserBillListPage::make);
  Routes::plug("/product/home", product::ProductHomePage::make);
  Routes::plug("/product/paying", product::ProductPayingPage::make);
  Routes::plug("/product/compare", product::VipPrivilegeCompare::make);
  Routes::plug("/misc/faq", misc::MiscFaqPage::make);
  Routes::plug("/node/rules", rules::NodeRulesPage::make);
  // The editor has its own entry; the "/node/rules" line above does not stand in for the longer
  // path.
  Routes::plug("/node/rules/editor", rules::NodeRulesEditorPage::make);
  // The node settings and the subscription page for other clients.
  Routes::plug("/node/settings", settings::NodeSettingsPage::make);
  Routes::plug("/node/settings/subscribe", settings::SubscribePage::make);
  // The core's live log.
  Routes::plug("/node/log", NodeLogPage::make);
  // The connection troubleshooter.
  Routes::plug("/node/diagnostics", diagnostics::ClientDiagnosticsPage::make);
  // The account screens.
  Routes::plug("/user/account/bind", account::UserAccountBindPage::make);
  Routes::plug("/user/account/switch", account::UserAccountSwitchPage::make);
  Routes::plug("/user/account/change-password", account::UserAccountChangePasswordPage::make);
  Routes::plug("/user/account/forget-password", account::UserAccountForgetPasswordPage::make);
  Routes::plug("/user/device-management", device::UserDeviceManagementPage::make);
  Routes::plug("/user/flow-records", UserFlowRecordsPage::make);
  Routes::plug("/user/feedback", feedback::UserFeedbackPage::make);
  Routes::plug("/user/message", message::UserMessagePage::make);
  Routes::plug("/misc/webview", misc::MiscWebviewPage::make);
  // This is the last plug. One added after the check below would come too late, and
  // configureRoutes would already have thrown for its path.
  Routes::plug("/user/invite", UserInvitePage::make);
  // Every path of the table has its screen: a missing one fails here.
  Routes::configureRoutes();
}

}  // namespace zvk::screens
