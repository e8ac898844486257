/*
 * Turns a directory listing into the set of rule-set tags whose files pass a content check. The
 * scan reduces each entry to a lower-case tag and awaits a validator for it: a magic check for
 * ordinary files, an exact size and digest match for the overseas one. Besides its result, it
 * rewrites one process-wide string naming the required tags that were absent, which missing()
 * hands out. Standard exceptions end inside these coroutines as an empty optional or false.
 */
#include "proxy/rule_sets/rule_set_scan.h"

#include <exception>
#include <vector>

#include "core/crypto/digest.h"
#include "core/fs/file_system.h"
#include "core/log/logger.h"
#include "core/util/text.h"
#include "proxy/rule_sets/build_values.h"

namespace zvk::proxy {

namespace {

core::Logger& log() { return core::Logger::get("/common/ProxyService"); }
core::fs::FileSystem& files() { return core::fs::FileSystem::system(); }

// One string for the whole process, replaced on the success and failure paths alike. A reference
// from missing() therefore shows the newest scan; copy it to keep an older answer.
std::string& missingList() {
  static std::string missing;
  return missing;
}

std::string missingWhenUnscanned(bool needsOverseas) { return needsOverseas ? RuleSetScan::kOverseasTag : ""; }

}  // namespace

const std::string& RuleSetScan::missing() { return missingList(); }
void RuleSetScan::resetForTests() { missingList().clear(); }

Task<std::optional<std::set<std::string>>> RuleSetScan::scan(std::string dir, bool needsOverseas) {
  try {
    auto& fs = files();
    if (!fs.exists(dir)) {
      missingList() = missingWhenUnscanned(needsOverseas);
      co_return std::nullopt;
    }
    std::set<std::string> valid;
    for (const auto& entry : fs.list(dir)) {
      if (!entry.regularFile) continue;
      // Either separator ends the directory part: rules\GeoIP-CN.SRS becomes geoip-cn.srs, and
      // dropping 4 of its 12 characters leaves geoip-cn. A file named just .srs would give an
      // empty tag, so the length test skips it.
      const auto cut = entry.path.find_last_of("\\/");
      const auto name = core::text::toLower(cut == std::string::npos ? entry.path : entry.path.substr(cut + 1));
      if (name.size() <= 4 || !name.ends_with(".srs")) continue;
      const auto tag = name.substr(0, name.size() - 4);
      if (tag == kOverseasTag) {
        // Skipped before any reading, so the file is neither hashed nor returned when it is not
        // needed.
        if (!needsOverseas) continue;
        const bool ok = co_await isValidOverseasSrs(entry.path);
        if (ok) valid.insert(tag);
        continue;
      }
      const bool ok = co_await isValidSrs(entry.path);
      if (ok) valid.insert(tag);
    }
    std::vector<std::string> absent;
    for (const char* required : {"geosite-cn", "geoip-cn"})
      if (!valid.contains(required)) absent.emplace_back(required);
    if (needsOverseas && !valid.contains(kOverseasTag)) absent.emplace_back(kOverseasTag);
    missingList() = core::text::join(absent, ",");
    if (!missingList().empty()) log().log("_scanWindowsRuleSets: 缺少或损坏 " + missingList() + "，不写入配置，照常连接");
    co_return valid;
  } catch (const std::exception&) {
    missingList() = missingWhenUnscanned(needsOverseas);
    log().log("_scanWindowsRuleSets: 扫描失败，沿用旧规则");
  }
  co_return std::nullopt;
}

Task<bool> RuleSetScan::isValidSrs(std::string path) {
  try {
    auto& fs = files();
    if (!fs.exists(path) || fs.fileSize(path) < 8) co_return false;
    auto file = fs.open(path, core::fs::OpenMode::read);
    const auto head = file->readAt(0, 3);
    co_return head.size() == 3 && head[0] == 'S' && head[1] == 'R' && head[2] == 'S';
  } catch (const std::exception&) {
    co_return false;
  }
}

Task<bool> RuleSetScan::isValidOverseasSrs(std::string path) {
  co_return co_await isValidOverseasSrs(std::move(path), build_values::kOverseasRuleSetSize,
                                        build_values::kOverseasRuleSetSha256);
}

Task<bool> RuleSetScan::isValidOverseasSrs(std::string path, std::uint64_t size, std::string sha256) {
  try {
    auto& fs = files();
    // A zero size or empty digest matches no file, and a wrong length is refused before the
    // contents are read and hashed.
    if (size == 0 || sha256.empty() || !fs.exists(path) || fs.fileSize(path) != size) co_return false;
    auto file = fs.open(path, core::fs::OpenMode::read);
    const auto bytes = file->readAt(0, static_cast<std::size_t>(size));
    if (bytes.size() != size) co_return false;
    // A plain string comparison, so the expected digest must use the letter case that toHex
    // writes.
    co_return core::crypto::toHex(core::crypto::sha256(std::span<const std::uint8_t>(bytes))) == sha256;
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace zvk::proxy
