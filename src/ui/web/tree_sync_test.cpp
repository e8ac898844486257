/*
 * Checks the differences by playing the page's part: applied() carries out the operations on a
 * copy of the old tree, and the result must equal the new one. rows() and highlighted() build the
 * trees, one for keyed lists and one for text with a highlighter. Two tests then pin down how
 * small the operations stay for a long list and a long text, and the last one drives TreeSync
 * through several revisions, with acknowledgements in between.
 */
#include "ui/web/tree_sync.h"

#include <gtest/gtest.h>

#include <map>

#include "ui/element/widgets.h"

namespace zvk::ui {
namespace {

// Applies operations the way the page does, on a copy of the tree.
Json applied(Json tree, const Json& ops) {
  // The non-const root picks the overload that returns a writable element, so the operations can
  // edit the copy in place.
  auto find = [](Json& root, const std::string& id) { return findJsonById(root, id); };
  for (const auto& op : ops) {
    if (op["op"] == "node") {
      Json* at = find(tree, op["node"]["id"]);
      EXPECT_NE(at, nullptr) << op.dump();
      if (at) *at = op["node"];
    } else if (op["op"] == "props") {
      Json* at = find(tree, op["id"]);
      EXPECT_NE(at, nullptr) << op.dump();
      if (!at) continue;
      if (op.contains("set")) {
        for (auto it = op["set"].begin(); it != op["set"].end(); ++it) (*at)["p"][it.key()] = it.value();
      }
      for (const auto& k : op.value("del", Json::array())) (*at)["p"].erase(k.get<std::string>());
      // Emptied members are dropped, not left behind as empty, since the result is compared with a
      // fresh toJson().
      if (at->contains("p") && (*at)["p"].empty()) at->erase("p");
      if (op.contains("on")) {
        if (op["on"].empty()) at->erase("on"); else (*at)["on"] = op["on"];
      }
    } else if (op["op"] == "lines") {
      Json* at = find(tree, op["id"]);
      EXPECT_NE(at, nullptr) << op.dump();
      if (!at) continue;
      Json& lines = (*at)["p"]["lines"];
      const auto from = lines.begin() + op["at"].get<std::ptrdiff_t>();
      lines.erase(from, from + op["del"].get<std::ptrdiff_t>());
      // Asks for begin() again because the erase has invalidated the earlier iterator.
      lines.insert(lines.begin() + op["at"].get<std::ptrdiff_t>(), op["add"].begin(), op["add"].end());
    } else if (op["op"] == "kids") {
      Json* at = find(tree, op["id"]);
      EXPECT_NE(at, nullptr) << op.dump();
      if (!at) continue;
      // Old children are copied out first, so the new list can reuse them in any order. An id the
      // page does not have makes old.at() throw, which fails the test.
      std::map<std::string, Json> old;
      for (const auto& child : at->value("c", Json::array())) old[child["id"]] = child;
      Json next = Json::array();
      for (const auto& c : op["c"]) next.push_back(c.is_string() ? old.at(c.get<std::string>()) : c);
      if (next.empty()) at->erase("c"); else (*at)["c"] = next;
    }
  }
  return tree;
}

Element rows(const std::vector<std::string>& keys, const std::string& changedKey = {}) {
  Elements out;
  for (const auto& k : keys) {
    out.push_back(row({text(k == changedKey ? k + " ★" : k), iconButton("star", [] {})}).withKey(k));
  }
  // The list is the second child, so the text of row a has the id r/1/k:a/0, which the last test
  // looks up.
  return column({text("标题"), list(std::move(out))});
}

// A field highlighting each line in one colour, above a caption.
Element highlighted(const std::string& value, const std::string& caption = "规则") {
  auto controller = TextController::make();
  controller->setText(value);
  // One span covers the whole line, so a line's entry holds a single run and its length is the
  // line's length.
  return column({text(caption), textField(controller, {.multiline = true, .lineHighlighter = [](std::string_view line) {
                                                          return std::vector<Span>{{std::string(line), 0xFF2196F3}};
                                                        }})});
}

TEST(TreeSyncTest, DifferencesTurnTheOldTreeIntoTheNew) {
  auto tap = [] {};
  struct Case {
    const char* what;
    Element before;
    Element after;
  };
  // Several pairs mix changes on purpose. "rows come and move" drops b, adds d and e, reorders the
  // rest and alters a, so a kids operation must be followed by a change inside a kept row.
  // "repeated lines" has equal lines at both ends, where head and tail could overlap.
  const std::vector<Case> cases = {
      {"a prop changes", rows({"a", "b", "c"}), rows({"a", "b", "c"}, "b")},
      {"a keyed row goes", rows({"a", "b", "c"}), rows({"a", "c"})},
      {"rows come and move", rows({"a", "b", "c"}), rows({"d", "c", "a", "e"}, "a")},
      {"every row goes", rows({"a", "b"}), rows({})},
      {"a kind changes", column({text("x"), text("y")}), column({text("x"), icon("y")})},
      {"props are removed", column({text("x", {.size = 18, .weight = 600})}), column({text("x")})},
      {"handlers come and go", column({textButton("x", {})}), column({textButton("x", tap)})},
      {"the root changes kind", column({text("x")}), row({text("x")})},
      {"unkeyed children grow", column({text("x")}), column({text("x"), text("y"), text("z")})},
      {"a highlighted line changes", highlighted("a\nb\nc"), highlighted("a\nbx\nc")},
      {"lines come and go", highlighted("a\nb\nc\nd"), highlighted("a\nx\ny\nz\nd", "标题")},
      {"repeated lines", highlighted("a\na\na"), highlighted("a\na")},
      {"the text empties", highlighted("a\nb"), highlighted("")},
      {"highlighting ends", highlighted("a\nb"), column({text("规则"), textField(nullptr)})},
  };
  for (const auto& c : cases) {
    const Json before = c.before.toJson();
    const Json after = c.after.toJson();
    // The page's objects have no key order.
    EXPECT_EQ(nlohmann::json::parse(applied(before, treeDiff(before, after)).dump()), nlohmann::json::parse(after.dump()))
        << c.what;
    // update() takes an empty list to mean that there is nothing to send, so a tree compared with
    // itself must give none.
    EXPECT_TRUE(treeDiff(after, after).empty()) << c.what;
  }
}

TEST(TreeSyncTest, OneRowsChangeIsOneSmallOperationHoweverLongTheList) {
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; ++i) keys.push_back("node-" + std::to_string(i));
  // The keys match at every position, so no kids operation is due and only the one text differs.
  const Json ops = treeDiff(rows(keys).toJson(), rows(keys, "node-1500").toJson());
  ASSERT_EQ(ops.size(), 1u) << ops.dump();
  EXPECT_EQ(ops[0]["op"], "props");
  EXPECT_EQ(ops[0]["set"], (Json{{"text", "node-1500 ★"}}));
}

TEST(TreeSyncTest, OneKeystrokeInALongHighlightedTextSendsOnlyItsLine) {
  // Lines of other lengths next to each other: a line's runs hold its look and lengths only.
  auto lineOf = [](int i) { return "DOMAIN," + std::string(static_cast<std::size_t>(i % 7), 'w') + "host" + std::to_string(i) + ".example.com"; };
  std::string value;
  for (int i = 0; i < 3000; ++i) value += lineOf(i) + "\n";
  struct Case {
    const char* what;
    std::string edited;
    Json add;  // the new lines' lengths
  };
  const std::string line = lineOf(1500);
  const std::size_t at = value.find(line);
  const std::vector<Case> cases = {
      {"a character typed", std::string(value).insert(at + 6, "x"), Json::array({line.size() + 1})},
      {"a line broken in two", std::string(value).insert(at + 7, "\n"), Json::array({7, line.size() - 7})},
      {"a line deleted", std::string(value).erase(at, line.size() + 1), Json::array()},
  };
  for (const auto& c : cases) {
    const Json ops = treeDiff(highlighted(value).toJson(), highlighted(c.edited).toJson());
    // The text prop still travels whole in the first operation; only the highlighted lines are
    // spliced, and diffInto() appends that splice after the props.
    ASSERT_EQ(ops.size(), 2u) << c.what << ops.dump();
    EXPECT_EQ(ops[0]["op"], "props") << c.what;  // the text itself
    EXPECT_EQ(ops[1]["op"], "lines") << c.what;
    EXPECT_EQ(ops[1]["at"], 1500) << c.what;
    Json added = Json::array();
    // std::stoul stops at the first character that is not a digit, so it reads just the length at
    // the start of the run.
    for (const auto& runs : ops[1]["add"]) added.push_back(std::stoul(runs.get<std::string>()));  // the one run's length
    EXPECT_EQ(added, c.add) << c.what;
  }
}

TEST(TreeSyncTest, SendsTheTreeThenDifferencesOneAtATime) {
  TreeSync sync;
  auto first = sync.update(rows({"a", "b"}));
  ASSERT_TRUE(first);
  Json m = Json::parse(*first);
  EXPECT_EQ(m["t"], "tree");
  EXPECT_EQ(m["rev"], 1);

  // Until the page has applied it, nothing more goes out.
  EXPECT_FALSE(sync.update(rows({"a", "b"}, "a")));
  sync.acknowledge(7);  // not the one sent
  // A held-back update leaves the revision at 1, which is why acknowledge(1) still matches below.
  EXPECT_FALSE(sync.update(rows({"a", "b"}, "a")));
  sync.acknowledge(1);
  auto second = sync.update(rows({"a", "b"}, "a"));
  ASSERT_TRUE(second);
  m = Json::parse(*second);
  EXPECT_EQ(m["t"], "patch");
  EXPECT_EQ(m["rev"], 2);
  sync.acknowledge(2);
  // Equal trees do not use up a revision either, so rev() stays at 2.
  EXPECT_FALSE(sync.update(rows({"a", "b"}, "a")));  // nothing changed: nothing sent
  EXPECT_EQ(sync.rev(), 2u);

  // Events may be aimed at the tree on screen or the one before it.
  EXPECT_EQ(shownText(*kindFromName("text"), sync.shown(2, "r/1/k:a/0")->at("p")), "a ★");
  EXPECT_EQ(shownText(*kindFromName("text"), sync.shown(1, "r/1/k:a/0")->at("p")), "a");
  EXPECT_EQ(sync.shown(0, "r/1/k:a/0"), nullptr);
  // Revision 3 has not been sent yet, and an id unknown to a kept tree gives nullptr as well.
  EXPECT_EQ(sync.shown(3, "r/1/k:a/0"), nullptr);
  EXPECT_EQ(sync.shown(2, "r/1/k:zz"), nullptr);
  // Sending revision 3 makes tree 2 the older one and lets go of tree 1. Row a is missing from the
  // new tree, so it can be found at revision 2 only.
  ASSERT_TRUE(sync.update(rows({"b"})));
  sync.acknowledge(3);
  EXPECT_EQ(sync.shown(1, "r/1/k:a/0"), nullptr);  // no longer kept
  EXPECT_NE(sync.shown(2, "r/1/k:a/0"), nullptr);
  EXPECT_EQ(sync.shown(3, "r/1/k:a/0"), nullptr);
}

}  // namespace
}  // namespace zvk::ui
