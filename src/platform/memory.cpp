// The parts of the memory seam that need nothing but the seam itself.

#include "platform/memory.h"

#include <atomic>

namespace velkfile::platform {
namespace {

// No injected figure: the largest value, which no figure can reach.
constexpr std::uint64_t kNotInjected = UINT64_MAX;

std::atomic<std::uint64_t> g_injected{kNotInjected};

}  // namespace

std::uint64_t AvailableMemoryBytes() {
  const std::uint64_t injected = g_injected.load(std::memory_order_relaxed);
  return injected != kNotInjected ? injected : detail::SystemAvailableMemoryBytes();
}

namespace faults {

void SetAvailableMemory(std::optional<std::uint64_t> bytes) {
  g_injected.store(bytes.value_or(kNotInjected), std::memory_order_relaxed);
}

}  // namespace faults

}  // namespace velkfile::platform
