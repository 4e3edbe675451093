#ifndef VELKFILE_PROFILE_PARSE_CACHE_H_
#define VELKFILE_PROFILE_PARSE_CACHE_H_

// Reads of a file that has not changed since it was last read are answered
// from that read: hosts read a package one field per call, and loading and
// parsing the whole file for each field made reading all of a package's
// fields quadratic in its size.
//
// A read answered from the cache gives what a read of the file would give
// at that moment; the rule as hosts see it is stated in VELKFile.h. Each
// state kept is shown to be the file's current one in one of two ways:
//  - By its stamp (platform::FileStamp: device, inode, size, modification
//    and change time at full resolution), compared with the stamp the file
//    has now; any difference reads it anew. Every write of the file's bytes
//    sets its change time from the system's clock, and this library's own
//    writes put a new file in its place. A stamp proves this only on a
//    local file system (CInputFile::IsOnLocalFileSystem) that keeps times
//    finer than a second (a file whose times both lack a fraction counts as
//    coarse), and only for a file still for kTimestampGranularity before it
//    was read: a write in the same tick of the file system's clock as the
//    read would not show.
//  - Otherwise by its text: the file is read anew at every call, and the
//    state kept, with the index a lookup built, is used again only when the
//    text read equals its own.
// After every read of the file the state is kept with the proof that the
// file then allows. The file system is asked whether it is local only where
// the answer can decide that proof, and not again for a device it called
// another machine's at the path's last read.
//
// The cache is bounded: at most kMostCachedFiles files, and kMostCachedBytes
// counting each file's bytes and kIndexBytesPerLine for each of its lines,
// which covers the index that a second lookup builds. The least recently
// read file goes first. It is shared by every handle and thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "profile/profile_text.h"

namespace velkfile::profile {

inline constexpr std::size_t kMostCachedFiles = 8;
inline constexpr std::uint64_t kMostCachedBytes = 16u << 20;
inline constexpr std::uint64_t kIndexBytesPerLine = 96;
// Two seconds: the coarsest modification time among the file systems a
// package may live on, which also covers the lag of a file system's clock
// behind the system's and small differences between a file server's clock
// and this machine's.
inline constexpr std::int64_t kTimestampGranularity = 2'000'000'000;

// One state of one file as reads see it, shared between threads. The bytes
// never change; lookups, which build the index at the second one, take the
// file's own lock.
class CLoadedProfile {
 public:
  explicit CLoadedProfile(std::string bytes) : m_text(std::move(bytes)) {}

  // The bytes as loaded, for a pass over them that needs no lock.
  std::string_view Bytes() const { return m_text.Loaded(); }

  // What `use` returns for the text, called under the file's lock.
  template <typename Use>
  auto WithText(const Use& use) const {
    const std::lock_guard lock(m_mutex);
    return use(static_cast<const CProfileText&>(m_text));
  }

 private:
  mutable std::mutex m_mutex;
  CProfileText m_text;
};

// The file at `path` as reads see it now (a UTF-16 file as its text in the
// narrow encoding, wide_text.h): the cached state while it is shown to be
// the file's (above), otherwise read anew and kept. A missing or unreadable
// file reads as empty, with its cause recorded as the thread's last failure.
std::shared_ptr<const CLoadedProfile> LoadForReading(const std::string& path);

// Drops what is cached for `path`: after a save, whose new file no cached
// state can match, so that its memory goes at once.
void ForgetLoaded(const std::string& path);

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_PARSE_CACHE_H_
