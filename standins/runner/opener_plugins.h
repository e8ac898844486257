// What the stand-in desktop opens for the app: files through the system's
// dialogs and links through the programs of their schemes. Nothing is shown
// or opened. A dialog answers what a test queued (a path or a cancel; a
// cancel when nothing is queued); a link is opened (recorded), refused or
// failed, as a test set it.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "runner_host.h"

namespace zvk::standin {

class OpenerPlugins {
 public:
  enum class LinkMode { open, refuse, fail };

  explicit OpenerPlugins(RunnerHost& host);

  // The next dialog's answer; nullopt: the user cancels it.
  void queueFileDialogAnswer(std::optional<std::string> path) { dialogAnswers_.push_back(std::move(path)); }
  void setLinkMode(LinkMode mode) { linkMode_ = mode; }

  // {"openedUrls", "unopenedUrls" (refused or failed), "linkMode", "fileDialogs":
  // [{"kind": "open" | "save", "title", "extensions", "suggestedName", ...}]}
  Json state() const;
  // The test commands "runner.fileDialog" {"path": P} | {"cancel": true} and
  // "runner.links" {"mode": "open" | "refuse" | "fail"}; nullopt for any other method.
  std::optional<CallResult> command(const std::string& method, const Json& argument);

 private:
  CallResult dialog(const char* kind, const Json& argument);
  CallResult launch(const Json& argument);

  std::deque<std::optional<std::string>> dialogAnswers_;
  Json fileDialogs_ = Json::array();
  LinkMode linkMode_ = LinkMode::open;
  std::vector<std::string> openedUrls_;
  std::vector<std::string> unopenedUrls_;
};

}  // namespace zvk::standin
