// The refusal of a path that no file can have, shared by every operation
// that takes one.

#include "package/operation.h"

#include <string>

namespace velkfile {
namespace {

// The path as the failure names it: each zero byte shown as "\0", since
// callers that take the path or message as C text would see it end there.
std::string Printable(std::string_view path) {
  std::string shown;
  for (const char ch : path) {
    if (ch == '\0') {
      shown += "\\0";
    } else {
      shown += ch;
    }
  }
  return shown;
}

}  // namespace

bool RefusesPath(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return false;
  detail::RecordIfMemoryAllows([&] {
    return detail::LibraryFailure(ErrorCode::kInvalidArgument, Printable(path),
                                  "the path holds a zero byte, which no file name can");
  });
  return true;
}

}  // namespace velkfile
