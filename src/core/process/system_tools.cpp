#include "core/process/system_tools.h"

#include <stdexcept>

#include "core/process/platform_system_tools.h"

namespace zvk::core {

namespace {
std::shared_ptr<SystemTools>& installed() {
  static std::shared_ptr<SystemTools> tools;
  return tools;
}
}  // namespace

SystemTools& SystemTools::current() { return installed() ? *installed() : platformSystemTools(); }

void SystemTools::install(std::shared_ptr<SystemTools> tools) { installed() = std::move(tools); }

Task<std::optional<ToolResult>> SystemToolTable::run(std::string program, std::vector<std::string> arguments) {
  calls_.push_back({program, arguments});
  const auto found = programs_.find(program);
  if (found == programs_.end()) co_return std::nullopt;
  const Program answer = found->second;
  if (answer.delay.count() > 0) co_await Clock::current().sleep(answer.delay);
  if (answer.startError) throw std::runtime_error(*answer.startError);
  co_return answer.result;
}

}  // namespace zvk::core
