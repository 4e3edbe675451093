// An exception recorded as the thread's last failure, for the operations'
// frame and the C interface's.

#include <string>

#include "types/failure_record.h"

namespace velkfile {

void RecordException(const CException& exception, std::string_view writtenPath) noexcept try {
  if (const auto* file = dynamic_cast<const CFileException*>(&exception)) {
    const bool written = !writtenPath.empty() && file->m_strFileName.View() == writtenPath;
    const platform::IoStatus status =
        platform::IoStatus::Fail(file->m_cause, std::string(file->m_strFileName.View()));
    detail::RecordFailure(
        detail::SystemFailure(status, written ? ErrorCode::kWriteError : ErrorCode::kReadError,
                              written ? "cannot write" : "cannot read"));
  } else if (dynamic_cast<const CMemoryException*>(&exception) != nullptr) {
    RecordOutOfMemory();
  } else {
    detail::RecordFailure(detail::LibraryFailure(ErrorCode::kInvalidArgument, {},
                                                 exception.GetErrorMessage().View()));
  }
} catch (...) {
  // Only memory can fail here, and the operation raises that all the same.
}

void RecordOutOfMemory() noexcept {
  detail::RecordIfMemoryAllows(
      [] { return detail::LibraryFailure(ErrorCode::kOutOfMemory, {}, "out of memory"); });
}

}  // namespace velkfile
