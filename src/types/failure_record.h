#ifndef VELKFILE_TYPES_FAILURE_RECORD_H_
#define VELKFILE_TYPES_FAILURE_RECORD_H_

// Setting the calling thread's last failure (read through LastFailure()).
// Each failure is recorded where it is decided, with the cause the system
// gave, so that callers learn the real reason and not a summary of it.
//
// An internal interface of the library for every layer above this one: the
// package operations and the engine record here, and so does the C
// interface, which otherwise stands on the public headers alone.

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "velkfile/Failure.h"
#include "velkfile/Types.h"

namespace velkfile::detail {

void ClearLastFailure();
void RecordFailure(Failure failure);

// Records the failure that `build` makes, unless memory runs out on the way:
// a record only says why, and an operation's result must not hang on
// whether there was memory left to say it.
template <typename Build>
void RecordIfMemoryAllows(const Build& build) noexcept {
  try {
    RecordFailure(build());
  } catch (...) {
    // Building the record is all that can fail, and only for memory.
  }
}

// A failure the system reported: its code from `status.cause` when the
// platform layer named one, else from `status.error` (`otherwise` for errors
// that say only that something failed) and the message
// "<what> <path>: <the system's words>", such as
// "cannot write /data/water.pkg: No space left on device".
Failure SystemFailure(const platform::IoStatus& status, ErrorCode otherwise, std::string_view what);

// A failure the library decided itself (a refused value, say), with the
// message "<what>: <why>" naming the path when there is one.
Failure LibraryFailure(ErrorCode code, std::string path, std::string_view what);

}  // namespace velkfile::detail

namespace velkfile {

// Records `exception` as the last failure. A file exception about
// `writtenPath` is a write failure, one about any other file a read failure.
// A record takes memory; where there is none left, the failure goes
// unrecorded rather than raising anything.
void RecordException(const CException& exception, std::string_view writtenPath) noexcept;
void RecordOutOfMemory() noexcept;

}  // namespace velkfile

#endif  // VELKFILE_TYPES_FAILURE_RECORD_H_
