#include <pthread.h>

#include "platform/file_system.h"
#include "platform/thread_slot.h"

namespace velkfile::platform {

using faults::Op;

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned long));

// A slot that cannot be made leaves the object invalid: nothing can be set
// in it, and each thread reads null, as the header promises.
CThreadSlot::CThreadSlot(void (*release)(void*)) : m_release(release) {
  pthread_key_t key{};
  m_valid = faults::Check(Op::kThreadSlot) == 0 && pthread_key_create(&key, release) == 0;
  m_key = static_cast<unsigned long>(key);
}

// A slot that cannot be freed stays with the process until it ends; nothing
// else depends on it being gone.
CThreadSlot::~CThreadSlot() {
  if (!m_valid) return;
  void* value = Get();
  m_valid = false;
  if (value != nullptr) m_release(value);
  if (faults::Check(Op::kThreadSlot) == 0) pthread_key_delete(static_cast<pthread_key_t>(m_key));
}

// Reading a slot that was made cannot fail, and every call into the library
// reads it, so it is no entry of the seam's table and costs no more than the
// system's own read.
void* CThreadSlot::Get() const {
  return m_valid ? pthread_getspecific(static_cast<pthread_key_t>(m_key)) : nullptr;
}

bool CThreadSlot::Set(void* value) {
  return m_valid && faults::Check(Op::kThreadValue) == 0 &&
         pthread_setspecific(static_cast<pthread_key_t>(m_key), value) == 0;
}

}  // namespace velkfile::platform
