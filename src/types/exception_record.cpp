// An exception recorded as the thread's last failure, for the operations'
// frame and the C interface's.

#include <string>

#include "types/failure_record.h"

namespace velkfile {

namespace {

// Whether the stream that raised `file` has recorded it already as a save
// whose new content is in place but not yet durable, which the exception's
// code alone cannot tell. The operation cleared the record when it began,
// so such a record is this save's.
bool RecordedAsNotDurable(const CFileException& file) {
  const Failure& last = LastFailure();
  return last.code == ErrorCode::kNotDurable && last.systemError == file.m_cause;
}

}  // namespace

void RecordException(const CException& exception, std::string_view writtenPath) noexcept try {
  if (const auto* file = dynamic_cast<const CFileException*>(&exception)) {
    if (RecordedAsNotDurable(*file)) return;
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
