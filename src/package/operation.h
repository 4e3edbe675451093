#ifndef VELKFILE_PACKAGE_OPERATION_H_
#define VELKFILE_PACKAGE_OPERATION_H_

// The frame of every package operation. It clears the calling thread's last
// failure as the operation starts; whatever makes the operation fail below
// records its cause where that is decided, so an operation that returns
// without a record succeeded. An exception that passes to the caller is
// recorded here on its way out, so that it too leaves its cause behind.

#include <new>
#include <string_view>

#include "types/failure_record.h"
#include "velkfile/Types.h"

namespace velkfile {

// Records `exception` as the last failure. A file exception about
// `writtenPath` is a write failure, one about any other file a read failure.
void RecordException(const CException& exception, std::string_view writtenPath);
void RecordOutOfMemory();

template <typename Body>
int RunOperation(std::string_view writtenPath, const Body& body) {
  detail::ClearLastFailure();
  try {
    return body();
  } catch (CException* exception) {
    RecordException(*exception, writtenPath);
    throw;
  } catch (const std::bad_alloc&) {
    RecordOutOfMemory();
    throw;
  }
}

template <typename Body>
int RunOperation(const Body& body) {
  return RunOperation({}, body);
}

}  // namespace velkfile

#endif  // VELKFILE_PACKAGE_OPERATION_H_
