#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/memory.h"

namespace velkfile::platform {
namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

// A job object can cap the memory of each process in it and of the job as a
// whole; these are the system's counterparts of a process's resource limits.
std::uint64_t JobLimit() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info, sizeof info,
                                 nullptr)) {
    return kUnlimited;
  }
  std::uint64_t limit = kUnlimited;
  const DWORD flags = info.BasicLimitInformation.LimitFlags;
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
    limit = std::min<std::uint64_t>(limit, info.ProcessMemoryLimit);
  }
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
    limit = std::min<std::uint64_t>(limit, info.JobMemoryLimit);
  }
  return limit;
}

}  // namespace

std::uint64_t MemoryCeilingBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  std::uint64_t ceiling = kUnlimited;
  if (GlobalMemoryStatusEx(&status)) {
    ceiling = std::min<std::uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
  }
  return std::min(ceiling, JobLimit());
}

}  // namespace velkfile::platform
