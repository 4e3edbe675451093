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
};

constexpr size_t kOps = 5;

// Production code pays one relaxed load per call while nothing is armed.
std::atomic<bool> g_armed{false};
std::mutex g_mutex;
std::array<Plan, kOps> g_plans;
std::atomic<std::int64_t> g_clockShift{0};

size_t IndexOf(Op op) {
  return static_cast<size_t>(op);
}

}  // namespace

void FailNth(Op op, unsigned nth, int error, bool persistent) {
  std::lock_guard lock(g_mutex);
  g_plans[IndexOf(op)] = Plan{nth, error, persistent, false};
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
  if (plan.failing) return plan.error;
  if (plan.remaining == 0) return 0;
  if (--plan.remaining != 0) return 0;
  plan.failing = plan.persistent;
  return plan.error;
}

void ShiftClock(std::int64_t nanoseconds) {
  g_clockShift.store(nanoseconds, std::memory_order_relaxed);
}

std::int64_t ClockShift() {
  return g_clockShift.load(std::memory_order_relaxed);
}

}  // namespace velkfile::platform::faults
