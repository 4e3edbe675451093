#ifndef VELKFILE_PLATFORM_SYSTEM_ERROR_H_
#define VELKFILE_PLATFORM_SYSTEM_ERROR_H_

// What the system's error codes mean to a caller: errno values on POSIX
// systems, GetLastError() values on Windows (the codes IoStatus carries).

#include <string>

#include "velkfile/Failure.h"

namespace velkfile::platform {

// The system's own words for `error`, on one line, such as "No space left on
// device".
std::string SystemErrorText(int error);

// The failure code that `error` stands for; `otherwise` for errors that say
// no more than that the operation failed (an I/O error, say).
ErrorCode CodeForSystemError(int error, ErrorCode otherwise);

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_SYSTEM_ERROR_H_
