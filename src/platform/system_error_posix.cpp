#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/system_error.h"

namespace velkfile::platform {
namespace {

// strerror_r comes in two shapes (XSI returns int, GNU returns char*); these
// overloads take either result.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* TextOf(const char* result, const char*) {
  return result;
}

}  // namespace

// Where the system has no words for the code, or cannot be asked, the code
// itself stands in for them.
std::string SystemErrorText(int error) {
  char buffer[256] = {};
  const char* text = faults::Check(faults::Op::kErrorText) != 0
                         ? nullptr
                         : TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "error " + std::to_string(error);
  return text;
}

ErrorCode CodeForSystemError(int error, ErrorCode otherwise) {
  switch (error) {
    case 0:
      return ErrorCode::kNone;
    case ENOENT:
    case ENOTDIR:
      return ErrorCode::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::kNoSpace;
    case ENOMEM:
      return ErrorCode::kOutOfMemory;
    case EISDIR:
    case ENXIO:
      return ErrorCode::kNotRegularFile;
    case ENOLCK:
      return ErrorCode::kLockNotTaken;
    case EEXIST:
      return ErrorCode::kAlreadyExists;
    default:
      return otherwise;
  }
}

}  // namespace velkfile::platform
