#include "profile/parse_cache.h"

#include <algorithm>
#include <list>
#include <utility>

#include "platform/file_system.h"
#include "profile/store_failures.h"

namespace velkfile::profile {
namespace {

using platform::FileStamp;
using platform::IoStatus;

struct CCachedFile {
  std::string path;
  FileStamp stamp;
  std::uint64_t cost = 0;
  std::shared_ptr<const CLoadedProfile> loaded;
};

// The files kept, most recently read first. A handful at most, so a search
// through them costs less than any lookup structure would.
class CParseCache {
 public:
  std::shared_ptr<const CLoadedProfile> Find(const std::string& path, const FileStamp& stamp) {
    const std::lock_guard lock(m_mutex);
    const auto found = Position(path);
    if (found == m_files.end() || !(found->stamp == stamp)) return nullptr;
    m_files.splice(m_files.begin(), m_files, found);
    return found->loaded;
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

std::uint64_t CostOf(std::string_view bytes) {
  const auto lines = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
  return bytes.size() + kIndexBytesPerLine * lines;
}

}  // namespace

std::shared_ptr<const CLoadedProfile> LoadForReading(const std::string& path) {
  if (FileStamp now; platform::StampOf(path, now).ok()) {
    if (auto cached = Cache().Find(path, now)) return cached;
  }
  const std::int64_t readAt = platform::ClockNow();
  std::string bytes;
  FileStamp stamp;
  if (const IoStatus status = platform::ReadWholeFile(path, bytes, stamp); !status.ok()) {
    RecordReadFailure(status);
    return std::make_shared<const CLoadedProfile>(std::string());
  }
  auto loaded = std::make_shared<const CLoadedProfile>(std::move(bytes));
  if (IsSettled(stamp, readAt)) Cache().Keep({path, stamp, CostOf(loaded->Bytes()), loaded});
  return loaded;
}

void ForgetLoaded(const std::string& path) {
  Cache().Forget(path);
}

}  // namespace velkfile::profile
