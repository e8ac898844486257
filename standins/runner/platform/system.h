// What else of the operating system the runner meets: its user, its
// environment, and the processes of the core program on the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvk::standin {

// root on posix; an elevated token on Windows.
bool runsAsAdministrator();
void setEnvironment(const std::string& name, const std::string& value);
// A file, socket or (on Windows) named pipe by that path.
bool pathExists(const std::string& path);

// Running processes of `program` left over by an earlier run: not this
// runner's own core or probes (children of it on `runDir`), and not another
// live client's (a child of another live process).
std::vector<std::int64_t> residualCores(const std::string& program, const std::string& runDir);
// Ends the process while it still runs `program` (asked, then killed after
// 3 s); false when it runs something else or cannot be ended.
bool endResidualCore(std::int64_t pid, const std::string& program);

}  // namespace zvk::standin
