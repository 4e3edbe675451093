#include <windows.h>

#include "platform/file_system.h"
#include "platform/thread_slot.h"

namespace velkfile::platform {
namespace {

using faults::Op;

// The system calls back with the value alone, in its own calling
// convention; the library has one slot, whose release this holds.
void (*g_release)(void*) = nullptr;

void NTAPI ReleaseValue(void* value) {
  if (g_release != nullptr) g_release(value);
}

}  // namespace

// Fiber-local storage rather than thread-local: only it calls back for each
// thread's value as the thread ends. A slot that cannot be made leaves the
// object invalid: nothing can be set in it, and each thread reads null.
CThreadSlot::CThreadSlot(void (*release)(void*)) : m_release(release) {
  g_release = release;
  const DWORD index =
      faults::Check(Op::kThreadSlot) == 0 ? FlsAlloc(ReleaseValue) : FLS_OUT_OF_INDEXES;
  m_valid = index != FLS_OUT_OF_INDEXES;
  m_key = index;
}

CThreadSlot::~CThreadSlot() {
  if (!m_valid) return;
  // Taken out of the slot first: freeing the slot calls back for every
  // value still in it, which frees the other threads' values.
  void* value = Get();
  // A value that cannot be taken out is left to that call back.
  if (value != nullptr && !Set(nullptr)) value = nullptr;
  m_valid = false;
  if (value != nullptr) m_release(value);
  // A slot that cannot be freed stays with the process until it ends.
  if (faults::Check(Op::kThreadSlot) == 0) FlsFree(static_cast<DWORD>(m_key));
}

// Reading a slot that was made cannot fail, and every call into the library
// reads it, so it is no entry of the seam's table and costs no more than the
// system's own read.
void* CThreadSlot::Get() const {
  return m_valid ? FlsGetValue(static_cast<DWORD>(m_key)) : nullptr;
}

bool CThreadSlot::Set(void* value) {
  return m_valid && faults::Check(Op::kThreadValue) == 0 &&
         FlsSetValue(static_cast<DWORD>(m_key), value) != 0;
}

}  // namespace velkfile::platform
