#include "screens/screens.h"

#include "screens/node/home/node_home_page.h"
#include "screens/node/log/node_log_page.h"
#include "screens/node/rules/rule_editor_page.h"
#include "screens/node/rules/rules_page.h"
#include "screens/node/settings/settings_page.h"
#include "screens/node/settings/subscribe_page.h"
#include "screens/placeholder/placeholder_page.h"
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

void installRoutes() {
  using shell::Routes;
  for (const auto& r : Routes::table()) {
    if (!Routes::plugged(r.path)) {
      Routes::plug(r.path, [info = r](const Json& params) { return PlaceholderPage::make(info, params); });
    }
  }
  Routes::plug("/", shell::HomeSplashPage::make);
  Routes::plug("/home/guide", shell::HomeGuidePage::make);
  Routes::plug("/home/scaffold", shell::HomeScaffoldPage::make);
  Routes::plug("/node/home", NodeHomePage::make);
  Routes::plug("/user/home", UserHomePage::make);
  // The "mine" tab's shop and help pages.
  Routes::plug("/user/bill", UserBillListPage::make);
  Routes::plug("/product/home", product::ProductHomePage::make);
  Routes::plug("/product/paying", product::ProductPayingPage::make);
  Routes::plug("/product/compare", product::VipPrivilegeCompare::make);
  Routes::plug("/misc/faq", misc::MiscFaqPage::make);
  Routes::plug("/node/rules", rules::NodeRulesPage::make);
  Routes::plug("/node/rules/editor", rules::NodeRulesEditorPage::make);
  // The node settings and the subscription page for other clients.
  Routes::plug("/node/settings", settings::NodeSettingsPage::make);
  Routes::plug("/node/settings/subscribe", settings::SubscribePage::make);
  // The core's live log.
  Routes::plug("/node/log", NodeLogPage::make);
  Routes::configureRoutes();
}

}  // namespace zvk::screens
