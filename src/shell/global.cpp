#include "shell/global.h"

#include "core/log/logger.h"

namespace zvk::shell {

Json Global::getApiBodyByRaw(const Json& raw) {
  if (raw.is_null()) return Json::object();
  const std::string text = raw.is_string() ? raw.get<std::string>() : raw.dump();
  auto& log = core::Logger::get("/common/Global");
  try {
    auto parsed = Json::parse(text);
    if (!parsed.is_object()) {
      log.log(std::string("json解析结果非Map，实际类型：") + parsed.type_name());
      return Json();
    }
    return parsed;
  } catch (const std::exception& e) {
    log.log(std::string("json转对象异常：") + e.what() + "\n");
    log.log("异常原文：" + text);
    return Json();
  }
}

}  // namespace zvk::shell
