#ifndef VELKFILE_PACKAGE_OPERATION_H_
#define VELKFILE_PACKAGE_OPERATION_H_

// The frame of every package operation. It clears the calling thread's last
// failure as the operation starts; whatever makes the operation fail below
// records its cause where that is decided, so an operation that returns
// without a record succeeded. An exception that passes to the caller is
// recorded here on its way out, so that it too leaves its cause behind.
// Memory that runs out anywhere below leaves as CMemoryException, the
// library's own exception for it: hosts catch CException and nothing else.

#include <new>
#include <stdexcept>
#include <string_view>

#include "types/failure_record.h"
#include "velkfile/Types.h"

namespace velkfile {

// Whether `path` holds a zero byte, recording kInvalidArgument when it does.
// No file has such a name, and the system, which sees a path end at its
// first zero byte, would reach another file. Operations handed one touch
// nothing and answer as for a file that cannot be opened.
bool RefusesPath(std::string_view path);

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
    AfxThrowMemoryException();
  } catch (const std::length_error&) {
    RecordOutOfMemory();
    AfxThrowMemoryException();
  }
}

template <typename Body>
int RunOperation(const Body& body) {
  return RunOperation({}, body);
}

}  // namespace velkfile

#endif  // VELKFILE_PACKAGE_OPERATION_H_
