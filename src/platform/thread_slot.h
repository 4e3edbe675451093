#ifndef VELKFILE_PLATFORM_THREAD_SLOT_H_
#define VELKFILE_PLATFORM_THREAD_SLOT_H_

// One pointer of each thread's own, freed by a given function when the
// thread ends. A C++ thread_local with a destructor registers that
// destructor on the thread's first use, which takes memory, and the run time
// ends the process when there is none; a slot only ever fails to be set.

namespace velkfile::platform {

class CThreadSlot {
 public:
  // `release` receives each thread's value, when it is not null, as the
  // thread ends.
  explicit CThreadSlot(void (*release)(void*));
  // Releases the calling thread's value too: the thread that ends the
  // process has no end of its own at which the system would.
  ~CThreadSlot();
  CThreadSlot(const CThreadSlot&) = delete;
  CThreadSlot& operator=(const CThreadSlot&) = delete;

  // The calling thread's value; null until it sets one.
  void* Get() const;
  // False, with nothing set, when the system cannot hold the value.
  bool Set(void* value);

 private:
  void (*m_release)(void*) = nullptr;
  unsigned long m_key = 0;
  bool m_valid = false;
};

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_THREAD_SLOT_H_
