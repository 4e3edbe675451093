#include <pthread.h>

#include "platform/thread_slot.h"

namespace velkfile::platform {

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned long));

CThreadSlot::CThreadSlot(void (*release)(void*)) : m_release(release) {
  pthread_key_t key{};
  m_valid = pthread_key_create(&key, release) == 0;
  m_key = static_cast<unsigned long>(key);
}

CThreadSlot::~CThreadSlot() {
  if (!m_valid) return;
  void* value = Get();
  m_valid = false;
  if (value != nullptr) m_release(value);
  pthread_key_delete(static_cast<pthread_key_t>(m_key));
}

void* CThreadSlot::Get() const {
  return m_valid ? pthread_getspecific(static_cast<pthread_key_t>(m_key)) : nullptr;
}

bool CThreadSlot::Set(void* value) {
  return m_valid && pthread_setspecific(static_cast<pthread_key_t>(m_key), value) == 0;
}

}  // namespace velkfile::platform
