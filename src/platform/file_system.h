#ifndef VELKFILE_PLATFORM_FILE_SYSTEM_H_
#define VELKFILE_PLATFORM_FILE_SYSTEM_H_

// The library's only seam to the operating system's files. Everything above
// it (the profile store, the text stream, the package operations) asks this
// layer and never the system.
//
// Every call reports through IoStatus: the system's error code (0 for
// success) and the path it concerns. Nothing here throws.
//
// Writes never change a regular file in place. A CReplacement writes the new
// content to an exclusively created temporary file with an unpredictable name
// in the same directory, flushes it to disk, renames it over the target and
// flushes the directory, so a crash at any instant leaves the old or the new
// file. Symbolic links are followed to their target, which is replaced while
// the link stays; anything that is not a regular file is never replaced. In
// a sticky directory that everyone may write, a link is followed only when it
// belongs to the writer or to the directory's owner: anyone could have
// planted it there. That holds for a link to the file and for a link to a
// directory on the way to it alike.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "velkfile/Failure.h"

namespace velkfile::platform {

// What the system hands out for an open file: a descriptor on POSIX systems;
// on Windows a HANDLE, held as an integer so that this header needs none of
// the system's. Both are negative when nothing is open.
#if defined(_WIN32)
using NativeFile = std::intptr_t;
#else
using NativeFile = int;
#endif

struct IoStatus {
  int error = 0;     // system error code; 0 for success
  std::string path;  // the file the failure concerns
  // Set where this layer itself refused (a write-protected file, a lock it
  // could not take), since the system's code alone would say less.
  ErrorCode cause = ErrorCode::kNone;

  bool ok() const { return error == 0; }
  static IoStatus Ok() { return {}; }
  static IoStatus Fail(int error, std::string path) { return {error, std::move(path)}; }
  static IoStatus Refuse(ErrorCode cause, int error, std::string path) {
    return {error, std::move(path), cause};
  }
};

// The largest file the library loads. Packages are text that hosts write:
// header fields, a property list and a backup block, kilobytes to a few
// megabytes. Lengths at the library's boundary are ints (a string's length,
// a line number), so nothing over 2 GiB could be handed back anyway, and a
// load holds the whole file and its index of lines in memory at once; half
// of that range is the bound. A larger file is refused before any of it is
// read, so that no load ever asks for memory in proportion to a file that no
// package could be (a sparse file, say, or a disk image named by mistake).
inline constexpr std::uint64_t kLargestLoadableBytes = std::uint64_t{1} << 30;

// The error with which reading a file refuses one over kLargestLoadableBytes
// (the system's "file too large"), with the cause kOutOfMemory: the file
// would not fit in memory as a package.
extern const int kFileTooLargeError;
// The system's error for memory that cannot be had.
extern const int kOutOfMemoryError;

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// What `path` names, following symbolic links, into `kind`. kMissing is
// reported only when the system says that nothing is there (a dangling link
// and a path whose directory does not exist among it); any other failure to
// look (an I/O error, a refused search permission, a link loop) is returned
// as a failure, since what is there is then unknown and a writer must not
// take it for a missing file.
IoStatus Inspect(const std::string& path, FileKind& kind);

// What tells one state of a file from another without reading it: which
// file it is, its size, and the times of its last modification and of its
// last change (content or attributes), at the full resolution the system
// keeps them, in nanoseconds since 1970. The system sets the change time
// from its own clock at every write, and no program can set it otherwise.
struct FileStamp {
  std::uint64_t device = 0;  // the device, or the volume's serial number
  std::uint64_t file = 0;    // the inode, or the file index on the volume
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the regular file that `path` names now, following symbolic
// links. Fails with ENOENT when it is missing, and when it is a FIFO, device
// or directory, as CInputFile::Open does.
IoStatus StampOf(const std::string& path, FileStamp& stamp);

// The system's clock, in the unit and epoch of the stamps' times.
std::int64_t ClockNow();

// Reads the whole of a regular file into `contents`. Fails with ENOENT when
// it is missing, without blocking when it is a FIFO, device or directory, and
// with kFileTooLargeError when it is (or grows while read to be) larger than
// kLargestLoadableBytes. Memory that cannot be had raises std::bad_alloc.
IoStatus ReadWholeFile(const std::string& path, std::string& contents);

class CInputFile;
// What is left of `file`, opened with CInputFile::Open, read into `contents`
// within the same bound: the second half of ReadWholeFile, for a caller that
// looks at the open file (its stamp, its file system) before reading it.
IoStatus ReadRestOfFile(CInputFile& file, std::string& contents);

// Sequential, positioned reading of a regular file.
class CInputFile {
 public:
  CInputFile() = default;
  ~CInputFile();
  CInputFile(const CInputFile&) = delete;
  CInputFile& operator=(const CInputFile&) = delete;

