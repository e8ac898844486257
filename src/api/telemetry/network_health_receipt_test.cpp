/*
 * Runs both receipt checks over tables of answers, each row named so that a failure points to it.
 * Most rows are near misses, differing from an accepted answer in one respect, so each condition
 * is seen to refuse on its own. No service is involved: the answers are built as JSON values in
 * place.
 */
#include "api/telemetry/network_health_receipt.h"

#include <gtest/gtest.h>

namespace zvk::api {
namespace {

// Exactly 32 lower-case hex digits. It starts with "0", so "f" + kId.substr(1) is another
// well-formed id and fails by comparison, not by format.
const std::string kId = "0123456789abcdef0123456789abcdef";

TEST(NetworkHealthReceipt, SummaryStored) {
  struct Case {
    const char* name;
    Json answer;
    std::string summaryId;
    bool stored;
  };
  // The accepted rows cover a full receipt and the older "ok" with empty data, as list or map. In
  // "not stored" and "receipt without stored" the message is "ok" as well, yet the receipt
  // decides. The upper-case id is refused although the answer echoes it exactly, because the
  // format is checked first. Null data is not the same as empty data.
  const Case cases[] = {
      {"receipt", {{"code", 0}, {"data", {{"stored", true}, {"summary_id", kId}}}}, kId, true},
      {"code as text, no receipt, ok", {{"code", "0"}, {"message", "ok"}, {"data", Json::array()}}, kId, true},
      {"empty map, ok", {{"code", 0}, {"message", "ok"}, {"data", Json::object()}}, kId, true},
      {"another summary", {{"code", 0}, {"data", {{"stored", true}, {"summary_id", "f" + kId.substr(1)}}}}, kId, false},
      {"not stored", {{"code", 0}, {"message", "ok"}, {"data", {{"stored", false}, {"summary_id", kId}}}}, kId, false},
      {"receipt without stored", {{"code", 0}, {"message", "ok"}, {"data", {{"summary_id", kId}}}}, kId, false},
      {"upper-case id", {{"code", 0}, {"data", {{"stored", true}, {"summary_id", "0123456789ABCDEF0123456789ABCDEF"}}}},
       "0123456789ABCDEF0123456789ABCDEF", false},
      {"short id", {{"code", 0}, {"message", "ok"}, {"data", Json::array()}}, kId.substr(1), false},
      {"code 1", {{"code", 1}, {"message", "ok"}, {"data", Json::array()}}, kId, false},
      {"code 0.0", {{"code", 0.0}, {"message", "ok"}, {"data", Json::array()}}, kId, false},
      {"no code", {{"message", "ok"}, {"data", Json::array()}}, kId, false},
      {"bad-response marker", {{"code", 0}, {"_api_bad_response", true}, {"message", "ok"}, {"data", Json::array()}},
       kId, false},
      {"marker false", {{"code", 0}, {"_api_bad_response", false}, {"message", "ok"}, {"data", Json::array()}}, kId,
       true},
      {"empty data, other message", {{"code", 0}, {"message", "done"}, {"data", Json::array()}}, kId, false},
      {"other data", {{"code", 0}, {"message", "ok"}, {"data", Json::array({1})}}, kId, false},
      {"null data", {{"code", 0}, {"message", "ok"}, {"data", nullptr}}, kId, false},
      {"not a map", Json::array({0}), kId, false},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkHealthReceipt::summaryStored(c.answer, c.summaryId), c.stored) << c.name;
}

TEST(NetworkHealthReceipt, StallConfirmed) {
  // The one report that all rows are judged against; only the answers vary.
  const Json report = {{"event_id", kId}, {"phase", "started"}};
  // Wraps the data in an otherwise good answer, so a refusal can only come from the data.
  auto answer = [](Json data) { return Json{{"code", 0}, {"message", ""}, {"data", std::move(data)}}; };
  struct Case {
    const char* name;
    Json answer;
    bool confirmed;
  };
  // Both ways to confirm are tried, and each also fails when the echoed event or phase differs.
  // "stored as text" shows that the string "true" is not taken for the boolean. The last two rows
  // skip the helper because their fault lies in the outer map.
  const Case cases[] = {
      {"stored", answer({{"stored", true}, {"ignored_by_version", false}, {"event_id", kId}, {"phase", "started"}}),
       true},
      {"ignored by version",
       answer({{"stored", false}, {"ignored_by_version", true}, {"event_id", kId}, {"phase", "started"}}), true},
      {"ignored with another phase",
       answer({{"stored", false}, {"ignored_by_version", true}, {"event_id", kId}, {"phase", "recovered"}}), false},
      {"another event", answer({{"stored", true}, {"event_id", "f" + kId.substr(1)}, {"phase", "started"}}), false},
      {"neither", answer({{"stored", false}, {"ignored_by_version", false}, {"event_id", kId}, {"phase", "started"}}),
       false},
      {"stored as text", answer({{"stored", "true"}, {"event_id", kId}, {"phase", "started"}}), false},
      {"no receipt", answer({{"accepted", true}}), false},
      {"data not a map", answer(Json::array()), false},
      {"code 1", {{"code", 1}, {"data", {{"stored", true}, {"event_id", kId}, {"phase", "started"}}}}, false},
      {"bad response", {{"_api_bad_response", true}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkHealthReceipt::stallConfirmed(c.answer, report), c.confirmed) << c.name;
}

}  // namespace
}  // namespace zvk::api
