/*
 * Resets the platform seam's injected faults when a guard goes and counts the seam's calls of one
 * kind; the settings belong to the seam, not to a guard, so an inner guard also clears what was
 * set before it.
 */
#include "support/fault_guard.h"

#include <optional>

#include "platform/memory.h"

namespace velkfile::testing {

FaultGuard::FaultGuard() = default;

FaultGuard::FaultGuard(platform::faults::Op op, unsigned nth, int error, bool persistent) {
  platform::faults::FailNth(op, nth, error, persistent);
}

FaultGuard::~FaultGuard() {
  platform::faults::Clear();
  platform::faults::Observe(nullptr, nullptr);
  platform::faults::ShiftClock(0);
  platform::faults::PretendRemoteFileSystems(false);
  platform::faults::CoarsenStampTimes(0);
  platform::faults::SetAvailableMemory(std::nullopt);
}

int CallsMade(platform::faults::Op op, const std::function<void()>& step) {
  struct Count {
    platform::faults::Op op;
    int calls;
  } count{op, 0};
  // The lambda captures nothing, so the count reaches it through the context pointer.
  platform::faults::Observe(
      [](const platform::faults::Event& event, void* context) {
        auto* counted = static_cast<Count*>(context);
        if (event.op == counted->op) ++counted->calls;
      },
      &count);
  step();
  platform::faults::Observe(nullptr, nullptr);
  return count.calls;
}

}  // namespace velkfile::testing
