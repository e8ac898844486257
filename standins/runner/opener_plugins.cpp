/*
 * Answers the app's file-dialog and link calls from state that test commands set, and records what
 * was asked. The constructor registers the handlers with the host; command() fills the dialog
 * queue and sets the link mode they read, and state() reports the records.
 */
#include "opener_plugins.h"

#include <array>
#include <utility>

#include "runner/plugins.h"

namespace zvk::standin {

namespace {

// Read both ways: command() looks up a mode by its name, state() a name by its mode.
constexpr std::array<std::pair<const char*, OpenerPlugins::LinkMode>, 3> kModes = {{
    {"open", OpenerPlugins::LinkMode::open},
    {"refuse", OpenerPlugins::LinkMode::refuse},
    {"fail", OpenerPlugins::LinkMode::fail},
}};

CallResult noProgram() { return CallResult::failure("launch_failed", "no program opens this link"); }

}  // namespace

OpenerPlugins::OpenerPlugins(RunnerHost& host) {
  // The handlers keep `this`, so the object must outlive the host's use of them. Each plain
  // function is wrapped in a coroutine that finishes without suspending.
  auto on = [&host](const char* channel, const char* method, std::function<CallResult(const Json&)> f) {
    host.method(channel, method, [f = std::move(f)](Json a) -> Task<CallResult> { co_return f(a); });
  };
  on(runner::kFileDialogPlugin, "openFile", [this](const Json& a) { return dialog("open", a); });
  on(runner::kFileDialogPlugin, "saveFile", [this](const Json& a) { return dialog("save", a); });
  on(runner::kUrlPlugin, "launch", [this](const Json& a) { return launch(a); });
  on(runner::kUrlPlugin, "canLaunch", [this](const Json&) {
    return linkMode_ == LinkMode::fail ? noProgram() : CallResult::reply(linkMode_ == LinkMode::open);
  });
}

CallResult OpenerPlugins::dialog(const char* kind, const Json& argument) {
  Json asked = {{"kind", kind}};
  // The app's own keys are merged in, and would replace "kind" if they had one.
  if (argument.is_object()) asked.update(argument);
  fileDialogs_.push_back(std::move(asked));
  // Null means cancel. With "/a" and then nullopt queued, three dialogs answer "/a", null and
  // null.
  if (dialogAnswers_.empty()) return CallResult::reply(nullptr);
  auto answer = std::move(dialogAnswers_.front());
  dialogAnswers_.pop_front();
  return CallResult::reply(answer ? Json(*answer) : Json());
}

CallResult OpenerPlugins::launch(const Json& argument) {
  const auto url = argument.is_object() ? argument.find("url") : argument.end();
  // The object test comes first, so the iterator is compared and read only for an object.
  if (!argument.is_object() || url == argument.end() || !url->is_string()) {
    return CallResult::failure("bad_argument", "no url");
  }
  // The link is kept for the tests, never logged: it may carry the user's token.
  if (linkMode_ != LinkMode::open) {
    unopenedUrls_.push_back(url->get<std::string>());
    // Refusing is a successful call that answers false; failing is an error. Both record the link
    // as unopened.
    return linkMode_ == LinkMode::fail ? noProgram() : CallResult::reply(false);
  }
  openedUrls_.push_back(url->get<std::string>());
  return CallResult::reply(true);
}

Json OpenerPlugins::state() const {
  const char* mode = "open";
  for (const auto& [name, m] : kModes) {
    if (m == linkMode_) mode = name;
  }
  return {{"openedUrls", openedUrls_}, {"unopenedUrls", unopenedUrls_}, {"linkMode", mode}, {"fileDialogs", fileDialogs_}};
}

std::optional<CallResult> OpenerPlugins::command(const std::string& method, const Json& argument) {
  // The pointer refers into the argument and is null when the key is absent or not a string.
  const auto text = [&argument](const char* key) -> const Json* {
    const auto it = argument.is_object() ? argument.find(key) : argument.end();
    return argument.is_object() && it != argument.end() && it->is_string() ? &*it : nullptr;
  };
  if (method == "runner.fileDialog") {
    // An empty path is not queued; without a cancel it ends in the error below.
    if (const Json* path = text("path"); path && !path->get_ref<const std::string&>().empty()) {
      queueFileDialogAnswer(path->get<std::string>());
      return CallResult::reply(true);
    }
    if (argument.is_object() && argument.value("cancel", Json()) == true) {
      queueFileDialogAnswer(std::nullopt);
      return CallResult::reply(true);
    }
    return CallResult::failure("bad_command", "runner.fileDialog takes {\"path\"} or {\"cancel\": true}");
  }
  if (method == "runner.links") {
    const Json* mode = text("mode");
    for (const auto& [name, m] : kModes) {
      // A missing or unknown mode matches no entry and leaves the current mode unchanged.
      if (mode && *mode == name) {
        setLinkMode(m);
        return CallResult::reply(true);
      }
    }
    return CallResult::failure("bad_command", "runner.links takes {\"mode\": \"open\" | \"refuse\" | \"fail\"}");
  }
  return std::nullopt;
}

}  // namespace zvk::standin
