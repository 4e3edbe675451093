#ifndef VELKFILE_PLATFORM_MEMORY_H_
#define VELKFILE_PLATFORM_MEMORY_H_

#include <cstdint>
#include <optional>

namespace velkfile::platform {

// How many more bytes this process could get now without the system running
// out: the memory the system has available, lowered by what is left under
// the process's own limits (its address-space limit, and the memory limit of
// its control group or job). Asked afresh on each call. A figure the system
// does not give counts as unlimited.
std::uint64_t AvailableMemoryBytes();

namespace faults {

// Makes AvailableMemoryBytes() report `bytes` from now on, for tests that
// must see a machine short of memory without making it so; nullopt goes
// back to the system's figures.
void SetAvailableMemory(std::optional<std::uint64_t> bytes);

}  // namespace faults

namespace detail {

// The system's own figure, as AvailableMemoryBytes() gives it when nothing
// is injected.
std::uint64_t SystemAvailableMemoryBytes();

}  // namespace detail

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_MEMORY_H_
