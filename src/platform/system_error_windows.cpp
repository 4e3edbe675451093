#include <windows.h>

#include "platform/file_system.h"
#include "platform/system_error.h"

namespace velkfile::platform {

// Where the system has no words for the code, or cannot be asked, the code
// itself stands in for them.
std::string SystemErrorText(int error) {
  char* text = nullptr;
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length = faults::Check(faults::Op::kErrorText) != 0
                           ? 0
                           : FormatMessageA(kFlags, nullptr, static_cast<DWORD>(error), 0,
                                            reinterpret_cast<char*>(&text), 0, nullptr);
  std::string line = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // The system's texts end with a line end (and sometimes a full stop); a
  // failure record is one line.
  while (!line.empty() &&
         (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '.')) {
    line.pop_back();
  }
  if (line.empty()) return "error " + std::to_string(error);
  return line;
}

ErrorCode CodeForSystemError(int error, ErrorCode otherwise) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_SUCCESS:
      return ErrorCode::kNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ErrorCode::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return ErrorCode::kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return ErrorCode::kNoSpace;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorCode::kOutOfMemory;
    case ERROR_INVALID_FUNCTION:
      return ErrorCode::kNotRegularFile;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorCode::kAlreadyExists;
    default:
      return otherwise;
  }
}

}  // namespace velkfile::platform
