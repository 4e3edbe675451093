#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/file_system.h"

namespace velkfile::platform::faults {
namespace {

struct Plan {
  unsigned remaining = 0;  // calls to let through before failing; 0 = idle
  int error = 0;
  bool persistent = false;
  bool failing = false;  // a persistent plan that has reached its call
  bool skipped = false;  // every call is left out
};

// Production code pays one relaxed load per call while nothing is armed.
std::atomic<bool> g_armed{false};
std::mutex g_mutex;
std::array<Plan, kCallCount> g_plans;
std::atomic<std::int64_t> g_clockShift{0};
std::atomic<bool> g_remoteFileSystems{false};
std::atomic<std::int64_t> g_stampGranularity{0};

// `time` rounded down to a multiple of `granularity`, also before 1970.
std::int64_t RoundedDown(std::int64_t time, std::int64_t granularity) {
  const std::int64_t remainder = time % granularity;
  return time - (remainder < 0 ? remainder + granularity : remainder);
}

// The observer and its context change together, under the mutex; the
// pointer alone is read first so that an unobserved call takes no lock.
std::atomic<Observer> g_observer{nullptr};
void* g_observerContext = nullptr;

size_t IndexOf(Op op) {
  return static_cast<size_t>(op);
}

}  // namespace

const char* NameOf(Op op) {
  return kCalls[IndexOf(op)].name;
}

void FailNth(Op op, unsigned nth, int error, bool persistent) {
  std::lock_guard lock(g_mutex);
  g_plans[IndexOf(op)] = Plan{nth, error, persistent, false, false};
  g_armed.store(true, std::memory_order_release);
}

void Skip(Op op) {
  std::lock_guard lock(g_mutex);
  g_plans[IndexOf(op)] = Plan{0, 0, false, false, true};
  g_armed.store(true, std::memory_order_release);
}

void Clear() {
  std::lock_guard lock(g_mutex);
  g_plans = {};
  g_armed.store(false, std::memory_order_release);
}

int Check(Op op) {
  if (!g_armed.load(std::memory_order_acquire)) return 0;
  std::lock_guard lock(g_mutex);
  Plan& plan = g_plans[IndexOf(op)];
  if (plan.skipped) return kSkipped;
  if (plan.failing) return plan.error;
  if (plan.remaining == 0) return 0;
  if (--plan.remaining != 0) return 0;
  plan.failing = plan.persistent;
  return plan.error;
}

void Observe(Observer observer, void* context) {
  std::lock_guard lock(g_mutex);
  g_observerContext = context;
  g_observer.store(observer, std::memory_order_release);
}

void Record(const Event& event) {
  if (g_observer.load(std::memory_order_acquire) == nullptr) return;
  Observer observer = nullptr;
  void* context = nullptr;
  {
    std::lock_guard lock(g_mutex);
    observer = g_observer.load(std::memory_order_relaxed);
    context = g_observerContext;
  }
  if (observer != nullptr) observer(event, context);
}

void PretendRemoteFileSystems(bool remote) {
  g_remoteFileSystems.store(remote, std::memory_order_relaxed);
}

bool RemoteFileSystemsPretended() {
  return g_remoteFileSystems.load(std::memory_order_relaxed);
}

void CoarsenStampTimes(std::int64_t granularity) {
  g_stampGranularity.store(granularity, std::memory_order_relaxed);
}

void Coarsen(FileStamp& stamp) {
  const std::int64_t granularity = g_stampGranularity.load(std::memory_order_relaxed);
  if (granularity <= 0) return;
  stamp.modified = RoundedDown(stamp.modified, granularity);
  stamp.changed = RoundedDown(stamp.changed, granularity);
}

void ShiftClock(std::int64_t nanoseconds) {
  g_clockShift.store(nanoseconds, std::memory_order_relaxed);
}

std::int64_t ClockShift() {
  return g_clockShift.load(std::memory_order_relaxed);
}

}  // namespace velkfile::platform::faults
