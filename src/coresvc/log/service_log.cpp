/*
 * Appends a line to the log through a handle that is inspected before the write, and moves a full
 * file aside first; a step that fails ends the call without telling the caller.
 */
#include "coresvc/log/service_log.h"

#include <string>

namespace zvk::coresvc {

void log_event(ServiceContext& ctx, std::string_view word) {
  Platform& p = ctx.platform;
  if (ctx.data_dir.empty()) return;
  std::u16string path = ctx.data_dir + u"\\service.log";
  std::string line = std::to_string(p.tickCount()) + " " + std::string(word) + "\r\n";
  OwnedHandle file(p, p.createFile(path, win::kFileReadAttributes | win::kFileAppendData, win::kShareRead,
                                   Disposition::openAlways, false, true));
  if (!file.held()) return;
  auto info = p.fileInformation(file.get());
  // A link or directory in the file's place is never written through.
  if (!info || info->links != 1 || (info->attributes & (win::kAttributeDirectory | win::kAttributeReparsePoint)))
    return;
  // The size is taken before this line is added, so a file just under the limit may end up above
  // it.
  if (info->size < kLogRotateBytes) {
    p.writeFile(file.get(), line);
    return;
  }
  // The handle was opened without delete sharing, under which Windows refuses the rename, so it is
  // closed first.
  file.reset();
  if (!p.moveFileReplace(path, path + u".1")) return;
  // createNew fails if the path exists again, so the line cannot land in a file that skipped the
  // checks above.
  OwnedHandle fresh(p, p.createFile(path, win::kFileAppendData, win::kShareRead, Disposition::createNew, false, true));
  if (fresh.held()) p.writeFile(fresh.get(), line);
}

}  // namespace zvk::coresvc
