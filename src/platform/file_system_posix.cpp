#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <type_traits>

#include "platform/file_system.h"

namespace velkfile::platform {
namespace {

using faults::Op;

// Symbolic-link chains longer than this are treated as loops, as the system does.
constexpr int kMaxLinkHops = 40;

// Makes one system call under its entry of the seam's table. An injected
// failure takes the call's place, with errno set as the system would set
// it; a left-out call reports success; a call that succeeded is shown to the
// observer, with the descriptor that an open returned.
template <typename Call>
auto System(faults::Event event, Call call) -> decltype(call()) {
  using Result = decltype(call());
  const Op op = event.op;
  const int injected = faults::Check(op);
  if (injected == faults::kSkipped) return Result{};
  if (injected != 0) {
    errno = injected;
    if constexpr (std::is_pointer_v<Result>) {
      return nullptr;
    } else {
      return Result{-1};
    }
  }
  const Result result = call();
  if constexpr (std::is_pointer_v<Result>) {
    if (result == nullptr) return result;
  } else {
    if (result < 0) return result;
    if (op == Op::kOpen || op == Op::kOpenDirectory) event.file = static_cast<int>(result);
  }
  faults::Record(event);
  return result;
}

template <typename Call>
auto System(Op op, Call call) -> decltype(call()) {
  return System(faults::Event{op}, call);
}

int CloseFile(int fd) {
  return System({Op::kClose, fd}, [&] { return close(fd); });
}

IoStatus Errno(const std::string& path) {
  return IoStatus::Fail(errno, path);
}

// A lock that cannot be taken, reported for the file it would guard. A
// directory that is not there is no lock failure: the file cannot be there
// either.
IoStatus NotLocked(const std::string& target) {
  if (errno == ENOENT || errno == ENOTDIR) return Errno(target);
  return IoStatus::Refuse(ErrorCode::kLockNotTaken, errno, target);
}

// Only ENOENT says that nothing is there. Any other failure to look leaves
// the file unknown, and taking it for missing would let a write replace a
// file it never saw.
bool IsMissing(int error) {
  return error == ENOENT;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In a sticky directory that everyone may write (such as /tmp), anyone can
// plant a link to a file that they may not write themselves, waiting for a
// more privileged writer to follow it. Such a link is followed only when it
// belongs to the writer or to the directory's owner, as the system follows
// links when it protects them.
IoStatus CheckLinkMayBeFollowed(const std::string& link, const struct stat& linkInfo) {
  const std::string directory = DirectoryOf(link);
  struct stat info {};
  if (System(Op::kStat, [&] { return stat(directory.c_str(), &info); }) != 0) {
    return Errno(directory);
  }
  const bool sharedDirectory = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  // A writer who cannot be told counts as no one: only the directory's owner
  // vouches for the link.
  const bool byWriter = faults::Check(Op::kUserId) == 0 && linkInfo.st_uid == geteuid();
  if (!sharedDirectory || byWriter || linkInfo.st_uid == info.st_uid) {
    return IoStatus::Ok();
  }
  return IoStatus::Refuse(ErrorCode::kLinkRefused, EACCES, link);
}

// The text of the link at `path`, whatever length its stat claims (some
// file systems claim none).
IoStatus ReadLink(const std::string& path, std::size_t claimedLength, std::string& text) {
  text.assign(std::max<std::size_t>(claimedLength + 1, 256), '\0');
  for (;;) {
    const ssize_t length =
        System(Op::kResolvePath, [&] { return readlink(path.c_str(), text.data(), text.size()); });
    if (length < 0) return Errno(path);
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return IoStatus::Ok();
    }
    text.resize(text.size() * 2);
  }
}

// The links in the directories that lead to `path` are followed by the
// system, which protects them only where it is configured to; each is
// checked as the last component's link is, and so is the way to its own
// target. `hops` counts the links followed, so that a loop ends.
IoStatus CheckLinksOnTheWay(const std::string& path, int& hops) {
  const std::string directory = DirectoryOf(path);
  if (directory == "." || directory == "/") return IoStatus::Ok();
  for (std::size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
    const std::string prefix = directory.substr(0, end);
    struct stat info {};
    if (System(Op::kStat, [&] { return lstat(prefix.c_str(), &info); }) != 0) {
      return IsMissing(errno) ? IoStatus::Ok() : Errno(prefix);
    }
    if (S_ISLNK(info.st_mode)) {
      if (++hops > kMaxLinkHops) return IoStatus::Fail(ELOOP, path);
      if (IoStatus status = CheckLinkMayBeFollowed(prefix, info); !status.ok()) return status;
      std::string link;
      if (IoStatus status = ReadLink(prefix, static_cast<std::size_t>(info.st_size), link);
          !status.ok()) {
        return status;
      }
      // The link's target as a last component: its own directories, then
      // the link it may itself be.
      const std::string target =
          (!link.empty() && link[0] == '/') ? link : DirectoryOf(prefix) + "/" + link;
      if (IoStatus status = CheckLinksOnTheWay(target + "/.", hops); !status.ok()) return status;
    }
    if (end == std::string::npos) return IoStatus::Ok();
  }
}

// Follows symbolic links in the last component of `path`, so that a write
// replaces the link's target and keeps the link itself. `found` tells
// whether the target is there, and `info` is then what it is.
IoStatus ResolveTarget(const std::string& path, std::string& target, struct stat& info,
                       bool& found) {
  target = path;
  found = false;
  int hops = 0;
  if (IoStatus status = CheckLinksOnTheWay(target, hops); !status.ok()) return status;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (System(Op::kStat, [&] { return lstat(target.c_str(), &info); }) != 0) {
      return IsMissing(errno) ? IoStatus::Ok() : Errno(target);
    }
    if (!S_ISLNK(info.st_mode)) {
      found = true;
      return IoStatus::Ok();
    }
    if (IoStatus status = CheckLinkMayBeFollowed(target, info); !status.ok()) return status;
    std::string link;
    if (IoStatus status = ReadLink(target, static_cast<std::size_t>(info.st_size), link);
        !status.ok()) {
      return status;
    }
    target = (!link.empty() && link[0] == '/') ? link : DirectoryOf(target) + "/" + link;
    if (IoStatus status = CheckLinksOnTheWay(target, hops); !status.ok()) return status;
  }
  return IoStatus::Fail(ELOOP, path);
}

IoStatus ResolveTarget(const std::string& path, std::string& target) {
  struct stat info {};
  bool found = false;
  return ResolveTarget(path, target, info, found);
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

IoStatus StampFromInfo(const struct stat& info, const std::string& path, FileStamp& stamp) {
  if (!S_ISREG(info.st_mode)) return IoStatus::Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.file = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modified = Nanoseconds(info.st_mtim);
  stamp.changed = Nanoseconds(info.st_ctim);
  faults::Coarsen(stamp);
  return IoStatus::Ok();
}

#if defined(__linux__)
// The file systems that keep a file's times and size on this machine's own
// disks or memory, set by the kernel at every change. Overlays stack such
// file systems. Network file systems (NFS, SMB) and FUSE ones (sshfs among
// them) are left out: their stamps come from a server, or from a cache of
// its answers.
bool IsLocalFileSystemType(decltype(statfs::f_type) type) {
  constexpr decltype(statfs::f_type) kZfs = 0x2FC12FC1;
  constexpr decltype(statfs::f_type) kBcachefs = static_cast<decltype(statfs::f_type)>(0xCA451A4E);
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case kZfs:
    case kBcachefs:
      return true;
    default:
      return false;
  }
}
#endif

// Opens for reading without ever blocking on a FIFO, and refuses anything
// that is not a regular file.
int OpenRegularForReading(const std::string& path, IoStatus& status, FileStamp& stamp) {
  if (path.empty()) {
    status = IoStatus::Fail(ENOENT, path);
    return -1;
  }
  const int fd = System({Op::kOpen, -1, path},
                        [&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    status = Errno(path);
    return -1;
  }
  struct stat info {};
  if (System(Op::kStat, [&] { return fstat(fd, &info); }) != 0) {
    status = Errno(path);
    CloseFile(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    status = IoStatus::Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, path);
    CloseFile(fd);
    return -1;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kLargestLoadableBytes) {
    status = IoStatus::Refuse(ErrorCode::kOutOfMemory, kFileTooLargeError, path);
    CloseFile(fd);
    return -1;
  }
  status = StampFromInfo(info, path, stamp);
  return fd;
}

IoStatus ReadSome(int fd, const std::string& path, void* buffer, size_t size, size_t& got) {
  got = 0;
  ssize_t count = 0;
  do {
    count = System({Op::kRead, fd, path}, [&] { return read(fd, buffer, size); });
  } while (count < 0 && errno == EINTR);
  if (count < 0) return Errno(path);
  got = static_cast<size_t>(count);
  return IoStatus::Ok();
}

IoStatus WriteAll(int fd, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count =
        System({Op::kWrite, fd, path}, [&] { return write(fd, bytes.data(), bytes.size()); });
    if (count < 0) {
      if (errno == EINTR) continue;
      return Errno(path);
    }
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return IoStatus::Ok();
}

IoStatus SyncFile(int fd, const std::string& path) {
  if (System({Op::kSync, fd, path}, [&] { return fsync(fd); }) != 0) return Errno(path);
  return IoStatus::Ok();
}

// The owner goes first, since a change of owner clears the setuid and setgid
// bits. Only a privileged writer (or the owner, keeping its own group) can
// give the file back to its owner; anyone else's replacement belongs to the
// writer, and must then lose those bits, or it would run with the writer's
// rights.
IoStatus TakeOverOwnerAndMode(int fd, const std::string& target, unsigned mode, unsigned owner,
                              unsigned group) {
  const bool ownerRestored =
      System({Op::kSetOwner, fd, target}, [&] { return fchown(fd, owner, group); }) == 0;
  auto bits = static_cast<mode_t>(mode);
  if (!ownerRestored) bits &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  if (System({Op::kSetMode, fd, target}, [&] { return fchmod(fd, bits); }) != 0) {
    return Errno(target);
  }
  return IoStatus::Ok();
}

// Removes the temporary files of replacements of `fileName` from the
// directory open as `directoryFd`. Only regular files go; a failure leaves
// the file for the next writer, as it is no failure of the write.
void RemoveLeftovers(int directoryFd, const std::string& directoryPath,
                     const std::string& fileName) {
  const int fd = System({Op::kOpenDirectory, -1, directoryPath}, [&] {
    return openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (fd < 0) return;
  DIR* directory = System(Op::kReadDirectory, [&] { return fdopendir(fd); });
  if (directory == nullptr) {
    CloseFile(fd);
    return;
  }
  while (const dirent* entry = System(Op::kReadDirectory, [&] { return readdir(directory); })) {
    if (!detail::IsTemporaryNameFor(entry->d_name, fileName)) continue;
    struct stat info {};
    if (System(Op::kStat, [&] { return fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW); }) ==
            0 &&
        S_ISREG(info.st_mode)) {
      const std::string path = directoryPath + "/" + entry->d_name;
      System({Op::kRemove, -1, path}, [&] { return unlinkat(fd, entry->d_name, 0); });
    }
  }
  System(Op::kClose, [&] { return closedir(directory); });
}

// Whether a directory's fsync failed only because the file system offers
// none: there is then nothing more that any writer could do.
bool CannotSyncDirectories(int error) {
  return error == EINVAL || error == ENOTSUP;
}

// A rename is durable only once the directory entry itself is on disk. The
// rename has happened by then, so a failure here leaves the new content in
// place, not yet durable: reported as such, for the file replaced.
// `held` is the directory already open (the update lock's), or -1.
IoStatus SyncDirectory(const std::string& directory, const std::string& target, int held) {
  const int fd = held >= 0 ? held : System({Op::kOpenDirectory, -1, directory}, [&] {
    return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (fd < 0) return IoStatus::Refuse(ErrorCode::kNotDurable, errno, target);
  IoStatus status;
  if (System({Op::kSyncDirectory, fd, directory}, [&] { return fsync(fd); }) != 0 &&
      !CannotSyncDirectories(errno)) {
    status = IoStatus::Refuse(ErrorCode::kNotDurable, errno, target);
  }
  if (held < 0) CloseFile(fd);
  return status;
}

// Takes the lock of the file `target` (links resolved): its directory,
// opened into `lockFd` and locked, with the leftovers of dead writers gone.
IoStatus LockDirectoryOf(const std::string& target, int& lockFd) {
  const std::string directory = DirectoryOf(target);
  const int fd = System({Op::kOpenDirectory, -1, directory}, [&] {
    return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (fd < 0) return NotLocked(target);
  int result = 0;
  do {
    result = System(Op::kLock, [&] { return flock(fd, LOCK_EX); });
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const IoStatus status = NotLocked(target);
    CloseFile(fd);
    return status;
  }
  lockFd = fd;
  RemoveLeftovers(fd, directory, BaseNameOf(target));
  return IoStatus::Ok();
}

int RemoveFile(const std::string& path) {
  return System({Op::kRemove, -1, path}, [&] { return unlink(path.c_str()); });
}

}  // namespace

const int kFileTooLargeError = EFBIG;
const int kOutOfMemoryError = ENOMEM;

IoStatus Inspect(const std::string& path, FileKind& kind) {
  kind = FileKind::kMissing;
  if (path.empty()) return IoStatus::Ok();
  struct stat info {};
  if (System(Op::kStat, [&] { return stat(path.c_str(), &info); }) != 0) {
    return IsMissing(errno) ? IoStatus::Ok() : Errno(path);
  }
  if (S_ISREG(info.st_mode)) {
    kind = FileKind::kRegular;
  } else if (S_ISDIR(info.st_mode)) {
    kind = FileKind::kDirectory;
  } else {
    kind = FileKind::kOther;
  }
  return IoStatus::Ok();
}

IoStatus CInputFile::Open(const std::string& path) {
  Close();
  IoStatus status;
  m_fd = OpenRegularForReading(path, status, m_stamp);
  m_size = m_stamp.size;
  m_path = path;
  return status;
}

IoStatus CInputFile::Read(void* buffer, std::size_t size, std::size_t& got) {
  return ReadSome(m_fd, m_path, buffer, size, got);
}

IoStatus CInputFile::Seek(std::uint64_t offset) {
  if (System(Op::kSeek, [&] { return lseek(m_fd, static_cast<off_t>(offset), SEEK_SET); }) < 0) {
    return Errno(m_path);
  }
  return IoStatus::Ok();
}

void CInputFile::Close() {
  if (m_fd >= 0) CloseFile(m_fd);
  m_fd = -1;
}

IoStatus COutputFile::Open(const std::string& path) {
  Close();
  m_path = path;
  // Links are followed here as a replacement follows them, so that a
  // planted one cannot lead a write to a device either.
  std::string target;
  if (IoStatus status = ResolveTarget(path, target); !status.ok()) return status;
  m_fd =
      System({Op::kOpen, -1, target}, [&] { return open(target.c_str(), O_WRONLY | O_CLOEXEC); });
  if (m_fd < 0) return Errno(path);
  return IoStatus::Ok();
}

IoStatus COutputFile::Write(std::string_view bytes) {
  return WriteAll(m_fd, m_path, bytes);
}

IoStatus COutputFile::Close() {
  if (m_fd < 0) return IoStatus::Ok();
  const int result = CloseFile(m_fd);
  m_fd = -1;
  return result == 0 ? IoStatus::Ok() : Errno(m_path);
}

IoStatus CReplacement::Begin(const std::string& path, const CUpdateLock& lock) {
  const IoStatus status = Begin(path);
  m_directory = lock.m_fd;
  return status;
}

IoStatus CReplacement::Begin(const std::string& path) {
  Abandon();
  m_directory = -1;
  if (path.empty()) return IoStatus::Fail(ENOENT, path);
  // A file that cannot be looked at is not a new one: replacing it would
  // give its content default permissions and the writer as owner, so only a
  // target that is not there at all counts as new.
  struct stat info {};
  if (IoStatus status = ResolveTarget(path, m_target, info, m_targetExisted); !status.ok()) {
    return status;
  }
  if (m_targetExisted && !S_ISREG(info.st_mode)) {
    return IoStatus::Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, m_target);
  }
  // The rename needs only the directory's permission; the file's own write
  // protection must hold all the same.
  if (m_targetExisted && System(Op::kAccess, [&] {
                           return faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS);
                         }) != 0) {
    return Errno(m_target);
  }
  m_mode = m_targetExisted ? info.st_mode & 07777u : 0;
  m_owner = m_targetExisted ? info.st_uid : 0;
  m_group = m_targetExisted ? info.st_gid : 0;
  // A new file gets the usual permissions less the umask; a replaced one
  // gets its predecessor's bits at commit, so start private until then.
  const mode_t createMode = m_targetExisted ? 0600 : 0666;
  const std::string directory = DirectoryOf(m_target) + "/";
  for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
    m_temporary = directory + detail::TemporaryNameFor(BaseNameOf(m_target));
    m_fd = System({Op::kOpen, -1, m_temporary}, [&] {
      return open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    });
    if (m_fd < 0 && errno != EEXIST) break;
  }
  if (m_fd < 0) return Errno(m_target);
  return IoStatus::Ok();
}

IoStatus CReplacement::Write(std::string_view bytes) {
  return WriteAll(m_fd, m_target, bytes);
}

IoStatus CReplacement::Commit() {
  if (m_fd < 0) return IoStatus::Fail(EBADF, m_target);
  // Owner and mode first: the sync then puts them on disk with the content,
  // and no crash can leave the new name on private or foreign bits.
  if (m_targetExisted) {
    if (IoStatus status = TakeOverOwnerAndMode(m_fd, m_target, m_mode, m_owner, m_group);
        !status.ok()) {
      Abandon();
      return status;
    }
  }
  if (IoStatus status = SyncFile(m_fd, m_target); !status.ok()) {
    Abandon();
    return status;
  }
  const int closed = CloseFile(m_fd);
  m_fd = -1;
  if (closed != 0) {
    const IoStatus status = Errno(m_target);
    RemoveFile(m_temporary);
    return status;
  }
  if (System({Op::kRename, -1, m_temporary, m_target},
             [&] { return rename(m_temporary.c_str(), m_target.c_str()); }) != 0) {
    const IoStatus status = Errno(m_target);
    RemoveFile(m_temporary);
    return status;
  }
  return SyncDirectory(DirectoryOf(m_target), m_target, m_directory);
}

void CReplacement::Abandon() {
  if (m_fd < 0) return;
  CloseFile(m_fd);
  m_fd = -1;
  RemoveFile(m_temporary);
}

// Unlocked before it is closed: a child forked meanwhile holds a copy of the
// descriptor, and closing ours alone would leave the lock held until the
// child ends.
CUpdateLock::~CUpdateLock() {
  if (m_fd < 0) return;
  System(Op::kUnlock, [&] { return flock(m_fd, LOCK_UN); });
  CloseFile(m_fd);
}

IoStatus CUpdateLock::Acquire(const std::string& path) {
  std::string target;
  if (IoStatus status = ResolveTarget(path, target); !status.ok()) return status;
  return LockDirectoryOf(target, m_fd);
}

IoStatus CUpdateLock::Acquire(const std::string& path, FileKind& kind) {
  std::string target;
  struct stat info {};
  bool found = false;
  kind = FileKind::kMissing;
  if (IoStatus status = ResolveTarget(path, target, info, found); !status.ok()) return status;
  if (found && !S_ISREG(info.st_mode)) {
    kind = S_ISDIR(info.st_mode) ? FileKind::kDirectory : FileKind::kOther;
    return IoStatus::Refuse(ErrorCode::kNotRegularFile, S_ISDIR(info.st_mode) ? EISDIR : EINVAL,
                            target);
  }
  if (found) kind = FileKind::kRegular;
  return LockDirectoryOf(target, m_fd);
}

void WriteToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t count =
        System(Op::kStandardError, [&] { return write(STDERR_FILENO, text.data(), text.size()); });
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    text.remove_prefix(static_cast<size_t>(count));
  }
}

IoStatus StampOf(const std::string& path, FileStamp& stamp) {
  if (path.empty()) return IoStatus::Fail(ENOENT, path);
  struct stat info {};
  if (System(Op::kStat, [&] { return stat(path.c_str(), &info); }) != 0) return Errno(path);
  return StampFromInfo(info, path, stamp);
}

IoStatus CInputFile::Stamp(FileStamp& stamp) const {
  stamp = m_stamp;
  return IoStatus::Ok();
}

bool CInputFile::IsOnLocalFileSystem() const {
#if defined(__linux__)
  struct statfs info {};
  return System({Op::kFileSystem, m_fd, m_path}, [&] { return fstatfs(m_fd, &info); }) == 0 &&
         IsLocalFileSystemType(info.f_type) && !faults::RemoteFileSystemsPretended();
#else
  return false;
#endif
}

std::int64_t ClockNow() {
  struct timespec now {};
  System(Op::kClock, [&] { return clock_gettime(CLOCK_REALTIME, &now); });
  return Nanoseconds(now) + faults::ClockShift();
}

}  // namespace velkfile::platform
