#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/memory.h"

namespace velkfile::platform {
namespace {

std::uint64_t SoftLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return limit.rlim_cur;
}

}  // namespace

std::uint64_t MemoryCeilingBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max();
  if (pages > 0 && pageSize > 0) {
    ceiling = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  }
  return std::min({ceiling, SoftLimit(RLIMIT_AS), SoftLimit(RLIMIT_DATA)});
}

}  // namespace velkfile::platform
