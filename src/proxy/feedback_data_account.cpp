// The feedback memory of the last failure per account. Kept apart from the
// rest of the feedback data: the default seams call it from every program that
// links the shell, which must not pull the whole proxy service in.
#include "appdata/app_data.h"
#include "proxy/proxy_service_internal.h"

namespace zvk::proxy {

std::string ProxyService::feedbackAccountId() {
  const auto user = appdata::AppData::localData.value("user", Json());
  if (!user.is_object()) return "";
  // Not asString: its file would pull the start records and the diagnostics into the shell's programs.
  const auto id = user.value("user_id", Json());
  if (id.is_null()) return "";
  return id.is_string() ? id.get<std::string>() : id.dump();
}

void ProxyService::rememberFeedbackFailure(const std::string& stage, const std::string& reason) {
  const auto account = feedbackAccountId();
  if (account.empty() || account == "0") return;
  s_.feedbackFailure = FeedbackFailure{account, reason, stage};
}

void ProxyService::syncFeedbackDiagnosticAccount() {
  if (!signInToken().empty() && s_.feedbackFailure && s_.feedbackFailure->accountId == feedbackAccountId()) return;
  s_.feedbackFailure.reset();
}

}  // namespace zvk::proxy