  // Opens a regular file for reading; refuses FIFOs, devices and
  // directories, and with kFileTooLargeError a file larger than
  // kLargestLoadableBytes.
  IoStatus Open(const std::string& path);
  // Reads up to `size` bytes at the current position; `got` is 0 at the end.
  IoStatus Read(void* buffer, std::size_t size, std::size_t& got);
  IoStatus Seek(std::uint64_t offset);
  // The file's size when it was opened.
  std::uint64_t Size() const { return m_size; }
  // The file's stamp when it was opened.
  IoStatus Stamp(FileStamp& stamp) const;
  // Whether the file lies on a file system of this machine's own disks or
  // memory, whose stamps the system itself keeps. A network share or a
  // user-space file system is not one: its times and sizes come from a
  // server, or from a cache of the server's answers that can lag behind
  // what an open then reads. Linux: the file system's type is on a list of
  // local ones. Windows: the volume is a fixed or RAM disk, and no network
  // protocol serves the file. Elsewhere, and where the system cannot tell,
  // no file system counts as local.
  bool IsOnLocalFileSystem() const;
  bool IsOpen() const { return m_fd >= 0; }
  // The path it was opened by.
  const std::string& Path() const { return m_path; }
  void Close();

 private:
  NativeFile m_fd = -1;
  std::uint64_t m_size = 0;
  FileStamp m_stamp;  // taken at the open where that costs no system call of its own
  std::string m_path;
};

// Unbuffered writing to a file that is written in place: a FIFO or a device.
// Symbolic links are followed as a CReplacement follows them.
class COutputFile {
 public:
  COutputFile() = default;
  ~COutputFile();
  COutputFile(const COutputFile&) = delete;
  COutputFile& operator=(const COutputFile&) = delete;

  IoStatus Open(const std::string& path);
  IoStatus Write(std::string_view bytes);
  IoStatus Close();
  bool IsOpen() const { return m_fd >= 0; }

 private:
  NativeFile m_fd = -1;
  std::string m_path;
};

// The new content of a regular file, put in the file's place by Commit.
// Begin it while holding the file's CUpdateLock: another writer's Acquire
// takes a temporary file that no lock guards for a dead writer's leftover.
class CUpdateLock;

class CReplacement {
 public:
  CReplacement() = default;
  // Abandons the replacement unless it was committed.
  ~CReplacement();
  CReplacement(const CReplacement&) = delete;
  CReplacement& operator=(const CReplacement&) = delete;

  // Starts a replacement of `path`, which must be a regular file that the
  // caller may write, or missing (then Commit creates it). Fails without
  // touching anything when the path names a directory, FIFO or device, a
  // write-protected file, its directory does not exist, or the system cannot
  // tell what it names.
  IoStatus Begin(const std::string& path);
  // As above, for a replacement made under `lock`, held for the same path:
  // on POSIX systems the directory the lock holds open is the one flushed
  // after the rename, rather than the directory being opened once more.
  IoStatus Begin(const std::string& path, const CUpdateLock& lock);
  // Appends bytes to the new content; the bytes reach the system at once, so
  // a full disk or a file-size limit is reported here.
  IoStatus Write(std::string_view bytes);
  // Gives the new content the old file's owner (where allowed) and
  // permission bits (on Windows its attributes and access rights), flushes
  // content and bits together to disk, renames it over the target and
  // flushes the directory; so no crash can leave the new name on bits it
  // was not meant to have. The setuid and setgid bits are kept only when the
  // owner and group could be restored: a file must never become setuid to
  // whoever happened to write it. After a failure the target is as it was,
  // except for the cause kNotDurable: the rename has happened but the
  // directory could not be flushed, so the new content is in place and not
  // yet durable, and writing it again is safe. Windows refuses to
  // rename over a file that is open, so close every CInputFile on the target
  // first; other readers are waited for a moment.
  IoStatus Commit();
  // Drops the new content; the target stays as it was.
  void Abandon();

