#include "screens/node/rules/rule_editor_page.h"

#include <stdexcept>

#include "core/crypto/base64.h"
#include "core/log/logger.h"
#include "core/rules/core_rule_storage.h"
#include "core/rules/rule_storage.h"
#include "core/rules/rule_type.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "screens/node/rules/rule_pieces.h"
#include "ui/nav/route_navigator.h"

namespace zvk::screens::rules {

using namespace ui;

namespace {

core::Logger& log() { return core::Logger::get("/node/rules/editor/state"); }

std::string firstArg(const Json& params, const char* name) {
  if (!params.is_object()) return {};
  auto it = params.find(name);
  if (it == params.end() || it->is_null()) return {};
  const Json& v = it->is_array() ? (it->empty() ? Json() : (*it)[0]) : *it;
  if (v.is_null()) return {};
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// A member that must be text when it is there.
std::optional<std::string> textMember(const Json& rule, const char* key) {
  auto it = rule.find(key);
  if (it == rule.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " is not text");
  return it->get<std::string>();
}

std::optional<std::int64_t> wholeMember(const Json& rule, const char* key) {
  auto it = rule.find(key);
  if (it == rule.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw std::invalid_argument(std::string(key) + " is not a whole number");
  return it->get<std::int64_t>();
}

std::string imageOfNode(std::int64_t id) {
  if (id < 1) return {};
  for (const auto& node : core::RuleStorage::getAllNodesFlatList()) {
    if (core::field::integer(node, "node_id") == id) return core::field::text(node, "image_url");
  }
  return {};
}

}  // namespace

std::string childrenKey(const Json& children) {
  std::string key;
  if (!children.is_array()) return key;
  bool first = true;
  for (const auto& child : children) {
    if (!first) key += "|";
    first = false;
    key += core::field::text(child, "type") + ":" + core::field::text(child, "value");
  }
  return key;
}

bool hasUnsavedChanges(const RuleEditorState& s) {
  return core::text::trimUnicode(s.ruleNameController->text()) != s.initialName || s.selectedAction != s.initialAction ||
         s.targetNodeId != s.initialTargetNodeId || s.children.size() != s.initialChildCount ||
         childrenKey(s.children) != s.initialChildrenKey;
}

RuleEditorState NodeRulesEditorPage::initState(const Json& params) {
  log().log("initState, args: " + (params.is_null() ? std::string("null") : params.dump()));
  RuleEditorState s;
  std::string name;
  try {
    std::string text = firstArg(params, "rule_b64");
    if (!text.empty()) {
      const auto bytes = core::crypto::base64UrlDecode(text);
      if (!bytes) throw std::invalid_argument("rule_b64 is not base64url");
      text = core::crypto::asText(*bytes);
      if (!core::text::isValidUtf8(text)) throw std::invalid_argument("rule_b64 is not UTF-8");
    } else {
      text = firstArg(params, "rule");
      if (!text.empty()) text = percentDecode(text);
    }
    if (!text.empty()) {
      const Json rule = Json::parse(text);
      if (!rule.is_object()) throw std::invalid_argument("the rule is not an object");
      s.isEditing = true;
      s.editingId = textMember(rule, "id").value_or("");
      s.selectedAction = textMember(rule, "action").value_or("PROXY_DEFAULT");
      s.targetNodeId = wholeMember(rule, "target_node_id").value_or(0);
      s.targetNodeName = textMember(rule, "target_node_name").value_or("");
      // An absent enabled is off here too, as the list and the core read it.
      s.ruleEnabled = core::field::isTrue(rule, "enabled");
      s.ruleOrder = wholeMember(rule, "order").value_or(-1);
      if (core::field::text(rule, "type") == core::kRuleSetType) {
        const std::string value = textMember(rule, "value").value_or("");
        Json children = Json::array();
        if (auto it = rule.find("children"); it != rule.end() && !it->is_null()) {
          if (!it->is_array()) throw std::invalid_argument("children is not a list");
          for (const auto& child : *it) {
            if (!child.is_object()) throw std::invalid_argument("a child is not a map");
            children.push_back(child);
          }
        }
        name = value;
        s.children = std::move(children);
      } else {
        const Json& type = core::field::member(rule, "type");
        s.children = Json::array({Json{{"id", core::CoreRuleStorage::generateId()},
                                       {"type", type.is_string() ? type.get<std::string>() : std::string("DOMAIN_SUFFIX")},
                                       {"value", core::field::text(rule, "value")}}});
      }
    }
  } catch (const std::exception& e) {
    log().log(std::string("parse rule arg error: ") + e.what());
  }
  if (!name.empty() && (name == generateRuleName(s.children, 25) || name == generateRuleName(s.children, 30))) name.clear();
  s.ruleNameController->setText(name);
  s.targetNodeImageUrl = imageOfNode(s.targetNodeId);
  s.allNodes = std::make_shared<const Json>(core::RuleStorage::getAllNodesFlatList());
  s.initialName = name;
  s.initialAction = s.selectedAction;
  s.initialTargetNodeId = s.targetNodeId;
  s.initialChildCount = s.children.size();
  s.initialChildrenKey = childrenKey(s.children);
  return s;
}

std::shared_ptr<const PageDef<RuleEditorState>> NodeRulesEditorPage::def() {
  static const auto d = [] {
    using S = RuleEditorState;
    auto def = std::make_shared<PageDef<S>>();
    def->initState = [](const Json& params) { return initState(params); };
    def->reducer
        .on(RuleEditorAction::addChild,
            [](S s, const Json& child) {
              s.children.push_back(child);
              return s;
            })
        .on(RuleEditorAction::updateChild,
            [](S s, const Json& child) {
              const std::string id = core::field::text(child, "id");
              for (auto& c : s.children) {
                if (core::field::text(c, "id") == id) c = child;
              }
              return s;
            })
        .on(RuleEditorAction::deleteChild,
            [](S s, const std::string& id) {
              s.childrenBeforeDelete = std::make_shared<const Json>(s.children);
              Json kept = Json::array();
              for (const auto& c : s.children) {
                if (core::field::text(c, "id") != id) kept.push_back(c);
              }
              s.children = std::move(kept);
              return s;
            })
        .on(RuleEditorAction::undoDeleteChild,
            [](S s) {
              if (!s.childrenBeforeDelete) return s;
              s.children = *s.childrenBeforeDelete;
              s.childrenBeforeDelete.reset();
              return s;
            })
        .on(RuleEditorAction::reorderChild,
            [](S s, const Json& move) {
              const auto n = static_cast<std::int64_t>(s.children.size());
              const Json& a = core::field::member(move, "oldIndex");
              const Json& b = core::field::member(move, "newIndex");
              if (!a.is_number_integer() || !b.is_number_integer()) return s;
              const auto from = a.get<std::int64_t>();
              const auto to = b.get<std::int64_t>();
              if (from < 0 || from >= n || to < 0 || to >= n) return s;
              Json moved = s.children[static_cast<std::size_t>(from)];
              s.children.erase(s.children.begin() + from);
              s.children.insert(s.children.begin() + to, std::move(moved));
              return s;
            })
        .on(RuleEditorAction::selectAction,
            [](S s, const std::string& action) {
              s.selectedAction = action;
              return s;
            })
        .on(RuleEditorAction::selectNode,
            [](S s, const Json& node) {
              s.targetNodeId = core::field::integer(node, "node_id");
              s.targetNodeName = core::field::text(node, "name");
              s.targetNodeImageUrl = core::field::text(node, "image_url");
              return s;
            })
        .on(RuleEditorAction::appsSelected,
            [](S s, const Json& apps) {
              s.selectedApps = apps.is_array() ? apps : Json::array();
              return s;
            })
        // A reduced action repaints the page: the fields' texts live in their controllers.
        .on(RuleEditorAction::onUpdateUi, [](S s) { return s; });
    def->mayPop = [](const S& s) { return !hasUnsavedChanges(s); };
    addEditorEffects(*def);
    def->view = [](const S& s, const EditorCtx& ctx, ViewService<S>&) { return buildEditorView(s, ctx); };
    return def;
  }();
  return d;
}

PagePtr NodeRulesEditorPage::make(const Json& params) { return pageFactory<RuleEditorState>(def())(params); }

}  // namespace zvk::screens::rules
