#include "coresvc/util/win_path.h"

#include <vector>

namespace zvk::coresvc {

std::u16string full_path_name(const std::u16string& path) {
  if (path.size() < 3 || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/')) return u"C:\\" + path;
  std::vector<std::u16string> parts;
  std::u16string cur;
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\' || path[i] == u'/') {
      if (cur == u"..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!cur.empty() && cur != u".") {
        // Trailing dots and spaces of a name are dropped, as Windows does.
        while (!cur.empty() && (cur.back() == u'.' || cur.back() == u' ')) cur.pop_back();
        if (!cur.empty()) parts.push_back(cur);
      }
      cur.clear();
    } else {
      cur.push_back(path[i]);
    }
  }
  std::u16string out = path.substr(0, 2) + u"\\";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? u"\\" : u"") + parts[i];
  if (!parts.empty() && (path.back() == u'\\' || path.back() == u'/')) out += u"\\";
  return out;
}

}  // namespace zvk::coresvc