 private:
  NativeFile m_fd = -1;
  NativeFile m_directory = -1;  // the lock's, when the replacement is made under one
  std::string m_target;
  std::string m_temporary;
  bool m_targetExisted = false;
  unsigned m_mode = 0;
  unsigned m_owner = 0;
  unsigned m_group = 0;
};

// Writes `contents` as the whole new content of `path` through a CReplacement,
// taking no lock: for files that no other writer shares.
IoStatus ReplaceFile(const std::string& path, std::string_view contents);

// Holds an exclusive lock for one load-modify-save of a file, across threads
// and processes that use this library. Every replacement of the file is made
// under it, so once it is held no live writer has a temporary file for the
// file, and Acquire removes any it finds (a writer killed mid-save leaves
// its temporary file behind). The lock belongs to the file's place,
// not to the file (its directory on POSIX systems; on Windows a named mutex
// of the session, named after the file's full path), so it survives the
// rename that replaces the file and never holds the file itself open. It is
// released on destruction, also for a child that a fork gave a copy of it;
// never hold one across calls.
class CUpdateLock {
 public:
  CUpdateLock() = default;
  ~CUpdateLock();
  CUpdateLock(const CUpdateLock&) = delete;
  CUpdateLock& operator=(const CUpdateLock&) = delete;

  // Blocks until the lock is held. Fails, with the cause kLockNotTaken, when
  // it cannot be taken (a directory that cannot be opened for reading, a
  // system without locks); callers must then not write at all.
  IoStatus Acquire(const std::string& path);
  // As above, and `kind` tells what `path` names, links followed, from the
  // same walk over the path as the lock's own. A directory, FIFO or device
  // is refused, with the cause kNotRegularFile, before anything is opened
  // or locked, so that a write to one returns at once.
  IoStatus Acquire(const std::string& path, FileKind& kind);

 private:
  friend class CReplacement;

