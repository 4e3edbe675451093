#include "profile/parse_cache.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <utility>

#include "platform/file_system.h"
#include "profile/store_failures.h"
#include "profile/wide_text.h"

namespace velkfile::profile {
namespace {

using platform::FileStamp;
using platform::IoStatus;

// How a kept state is shown to be the file's state now.
enum class Proof {
  kStamp,    // the file's stamp, unchanged since the state was read
  kContent,  // the file's text, read anew and equal to the state's
};

// What the read of a file found out about its proof.
struct CProofFound {
  Proof proof = Proof::kContent;
  // The file system was found to be another machine's (or could not tell).
  bool remote = false;
};

struct CCachedFile {
  std::string path;
  FileStamp stamp;
  CProofFound found;
  std::uint64_t cost = 0;
  std::shared_ptr<const CLoadedProfile> loaded;
};

// The files kept, most recently read first. A handful at most, so a search
// through them costs less than any lookup structure would.
class CParseCache {
 public:
  // What is kept for `path`, and the stamp it was read with; no state when
  // nothing is. The stamp is compared outside the lock, so that readers of
  // different files do not wait for each other's system calls.
  struct CKept {
    FileStamp stamp;
    CProofFound found;
    std::uint64_t cost = 0;
    std::shared_ptr<const CLoadedProfile> loaded;
  };

  CKept Find(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    const auto found = Position(path);
    if (found == m_files.end()) return {};
    m_files.splice(m_files.begin(), m_files, found);
    return {found->stamp, found->found, found->cost, found->loaded};
  }

  // Where `kept` is still the state kept for `path`, only its stamp and
  // proof change; otherwise it is kept as Keep keeps it.
  void Refresh(const std::string& path, const FileStamp& stamp, CProofFound found,
               const CKept& kept) {
    {
      const std::lock_guard lock(m_mutex);
      const auto position = Position(path);
      if (position != m_files.end() && position->loaded == kept.loaded) {
        position->stamp = stamp;
        position->found = found;
        return;
      }
    }
    Keep({path, stamp, found, kept.cost, kept.loaded});
  }

  void Keep(CCachedFile file) {
    const std::lock_guard lock(m_mutex);
    Drop(Position(file.path));
    if (file.cost > kMostCachedBytes) return;
    m_cost += file.cost;
    m_files.push_front(std::move(file));
    while (m_files.size() > kMostCachedFiles || m_cost > kMostCachedBytes) {
      Drop(std::prev(m_files.end()));
    }
  }

  void Forget(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    Drop(Position(path));
  }

 private:
  std::list<CCachedFile>::iterator Position(const std::string& path) {
    return std::find_if(m_files.begin(), m_files.end(),
                        [&](const CCachedFile& file) { return file.path == path; });
  }

  void Drop(std::list<CCachedFile>::iterator file) {
    if (file == m_files.end()) return;
    m_cost -= file->cost;
    m_files.erase(file);
  }

