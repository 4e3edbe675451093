#ifndef VELKFILE_BENCH_FLOORS_H_
#define VELKFILE_BENCH_FLOORS_H_

// The floors the benchmarks measure the operations against, built from the
// platform layer's own calls so that a floor and an operation pay for the
// same system calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "profile/parse_cache.h"

namespace velkfile::bench {

// How old the files look to the library while the object lives, which
// decides how reads may use its parse cache: files just changed are read
// at every call, and their earlier parse used again only while the text is
// the same; settled ones, as packages written long before they are read
// are, cost a stat and a lookup from the second read on. The library's
// clock is moved for the purpose, through its test seam.
enum class FileAge { kJustChanged, kSettled };

class CFileAge {
 public:
  explicit CFileAge(FileAge age) {
    constexpr std::int64_t kHour = 3'600'000'000'000;
    platform::faults::ShiftClock(
        age == FileAge::kSettled ? profile::kTimestampGranularity + 1'000'000'000 : -kHour);
  }
  ~CFileAge() { platform::faults::ShiftClock(0); }
  CFileAge(const CFileAge&) = delete;
  CFileAge& operator=(const CFileAge&) = delete;
};

// Makes the files lie, as the library sees them while the object lives, on
// another machine's file system, whose stamps prove nothing: every read
// reads the file and compares its text with the parse's, however settled
// it is. Through the library's test seam.
class CRemoteFileSystem {
 public:
  CRemoteFileSystem() { platform::faults::PretendRemoteFileSystems(true); }
  ~CRemoteFileSystem() { platform::faults::PretendRemoteFileSystems(false); }
  CRemoteFileSystem(const CRemoteFileSystem&) = delete;
  CRemoteFileSystem& operator=(const CRemoteFileSystem&) = delete;
};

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
