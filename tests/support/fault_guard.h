#ifndef VELKFILE_TESTS_SUPPORT_FAULT_GUARD_H_
#define VELKFILE_TESTS_SUPPORT_FAULT_GUARD_H_

#include <functional>

#include "platform/file_system.h"

namespace velkfile::testing {

// Undoes, when it goes, everything a test injected into the platform seam:
// failures and left-out calls, an observer, a shifted clock, a pretended
// file system, coarsened stamp times, a memory figure.
// A fixture member, or a local for one step of a test, so that no fault
// outlives the step it was meant for, however the step ends.
class FaultGuard {
 public:
  FaultGuard();
  // Injects one failure at once, as platform::faults::FailNth does.
  FaultGuard(platform::faults::Op op, unsigned nth, int error, bool persistent = false);
  ~FaultGuard();
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

// How many successful calls of `op` `step` makes, told by the seam's
// observer (which it sets and takes away again).
int CallsMade(platform::faults::Op op, const std::function<void()>& step);

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_FAULT_GUARD_H_