  std::mutex m_mutex;
  std::list<CCachedFile> m_files;
  std::uint64_t m_cost = 0;
};

CParseCache& Cache() {
  static CParseCache cache;
  return cache;
}

// Whether no write of the file can have been made after `readAt` without
// changing its stamp: every later write sets the change time to a moment no
// earlier than `readAt` less the file system's granularity.
bool IsSettled(const FileStamp& stamp, std::int64_t readAt) {
  return std::max(stamp.modified, stamp.changed) < readAt - kTimestampGranularity;
}

// A file system that keeps only whole seconds gives times without a
// fraction; a file whose two times both lack one is taken to be on such a
// file system.
bool HasFineTimes(const FileStamp& stamp) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  return stamp.modified % kSecond != 0 || stamp.changed % kSecond != 0;
}

// The file system is asked only where its answer can decide the proof: a
// file with coarse times, or changed within the granularity, is shown by
// its text wherever it lies. Nor is it asked again for a device it called
// another machine's at this path's last read: taking a device for a remote
// one costs a read, never a stale answer.
CProofFound ProofFor(const platform::CInputFile& file, const FileStamp& stamp, std::int64_t readAt,
                     const CParseCache::CKept& kept) {
  if (!HasFineTimes(stamp) || !IsSettled(stamp, readAt)) return {Proof::kContent, false};
  if (kept.loaded && kept.found.remote && kept.stamp.device == stamp.device) {
    return {Proof::kContent, true};
  }
  if (!file.IsOnLocalFileSystem()) return {Proof::kContent, true};
  return {Proof::kStamp, false};
}

std::uint64_t CostOf(std::string_view bytes) {
  const auto lines = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  return bytes.size() + kIndexBytesPerLine * lines;
}

// Whether the rest of `file` holds exactly `text`, read a piece at a time
// beside it: a file that did not change is neither copied whole into fresh
// memory nor compared in a second pass. Bytes that hold the kept text read
// as that text, unless they would be taken for UTF-16, which such a text
// never is. Any failure, and any difference, leave the file to be read
// whole from its start, which reports the failure as a read does.
bool HoldsExactly(platform::CInputFile& file, std::string_view text) {
  if (file.Size() != text.size() || IsWide(EncodingOf(text))) return false;
  // Small enough to come from the heap the reads share rather than from a
  // mapping of its own at every call.
  constexpr std::size_t kPieceBytes = 64 * 1024;
  const auto piece = std::make_unique_for_overwrite<char[]>(kPieceBytes);
  std::size_t compared = 0;
  std::size_t got = 0;
  // One byte more than is left, so that a file that grew shows.
  while (file.Read(piece.get(), std::min(kPieceBytes, text.size() - compared + 1), got).ok()) {
    if (got == 0) return compared == text.size();
    if (got > text.size() - compared ||
        std::memcmp(piece.get(), text.data() + compared, got) != 0) {
      return false;
    }
    compared += got;
  }
  return false;
}

}  // namespace

// A path that nothing is kept for is read at once: a file read once pays
// no more than the read.
std::shared_ptr<const CLoadedProfile> LoadForReading(const std::string& path) {
  const CParseCache::CKept kept = Cache().Find(path);
  if (FileStamp now; kept.loaded && kept.found.proof == Proof::kStamp &&
                     platform::StampOf(path, now).ok() && now == kept.stamp) {
    return kept.loaded;
  }
  const std::int64_t readAt = platform::ClockNow();
  platform::CInputFile file;
  FileStamp stamp;
  std::string bytes;
  IoStatus status = file.Open(path);
  if (status.ok()) status = file.Stamp(stamp);
  const CProofFound found = status.ok() ? ProofFor(file, stamp, readAt, kept) : CProofFound{};
  if (status.ok() && kept.loaded) {
    if (HoldsExactly(file, kept.loaded->Bytes())) {
      Cache().Refresh(path, stamp, found, kept);
      return kept.loaded;
    }
    status = file.Seek(0);
  }
  if (status.ok()) status = platform::ReadRestOfFile(file, bytes);
  if (!status.ok()) {
    RecordReadFailure(status);
    if (kept.loaded) Cache().Forget(path);
    return std::make_shared<const CLoadedProfile>(std::string());
  }
  // A UTF-16 file is kept as its text in the narrow encoding, as reads see
  // it; the same text gives the same parse, so an equal one reuses it.
  std::string text = ToReadableText(std::move(bytes));
  if (kept.loaded && kept.loaded->Bytes() == text) {
    Cache().Refresh(path, stamp, found, kept);
    return kept.loaded;
  }
  auto loaded = std::make_shared<const CLoadedProfile>(std::move(text));
  Cache().Keep({path, stamp, found, CostOf(loaded->Bytes()), loaded});
  return loaded;
}

void ForgetLoaded(const std::string& path) {
  Cache().Forget(path);
}

}  // namespace velkfile::profile
