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

}  // namespace velkfile::testing
