// The tools of the system folder, each started with no handle of the client
// but its output pipe and NUL (see tool_process.cpp).
#include <windows.h>

#include "core/process/platform_system_tools.h"
#include "core/process/win32/tool_process.h"
#include "core/win32/wide_text.h"

namespace zvk::core {

namespace {

class SystemFolderTools final : public SystemTools {
 public:
  Task<std::optional<ToolResult>> run(std::string program, std::vector<std::string> arguments) override {
    const std::wstring folder = win32::systemFolder();
    std::wstring name = win32::fromUtf8(program);
    // Only a plain file name of the system folder: no path may lead elsewhere.
    if (folder.empty() || name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." ||
        name == L"..")
      co_return std::nullopt;
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    win32::ToolRun run{folder + L"\\" + name, {}, std::nullopt};
    const DWORD attributes = GetFileAttributesW(run.program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) co_return std::nullopt;
    for (const auto& argument : arguments) {
      std::wstring wide = win32::fromUtf8(argument);
      if (wide.empty() && !argument.empty()) throw std::runtime_error("argument is not UTF-8: " + argument);
      run.arguments.push_back(std::move(wide));
    }
    co_return co_await win32::runTool(std::move(run));
  }
};

}  // namespace

SystemTools& platformSystemTools() {
  static SystemFolderTools tools;
  return tools;
}

}  // namespace zvk::core