  NativeFile m_fd = -1;
};

// Writes text to the process's standard error, ignoring failures.
void WriteToStandardError(std::string_view text);

namespace detail {

// Sixteen random hex digits for a temporary file's name, so that no other
// program can guess the name and take it first.
std::string RandomNameSuffix();

// The name a CReplacement of the file named `fileName` gives its temporary
// file beside it: a dot, the file's name, a dot, sixteen random lower-case
// hex digits and ".tmp", such as ".Water.pkg.3f09a1c4d2e8b7a6.tmp".
std::string TemporaryNameFor(std::string_view fileName);
// Whether `name` has that form for `fileName`.
bool IsTemporaryNameFor(std::string_view name, std::string_view fileName);

}  // namespace detail

// Fault injection for tests: every call that this layer makes to the
// system goes through an entry of one table, named after what the call does,
// and any of them can be failed exactly as the system would fail it, so that
// callers' handling of real failures can be checked.
namespace faults {

// The entries, in the order of kCalls below.
enum class Op {
  kOpen,            // opening a file: to read it, to write it in place, or a new temporary one
  kRead,            // reading from an open file
  kWrite,           // writing to an open file
  kSync,            // flushing an open file's content and attributes to disk
  kRename,          // renaming the new content over the file it replaces
  kClose,           // closing an open file, directory or lock
  kLock,            // taking a file's update lock
  kUnlock,          // releasing it
  kSetOwner,        // giving the new content its predecessor's owner (Windows: access rights)
  kSetMode,         // giving it its predecessor's permission bits (Windows: attributes)
  kOpenDirectory,   // opening a directory: to lock it, list it or flush it
  kSyncDirectory,   // flushing a directory's entries to disk
  kReadDirectory,   // listing a directory
  kRemove,          // removing a file
  kStat,            // asking what a path names, or about an open file
  kResolvePath,     // reading a symbolic link, or the full path of a name or an open file
  kAccess,          // asking whether the writer may write a file
  kSeek,            // moving an open file's position
  kClock,           // reading the system's clock
  kStandardError,   // writing to the process's standard error
  kFileSystem,      // asking which file system, or which volume, holds an open file
  kMemoryFigures,   // asking how much memory is left: the system's figures, the process's limits
  kThreadSlot,      // making or freeing the slot that holds a value of each thread's own
  kThreadValue,     // setting the calling thread's value in that slot
  kErrorText,       // asking the system for its words for an error code
  kUserId,          // asking which user the process writes as
  kMessageBox,      // showing a message box (Windows only)
  kTextConversion,  // converting text between the ANSI code page and UTF-16 (Windows only)
  kCaseFolding,     // folding a name's case as the file system compares names (Windows only)
  kPause,           // waiting a moment before a retry (Windows only)
};

struct Entry {
  Op op;
  const char* name;
};

// The table itself; a test may iterate it to reach every call.
inline constexpr Entry kCalls[] = {
    {Op::kOpen, "open"},
    {Op::kRead, "read"},
    {Op::kWrite, "write"},
    {Op::kSync, "sync"},
    {Op::kRename, "rename"},
    {Op::kClose, "close"},
    {Op::kLock, "lock"},
    {Op::kUnlock, "unlock"},
    {Op::kSetOwner, "set owner"},
    {Op::kSetMode, "set mode"},
    {Op::kOpenDirectory, "open directory"},
    {Op::kSyncDirectory, "sync directory"},
    {Op::kReadDirectory, "read directory"},
    {Op::kRemove, "remove"},
    {Op::kStat, "stat"},
    {Op::kResolvePath, "resolve path"},
    {Op::kAccess, "access"},
    {Op::kSeek, "seek"},
    {Op::kClock, "clock"},
    {Op::kStandardError, "standard error"},
    {Op::kFileSystem, "file system"},
    {Op::kMemoryFigures, "memory figures"},
    {Op::kThreadSlot, "thread slot"},
    {Op::kThreadValue, "thread value"},
    {Op::kErrorText, "error text"},
    {Op::kUserId, "user id"},
    {Op::kMessageBox, "message box"},
    {Op::kTextConversion, "text conversion"},
    {Op::kCaseFolding, "case folding"},
    {Op::kPause, "pause"},
};
inline constexpr std::size_t kCallCount = std::size(kCalls);

constexpr bool EntriesInOrder() {
  for (std::size_t i = 0; i < kCallCount; ++i) {
    if (static_cast<std::size_t>(kCalls[i].op) != i) return false;
  }
  return true;
}
static_assert(EntriesInOrder(), "kCalls lists every Op once, in the enum's order");

// The entry's name, such as "sync directory".
const char* NameOf(Op op);

// The `nth` call of `op` from now on (1 for the next) fails with `error`;
// with `persistent`, so does every later one.
void FailNth(Op op, unsigned nth, int error, bool persistent = false);
// Every call of `op` from now on is left out and reported as a success, so
// that a test can show what a missing step would cost.
void Skip(Op op);
// Stops all injected failures and left-out calls.
void Clear();
// What the seam must do with this call of `op`: make it (0), report it as
// failed with the error returned, or leave it out (kSkipped).
int Check(Op op);
inline constexpr int kSkipped = -1;

// A call that has been made and has succeeded, as an observer sees it: the
// file it was made on (for kOpen, the file it opened) and the paths it
// concerns (for kRename, the old name first). Either may be absent.
struct Event {
  Event(Op call, NativeFile onFile = -1, std::string_view onPath = {},
        std::string_view otherPath = {})
      : op(call), file(onFile), path(onPath), other(otherPath) {}

  Op op;
  NativeFile file;
  std::string_view path;
  std::string_view other;
};
using Observer = void (*)(const Event& event, void* context);
// From now on every successful call is shown to `observer` once it has
// returned, on the thread that made it; nullptr stops that. For tests that
// follow what a write has made durable.
void Observe(Observer observer, void* context);
// Shows `event` to the observer, if there is one.
void Record(const Event& event);

// Makes every file count as lying on another machine's file system (a
// network share, say) from now on; false undoes it.
void PretendRemoteFileSystems(bool remote);
bool RemoteFileSystemsPretended();
// Makes the times of every stamp multiples of `granularity` nanoseconds from
// now on, as a file system that keeps no finer times gives them (0 undoes
// it); `Coarsen` applies that to a stamp the system gave.
void CoarsenStampTimes(std::int64_t granularity);
void Coarsen(FileStamp& stamp);

// Moves ClockNow() by `nanoseconds` from now on (0 undoes it), so that a
// test can let time pass without waiting for it.
void ShiftClock(std::int64_t nanoseconds);
// What ClockNow() adds to the system's clock.
std::int64_t ClockShift();

}  // namespace faults

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_FILE_SYSTEM_H_
