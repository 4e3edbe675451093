#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/memory.h"

namespace velkfile::platform {
namespace {

constexpr std::uint64_t kUnlimited = UINT64_MAX;

// A job object can cap the memory of each process in it and of the job as a
// whole; these are the system's counterparts of a process's resource limits.
// The job reports its peak use and not its current one, so the peak stands
// in for it: the figure errs towards refusing.
std::uint64_t LeftUnderJobLimits() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  if (faults::Check(faults::Op::kMemoryFigures) != 0 ||
      !QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info,
                                 nullptr)) {
    return kUnlimited;
  }
  const auto left = [](std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
  };
  std::uint64_t room = kUnlimited;
  const DWORD flags = info.BasicLimitInformation.LimitFlags;
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
    room = std::min(room, left(info.ProcessMemoryLimit, info.PeakProcessMemoryUsed));
  }
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
    room = std::min(room, left(info.JobMemoryLimit, info.PeakJobMemoryUsed));
  }
  return room;
}

}  // namespace

namespace detail {

// The physical memory the system has available now, the commit charge it
// can still take (memory backed by the paging file), and the address space
// the process has left.
std::uint64_t SystemAvailableMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  std::uint64_t room = kUnlimited;
  if (faults::Check(faults::Op::kMemoryFigures) == 0 && GlobalMemoryStatusEx(&status)) {
    room = std::min<std::uint64_t>(
        {status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual});
  }
  return std::min(room, LeftUnderJobLimits());
}

}  // namespace detail

}  // namespace velkfile::platform
