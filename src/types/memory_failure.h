#ifndef VELKFILE_TYPES_MEMORY_FAILURE_H_
#define VELKFILE_TYPES_MEMORY_FAILURE_H_

// The library reports memory that cannot be had as CMemoryException*, the
// boundary types' own exception, whichever allocation inside it failed. Hosts
// catch CException* and nothing else, so a std::bad_alloc that reached them
// would end the process.

#include <new>
#include <stdexcept>
#include <utility>

#include "velkfile/Types.h"

namespace velkfile::detail {

// Rethrows the exception being handled, a failure to get memory as
// CMemoryException*: std::bad_alloc, or std::length_error for a size beyond
// what a container can hold. Call it only from a handler.
[[noreturn]] void RethrowAsLibraryException();

// Runs `work` and returns its result, raising memory failures inside it as
// CMemoryException*; every other exception passes unchanged.
template <typename Work>
decltype(auto) RaisingMemoryException(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::exception&) {
    RethrowAsLibraryException();
  }
}

// Runs `work` and returns its result, or `failed` when it ran out of memory:
// for layers that report failures through their result alone.
template <typename Result, typename Work>
Result FailingWithoutMemory(Result failed, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return failed;
  } catch (const std::length_error&) {
    return failed;
  }
}

}  // namespace velkfile::detail

#endif  // VELKFILE_TYPES_MEMORY_FAILURE_H_
