#include <windows.h>

#include "platform/thread_slot.h"

namespace velkfile::platform {
namespace {

// The system calls back with the value alone, in its own calling
// convention; the library has one slot, whose release this holds.
void (*g_release)(void*) = nullptr;

void NTAPI ReleaseValue(void* value) {
  if (g_release != nullptr) g_release(value);
}

}  // namespace

// Fiber-local storage rather than thread-local: only it calls back for each
// thread's value as the thread ends.
CThreadSlot::CThreadSlot(void (*release)(void*)) : m_release(release) {
  g_release = release;
  const DWORD index = FlsAlloc(ReleaseValue);
  m_valid = index != FLS_OUT_OF_INDEXES;
  m_key = index;
}

CThreadSlot::~CThreadSlot() {
  if (!m_valid) return;
  // Taken out of the slot first: freeing the slot calls back for every
  // value still in it, which frees the other threads' values.
  void* value = Get();
  if (value != nullptr) FlsSetValue(static_cast<DWORD>(m_key), nullptr);
  m_valid = false;
  if (value != nullptr) m_release(value);
  FlsFree(static_cast<DWORD>(m_key));
}

void* CThreadSlot::Get() const {
  return m_valid ? FlsGetValue(static_cast<DWORD>(m_key)) : nullptr;
}

bool CThreadSlot::Set(void* value) {
  return m_valid && FlsSetValue(static_cast<DWORD>(m_key), value) != 0;
}

}  // namespace velkfile::platform
