#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/file_system.h"
#include "platform/memory.h"

namespace velkfile::platform {
namespace {

constexpr std::uint64_t kUnlimited = UINT64_MAX;

// The figures come from small text files of the kernel. They are read into
// a buffer on the stack: this runs when memory may be short, and must not
// itself need any.
class CKernelText {
 public:
  explicit CKernelText(const char* path) {
    if (faults::Check(faults::Op::kMemoryFigures) != 0) return;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    std::size_t filled = 0;
    for (ssize_t got = 1; got > 0 && filled < sizeof m_buffer;) {
      got = read(fd, m_buffer + filled, sizeof m_buffer - filled);
      if (got < 0 && errno == EINTR) got = 1;
      if (got > 0) filled += static_cast<std::size_t>(got);
    }
    close(fd);
    m_text = std::string_view(m_buffer, filled);
  }

  std::string_view Text() const { return m_text; }

  // The number after `label` at the start of a line ("MemAvailable:" in
  // "MemAvailable:  812 kB"), or nullopt when there is no such line.
  std::optional<std::uint64_t> Field(std::string_view label) const {
    for (std::size_t at = 0; at < m_text.size();) {
      const std::size_t end = std::min(m_text.find('\n', at), m_text.size());
      const std::string_view line = m_text.substr(at, end - at);
      if (line.substr(0, label.size()) == label) return Number(line.substr(label.size()));
      at = end + 1;
    }
    return std::nullopt;
  }

  // The first number of the text; nullopt when it starts with anything else
  // ("max" in a control group's limit).
  static std::optional<std::uint64_t> Number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    for (; !text.empty() && text.front() >= '0' && text.front() <= '9'; text.remove_prefix(1)) {
      const auto digit = static_cast<std::uint64_t>(text.front() - '0');
      if (value > (kUnlimited - digit) / 10) return kUnlimited;
      value = value * 10 + digit;
    }
    return value;
  }

 private:
  char m_buffer[8192];
  std::string_view m_text;
};

std::uint64_t Minus(std::uint64_t total, std::uint64_t used) {
  return total > used ? total - used : 0;
}

// Every other call for a figure goes through the seam's table too; one that
// fails gives no figure, as the system's own failure would.
long SystemFigure(int name) {
  return faults::Check(faults::Op::kMemoryFigures) != 0 ? -1 : sysconf(name);
}

std::uint64_t PageSize() {
  const long size = SystemFigure(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

// What the system could hand out without swapping anything out: free memory
// and the caches it can drop. Where the kernel gives no such figure, its
// free pages.
std::uint64_t SystemAvailable() {
  if (const auto kilobytes = CKernelText("/proc/meminfo").Field("MemAvailable:")) {
    return *kilobytes * 1024;
  }
  const long pages = SystemFigure(_SC_AVPHYS_PAGES);
  return pages > 0 ? static_cast<std::uint64_t>(pages) * PageSize() : kUnlimited;
}

std::uint64_t SoftLimit(int resource) {
  rlimit limit{};
  if (faults::Check(faults::Op::kMemoryFigures) != 0 || getrlimit(resource, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return kUnlimited;
  }
  return limit.rlim_cur;
}

// What is left under the limits set on the process itself: its address space
// (of which its own mappings already take their share) and its data size.
std::uint64_t LeftUnderProcessLimits() {
  const CKernelText statm("/proc/self/statm");
  // Fields: total size, resident, shared, text, library, data (with stack).
  std::string_view fields = statm.Text();
  std::uint64_t pages[6] = {};
  for (std::uint64_t& field : pages) {
    field = CKernelText::Number(fields).value_or(0);
    const std::size_t blank = fields.find(' ');
    fields.remove_prefix(blank == std::string_view::npos ? fields.size() : blank + 1);
  }
  const std::uint64_t page = PageSize();
  return std::min(Minus(SoftLimit(RLIMIT_AS), pages[0] * page),
                  Minus(SoftLimit(RLIMIT_DATA), pages[5] * page));
}

// What is left under the memory limit of the process's control group: the
// limit less what the group uses, of which the inactive file cache would be
// dropped before the group ran out. The group's files are mounted at the
// root of the control-group tree where the process has its own namespace,
// as in a container; elsewhere they describe the root group, which has no
// limit.
std::uint64_t LeftUnderGroupLimit(const char* limitFile, const char* usageFile,
                                  const char* statFile, std::string_view inactiveLabel) {
  // The first version of the files writes "no limit" as a number near 2^63
  // rather than as "max"; either way the usage need not be read.
  constexpr std::uint64_t kNoGroupLimit = std::uint64_t{1} << 62;
  const std::optional<std::uint64_t> limit = CKernelText::Number(CKernelText(limitFile).Text());
  if (!limit || *limit >= kNoGroupLimit) return kUnlimited;
  const std::uint64_t usage = CKernelText::Number(CKernelText(usageFile).Text()).value_or(0);
  const std::uint64_t inactive = CKernelText(statFile).Field(inactiveLabel).value_or(0);
  return Minus(*limit, Minus(usage, inactive));
}

std::uint64_t LeftUnderGroupLimits() {
  return std::min(LeftUnderGroupLimit("/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current",
                                      "/sys/fs/cgroup/memory.stat", "inactive_file "),
                  LeftUnderGroupLimit("/sys/fs/cgroup/memory/memory.limit_in_bytes",
                                      "/sys/fs/cgroup/memory/memory.usage_in_bytes",
                                      "/sys/fs/cgroup/memory/memory.stat", "total_inactive_file "));
}

}  // namespace

namespace detail {

std::uint64_t SystemAvailableMemoryBytes() {
  return std::min({SystemAvailable(), LeftUnderProcessLimits(), LeftUnderGroupLimits()});
}

}  // namespace detail

}  // namespace velkfile::platform
