#ifndef VELKFILE_BENCH_FLOORS_H_
#define VELKFILE_BENCH_FLOORS_H_

// The floors the benchmarks measure the operations against, built from the
// platform layer's own calls so that a floor and an operation pay for the
// same system calls.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace velkfile::bench {

// A file read once: opened, read into fresh memory that is not cleared
// first, and closed. No operation that reads the file can do with less.
class CReadOnce {
 public:
  // False when the file cannot be read.
  bool Read(const std::string& path) {
    platform::CInputFile file;
    if (!file.Open(path).ok()) return false;
    // One byte more than the size, so that the read that finds the end
    // needs no room of its own.
    const std::size_t room = static_cast<std::size_t>(file.Size()) + 1;
    m_bytes.reset(new char[room]);
    m_size = 0;
    std::size_t got = 0;
    do {
      if (!file.Read(m_bytes.get() + m_size, room - m_size, got).ok()) return false;
      m_size += got;
    } while (got > 0 && m_size < room);
    return m_size < room;
  }

  std::string_view Bytes() const { return {m_bytes.get(), m_size}; }

 private:
  std::unique_ptr<char[]> m_bytes;
  std::size_t m_size = 0;
};

}  // namespace velkfile::bench

#endif  // VELKFILE_BENCH_FLOORS_H_
