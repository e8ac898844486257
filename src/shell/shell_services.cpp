#include "shell/shell_services.h"

namespace zvk::shell {

ShellServices& ShellServices::get() {
  static ShellServices services;
  return services;
}

}  // namespace zvk::shell
