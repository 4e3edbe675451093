#ifndef VELKFILE_PLATFORM_MEMORY_H_
#define VELKFILE_PLATFORM_MEMORY_H_

#include <cstdint>

namespace velkfile::platform {

// The most memory this process could be given: the machine's physical memory,
// lowered by any address-space or data-size limit set on the process.
std::uint64_t MemoryCeilingBytes();

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_MEMORY_H_
