#include <windows.h>
// The system's header maps this name to its own file-replace call.
#undef ReplaceFile

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/file_system.h"

// Paths are 8-bit text in the system's ANSI code page, so every call is the
// system's A variant; nothing here converts text.

namespace velkfile::platform {
namespace {

using faults::Op;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Makes one system call under its entry of the seam's table. An injected
// failure takes the call's place: the thread's last error is set as the
// system would set it and `failed`, the call's own failure value, returned.
// A left-out call reports success where its result says no more than that
// (a BOOL); any other call is made. A call that succeeded is shown to the
// observer, with the handle that an open returned.
template <typename Result, typename Call>
Result System(faults::Event event, Result failed, Call call) {
  const Op op = event.op;
  const int injected = faults::Check(op);
  if (injected == faults::kSkipped && std::is_same_v<Result, BOOL>) return Result(TRUE);
  if (injected > 0) {
    SetLastError(static_cast<DWORD>(injected));
    return failed;
  }
  const Result result = call();
  if (result == failed) return result;
  if constexpr (std::is_same_v<Result, HANDLE>) {
    if (op == Op::kOpen) event.file = reinterpret_cast<NativeFile>(result);
  }
  faults::Record(event);
  return result;
}

template <typename Result, typename Call>
Result System(Op op, Result failed, Call call) {
  return System(faults::Event{op}, failed, call);
}

BOOL CloseFile(HANDLE handle) {
  return System({Op::kClose, reinterpret_cast<NativeFile>(handle)}, FALSE,
                [&] { return CloseHandle(handle); });
}

DWORD AttributesOf(const std::string& path) {
  return System(Op::kStat, INVALID_FILE_ATTRIBUTES,
                [&] { return GetFileAttributesA(path.c_str()); });
}

BOOL RemoveFile(const std::string& path) {
  return System({Op::kRemove, -1, path}, FALSE, [&] { return DeleteFileA(path.c_str()); });
}

// Callers tell a missing file from other failures by ENOENT, whatever the
// system; Windows reports a missing file with the same number.
static_assert(ERROR_FILE_NOT_FOUND == ENOENT);

// The system has no code for "not a regular file"; this is what it reports
// when an operation does not apply to the kind of file it was given.
constexpr DWORD kNotRegularFile = ERROR_INVALID_FUNCTION;

// Virus scanners and indexers open files for a moment without delete sharing,
// and so does any reader that is not this library; a replacing rename fails
// while they do. A short, bounded wait lets them finish.
constexpr int kRenameAttempts = 10;
constexpr DWORD kRenameBackoffMilliseconds = 20;

// One WriteFile or ReadFile call moves at most this many bytes.
constexpr std::size_t kMaxTransfer = 1u << 30;

HANDLE ToHandle(NativeFile file) {
  return reinterpret_cast<HANDLE>(file);
}

NativeFile FromHandle(HANDLE handle) {
  return reinterpret_cast<NativeFile>(handle);
}

int ErrorCode(DWORD error) {
  return static_cast<int>(error);
}

IoStatus LastError(const std::string& path) {
  return IoStatus::Fail(ErrorCode(GetLastError()), path);
}

// The system's ways of saying that nothing is there: no such file, or no
// such directory on the way to it. Any other failure leaves it unknown.
bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

IoStatus NotLocked(const std::string& path) {
  return IoStatus::Refuse(velkfile::ErrorCode::kLockNotTaken, ErrorCode(GetLastError()), path);
}

bool IsSeparator(char ch) {
  return ch == '\\' || ch == '/';
}

// The part of `path` before its file name, separator included: "C:\dir\",
// "C:" for a drive-relative name, "" for a bare file name.
std::string DirectoryPrefixOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1]) || (i == 2 && path[1] == ':')) return path.substr(0, i);
  }
  return {};
}

// Folds the case of `text` with the system's `fold`. Where the system cannot
// fold it, ASCII letters are folded by `foldAscii`, so that names that differ
// only in their case there still compare equal.
template <typename FoldAscii>
void FoldCase(std::string& text, DWORD(WINAPI* fold)(LPSTR, DWORD), FoldAscii foldAscii) {
  const auto length = static_cast<DWORD>(text.size());
  if (length == 0 ||
      (faults::Check(Op::kCaseFolding) == 0 && fold(text.data(), length) == length)) {
    return;
  }
  for (char& ch : text) ch = static_cast<char>(foldAscii(ch));
}

std::string FileNameOf(const std::string& path) {
  return path.substr(DirectoryPrefixOf(path).size());
}

// A named pipe: \\server\pipe\name, the local server being ".". Merely
// opening one connects to it and takes up an instance that its server made
// for a real client, so such names are told apart by their form alone.
bool IsPipeName(const std::string& path) {
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
  const std::size_t serverEnd = path.find_first_of("\\/", 2);
  if (serverEnd == std::string::npos || path.size() < serverEnd + 6) return false;
  std::string share = path.substr(serverEnd + 1, 5);
  FoldCase(share, CharLowerBuffA,
           [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 'a' - 'A' : ch; });
  return share.compare(0, 4, "pipe") == 0 && IsSeparator(share[4]);
}

// Opens `path` for nothing but queries, following links; directories too.
HANDLE OpenForQuery(const std::string& path) {
  return System(Op::kStat, INVALID_HANDLE_VALUE, [&] {
    return CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  });
}

DWORD FinalPathOf(HANDLE handle, std::string& resolved) {
  return System(Op::kResolvePath, DWORD{0}, [&] {
    return GetFinalPathNameByHandleA(handle, resolved.data(), static_cast<DWORD>(resolved.size()),
                                     0);
  });
}

// "\\?\C:\dir" and "\\?\UNC\server\share" as the plain names callers use.
std::string WithoutVerbatimPrefix(std::string path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return path.replace(0, 7, "\\");
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// A symbolic link is replaced through its target, which keeps the link, as a
// write through the link would. A dangling link has no target to follow and
// is replaced itself.
IoStatus ResolveTarget(const std::string& path, std::string& target) {
  target = path;
  if (IsPipeName(path)) return IoStatus::Ok();
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return IoStatus::Ok();
  }
  const HANDLE handle = OpenForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return IoStatus::Ok();
  std::string resolved(MAX_PATH, '\0');
  DWORD length = FinalPathOf(handle, resolved);
  if (length >= resolved.size()) {
    resolved.resize(length);
    length = FinalPathOf(handle, resolved);
  }
  const IoStatus status = length == 0 ? LastError(path) : IoStatus::Ok();
  CloseFile(handle);
  if (!status.ok()) return status;
  resolved.resize(length);
  target = WithoutVerbatimPrefix(resolved);
  return IoStatus::Ok();
}

// Character devices (NUL, CON, COM1) and pipes are not disk files.
bool IsDiskFile(HANDLE handle) {
  return System(Op::kStat, DWORD{FILE_TYPE_UNKNOWN}, [&] { return GetFileType(handle); }) ==
         FILE_TYPE_DISK;
}

// Opens for reading with full sharing, delete included, so that a writer's
// rename can go through while the file is read (where the system renames
// with POSIX semantics; elsewhere the writer waits a moment for the reader),
// and refuses anything that is not a regular file.
HANDLE OpenRegularForReading(const std::string& path, IoStatus& status, std::uint64_t& size) {
  if (path.empty()) {
    status = IoStatus::Fail(ErrorCode(ERROR_FILE_NOT_FOUND), path);
    return INVALID_HANDLE_VALUE;
  }
  if (IsPipeName(path)) {
    status = IoStatus::Fail(ErrorCode(kNotRegularFile), path);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = System({Op::kOpen, -1, path}, INVALID_HANDLE_VALUE, [&] {
    return CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  });
  if (handle == INVALID_HANDLE_VALUE) {
    status = LastError(path);
    return handle;
  }
  LARGE_INTEGER length{};
  if (!IsDiskFile(handle) ||
      !System(Op::kStat, FALSE, [&] { return GetFileSizeEx(handle, &length); })) {
    status = IoStatus::Fail(ErrorCode(kNotRegularFile), path);
    CloseFile(handle);
    return INVALID_HANDLE_VALUE;
  }
  if (static_cast<std::uint64_t>(length.QuadPart) > kLargestLoadableBytes) {
    status = IoStatus::Refuse(velkfile::ErrorCode::kOutOfMemory, kFileTooLargeError, path);
    CloseFile(handle);
    return INVALID_HANDLE_VALUE;
  }
  size = static_cast<std::uint64_t>(length.QuadPart);
  status = IoStatus::Ok();
  return handle;
}

IoStatus ReadSome(HANDLE handle, const std::string& path, void* buffer, std::size_t size,
                  std::size_t& got) {
  got = 0;
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
  if (!System({Op::kRead, reinterpret_cast<NativeFile>(handle), path}, FALSE,
              [&] { return ReadFile(handle, buffer, wanted, &count, nullptr); })) {
    return LastError(path);
  }
  got = count;
  return IoStatus::Ok();
}

IoStatus WriteAll(HANDLE handle, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD wanted =
        static_cast<DWORD>(bytes.size() < kMaxTransfer ? bytes.size() : kMaxTransfer);
    DWORD count = 0;
    if (!System({Op::kWrite, reinterpret_cast<NativeFile>(handle), path}, FALSE,
                [&] { return WriteFile(handle, bytes.data(), wanted, &count, nullptr); })) {
      return LastError(path);
    }
    if (count == 0) return IoStatus::Fail(ErrorCode(ERROR_WRITE_FAULT), path);
    bytes.remove_prefix(count);
  }
  return IoStatus::Ok();
}

IoStatus SyncFile(HANDLE handle, const std::string& path) {
  if (!System({Op::kSync, reinterpret_cast<NativeFile>(handle), path}, FALSE,
              [&] { return FlushFileBuffers(handle); })) {
    return LastError(path);
  }
  return IoStatus::Ok();
}

// The replaced file's attributes and access rights carry over to its
// successor, as its permission bits do elsewhere. Read-only is left out: a
// read-only file cannot be replaced anyway, and a read-only temporary file
// could not be deleted after the failed rename. Failures are ignored, since
// only an owner may set access rights and the content matters more.
void CopyAttributes(const std::string& from, HANDLE to, const std::string& toPath) {
  const DWORD attributes = AttributesOf(from);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    constexpr DWORD kCarried = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                               FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes =
        (attributes & kCarried) != 0 ? attributes & kCarried : FILE_ATTRIBUTE_NORMAL;
    System({Op::kSetMode, reinterpret_cast<NativeFile>(to), toPath}, FALSE,
           [&] { return SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic); });
  }
  DWORD needed = 0;
  const auto getSecurity = [&](std::string* descriptor) {
    return System(Op::kStat, FALSE, [&] {
      return GetFileSecurityA(from.c_str(), DACL_SECURITY_INFORMATION,
                              descriptor != nullptr ? descriptor->data() : nullptr, needed,
                              &needed);
    });
  };
  getSecurity(nullptr);
  if (needed == 0) return;
  std::string descriptor(needed, '\0');
  if (getSecurity(&descriptor)) {
    System({Op::kSetOwner, reinterpret_cast<NativeFile>(to), toPath}, FALSE, [&] {
      return SetFileSecurityA(toPath.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
    });
  }
}

// `path` made absolute, as the system would resolve it now; empty when it
// cannot be.
std::string FullPathOf(const std::string& path) {
  const DWORD needed = System(Op::kResolvePath, DWORD{0},
                              [&] { return GetFullPathNameA(path.c_str(), 0, nullptr, nullptr); });
  if (needed == 0) return {};
  std::string full(needed, '\0');
  const DWORD length = System(Op::kResolvePath, DWORD{0}, [&] {
    return GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
  });
  if (length == 0 || length >= needed) return {};
  full.resize(length);
  return full;
}

// Flushes a file that has just been renamed, with the volume's record of
// its new name; a failure leaves the new content in place, not yet durable.
IoStatus FlushRenamed(HANDLE handle, const std::string& target) {
  if (System({Op::kSyncDirectory, reinterpret_cast<NativeFile>(handle), target}, FALSE,
             [&] { return FlushFileBuffers(handle); })) {
    return IoStatus::Ok();
  }
  return IoStatus::Refuse(velkfile::ErrorCode::kNotDurable, ErrorCode(GetLastError()), target);
}

bool IsTransientSharingError(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Renames the open file `handle` to `target`, replacing it, with the POSIX
// semantics that newer systems offer on NTFS: the old file's name goes at
// once even while readers (who open with delete sharing) still hold it. The
// system's name for the request is not in every SDK, hence the number.
bool RenameOverWhileReadersHoldIt(HANDLE handle, const std::string& target) {
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExists = 0x1;
  constexpr DWORD kPosixSemantics = 0x2;
  const std::string full = FullPathOf(target);
  // A name that cannot be converted is renamed the other way.
  if (full.empty() || faults::Check(Op::kTextConversion) != 0) return false;
  const int wideLength =
      MultiByteToWideChar(CP_ACP, 0, full.data(), static_cast<int>(full.size()), nullptr, 0);
  if (wideLength <= 0) return false;
  const std::size_t nameBytes = static_cast<std::size_t>(wideLength) * sizeof(WCHAR);
  std::string buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(WCHAR), '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = kReplaceIfExists | kPosixSemantics;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  MultiByteToWideChar(CP_ACP, 0, full.data(), static_cast<int>(full.size()), info->FileName,
                      wideLength);
  return SetFileInformationByHandle(handle, kFileRenameInfoEx, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// Renames `from` over `to` as one step of the file system, so that a reader
// sees the old or the new file and a crash leaves one of them; write-through
// makes it durable before the call returns, standing in for the directory
// sync of other systems. The rename fails while anyone holds `to` open, so
// it is retried for a moment.
DWORD RenameOver(const std::string& from, const std::string& to) {
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ERROR_SUCCESS;
    }
    error = GetLastError();
    if (!IsTransientSharingError(error)) break;
    // A pause that fails only makes the next attempt come sooner.
    if (faults::Check(Op::kPause) == 0) {
      Sleep(kRenameBackoffMilliseconds * static_cast<DWORD>(attempt));
    }
  }
  return error;
}

// Removes the temporary files of replacements of `target` beside it. Only
// plain files go; a failure leaves the file for the next writer, as it is no
// failure of the write.
void RemoveLeftovers(const std::string& target) {
  const std::string directory = DirectoryPrefixOf(target);
  const std::string fileName = FileNameOf(target);
  WIN32_FIND_DATAA found{};
  const std::string pattern = directory + "." + fileName + ".*.tmp";
  const HANDLE search = System(Op::kReadDirectory, INVALID_HANDLE_VALUE,
                               [&] { return FindFirstFileA(pattern.c_str(), &found); });
  if (search == INVALID_HANDLE_VALUE) return;
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  do {
    if ((found.dwFileAttributes & kNotPlain) == 0 &&
        detail::IsTemporaryNameFor(found.cFileName, fileName)) {
      RemoveFile(directory + found.cFileName);
    }
  } while (System(Op::kReadDirectory, FALSE, [&] { return FindNextFileA(search, &found); }));
  System(Op::kClose, FALSE, [&] { return FindClose(search); });
}

// The lock's name: the file's full path, case-folded as the file system
// compares names, hashed (64-bit FNV-1a) to fit the length and character
// rules of object names. A collision only makes two files share a lock.
std::string LockNameFor(const std::string& path) {
  std::string full = FullPathOf(path);
  if (full.empty()) full = path;
  FoldCase(full, CharUpperBuffA,
           [](char ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; });
  std::uint64_t hash = 14695981039346656037ull;
  for (const char ch : full) {
    hash ^= static_cast<unsigned char>(IsSeparator(ch) ? '\\' : ch);
    hash *= 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "velkfile-update-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(hash >> shift) & 0xFu];
  return name;
}

}  // namespace

const int kFileTooLargeError = ErrorCode(ERROR_FILE_TOO_LARGE);
const int kOutOfMemoryError = ErrorCode(ERROR_NOT_ENOUGH_MEMORY);

IoStatus Inspect(const std::string& path, FileKind& kind) {
  kind = FileKind::kMissing;
  if (path.empty()) return IoStatus::Ok();
  if (IsPipeName(path)) {
    kind = FileKind::kOther;
    return IoStatus::Ok();
  }
  const HANDLE handle = OpenForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD openError = GetLastError();
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      return IsMissing(error) ? IoStatus::Ok() : IoStatus::Fail(ErrorCode(error), path);
    }
    // A link that leads nowhere names nothing; one whose target cannot be
    // opened names something unknown.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return IsMissing(openError) ? IoStatus::Ok() : IoStatus::Fail(ErrorCode(openError), path);
    }
    // Present but not openable, for instance while another program holds it
    // without sharing: still a file, which a write may try and fail on.
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kRegular;
    return IoStatus::Ok();
  }
  kind = FileKind::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (IsDiskFile(handle) &&
      System(Op::kStat, FALSE, [&] { return GetFileInformationByHandle(handle, &info); })) {
    kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
                                                                   : FileKind::kRegular;
  }
  CloseFile(handle);
  return IoStatus::Ok();
}

IoStatus CInputFile::Open(const std::string& path) {
  Close();
  IoStatus status;
  m_fd = FromHandle(OpenRegularForReading(path, status, m_size));
  m_path = path;
  return status;
}

IoStatus CInputFile::Read(void* buffer, std::size_t size, std::size_t& got) {
  return ReadSome(ToHandle(m_fd), m_path, buffer, size, got);
}

IoStatus CInputFile::Seek(std::uint64_t offset) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!System(Op::kSeek, FALSE,
              [&] { return SetFilePointerEx(ToHandle(m_fd), position, nullptr, FILE_BEGIN); })) {
    return LastError(m_path);
  }
  return IoStatus::Ok();
}

void CInputFile::Close() {
  if (m_fd >= 0) CloseFile(ToHandle(m_fd));
  m_fd = -1;
}

IoStatus COutputFile::Open(const std::string& path) {
  Close();
  m_path = path;
  const HANDLE handle = System({Op::kOpen, -1, path}, INVALID_HANDLE_VALUE, [&] {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  });
  if (handle == INVALID_HANDLE_VALUE) return LastError(path);
  m_fd = FromHandle(handle);
  return IoStatus::Ok();
}

IoStatus COutputFile::Write(std::string_view bytes) {
  return WriteAll(ToHandle(m_fd), m_path, bytes);
}

IoStatus COutputFile::Close() {
  if (m_fd < 0) return IoStatus::Ok();
  const BOOL closed = CloseFile(ToHandle(m_fd));
  m_fd = -1;
  return closed ? IoStatus::Ok() : LastError(m_path);
}

// No directory is flushed here, so the lock has nothing to lend.
IoStatus CReplacement::Begin(const std::string& path, const CUpdateLock&) {
  return Begin(path);
}

IoStatus CReplacement::Begin(const std::string& path) {
  Abandon();
  if (path.empty()) return IoStatus::Fail(ErrorCode(ERROR_FILE_NOT_FOUND), path);
  if (IoStatus status = ResolveTarget(path, m_target); !status.ok()) return status;
  FileKind kind = FileKind::kMissing;
  if (IoStatus status = Inspect(m_target, kind); !status.ok()) return status;
  m_targetExisted = kind != FileKind::kMissing;
  if (kind == FileKind::kDirectory) return IoStatus::Fail(ErrorCode(ERROR_ACCESS_DENIED), m_target);
  if (kind == FileKind::kOther) return IoStatus::Fail(ErrorCode(kNotRegularFile), m_target);
  // The system refuses to replace a read-only file, as it refuses to write
  // one; saying so now spares the new content and the rename's retries.
  const DWORD attributes = AttributesOf(m_target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return IoStatus::Fail(ErrorCode(ERROR_ACCESS_DENIED), m_target);
  }
  const std::string directory = DirectoryPrefixOf(m_target);
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 8 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    m_temporary = directory + detail::TemporaryNameFor(FileNameOf(m_target));
    // No sharing: nobody else can open the new content before it is complete.
    // Delete access lets Commit rename the file through this handle.
    handle = System({Op::kOpen, -1, m_temporary}, INVALID_HANDLE_VALUE, [&] {
      return CreateFileA(m_temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS) break;
  }
  if (handle == INVALID_HANDLE_VALUE) return IoStatus::Fail(ErrorCode(error), m_target);
  m_fd = FromHandle(handle);
  return IoStatus::Ok();
}

IoStatus CReplacement::Write(std::string_view bytes) {
  return WriteAll(ToHandle(m_fd), m_target, bytes);
}

IoStatus CReplacement::Commit() {
  if (m_fd < 0) return IoStatus::Fail(ErrorCode(ERROR_INVALID_HANDLE), m_target);
  const HANDLE handle = ToHandle(m_fd);
  // Attributes and access rights first: the flush then puts them on disk
  // with the content, and no crash can leave the new name without them.
  if (m_targetExisted) CopyAttributes(m_target, handle, m_temporary);
  if (IoStatus status = SyncFile(handle, m_target); !status.ok()) {
    Abandon();
    return status;
  }
  // The rename takes one or two of the system's calls (the second where the
  // first way is refused), under the table's one entry for it, so that an
  // injected failure fails the rename as a whole.
  if (const int injected = faults::Check(Op::kRename); injected > 0) {
    Abandon();
    return IoStatus::Fail(injected, m_target);
  }
  const bool renamed = RenameOverWhileReadersHoldIt(handle, m_target);
  // Puts the new name on disk too, as far as a flush of the renamed file
  // does. The rename has happened by then: a failure leaves the new content
  // in place, not yet durable.
  IoStatus flushed;
  if (renamed) flushed = FlushRenamed(handle, m_target);
  const BOOL closed = CloseFile(handle);
  m_fd = -1;
  if (renamed) return flushed;
  if (!closed) {
    const IoStatus status = LastError(m_target);
    RemoveFile(m_temporary);
    return status;
  }
  if (const DWORD error = RenameOver(m_temporary, m_target); error != ERROR_SUCCESS) {
    RemoveFile(m_temporary);
    return IoStatus::Fail(ErrorCode(error), m_target);
  }
  // Write-through covers the rename's own request, not the file system's
  // record of it; the file is opened again under its new name and flushed,
  // as the other way flushes it. That open stands in for the directory's
  // open elsewhere, and is that entry of the table.
  const HANDLE renamedFile = System({Op::kOpenDirectory, -1, m_target}, INVALID_HANDLE_VALUE, [&] {
    return CreateFileA(m_target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  });
  if (renamedFile == INVALID_HANDLE_VALUE) {
    return IoStatus::Refuse(velkfile::ErrorCode::kNotDurable, ErrorCode(GetLastError()), m_target);
  }
  flushed = FlushRenamed(renamedFile, m_target);
  CloseFile(renamedFile);
  return flushed;
}

void CReplacement::Abandon() {
  if (m_fd < 0) return;
  CloseFile(ToHandle(m_fd));
  m_fd = -1;
  RemoveFile(m_temporary);
}

// The lock is a named mutex of the user's session rather than a lock on a
// file: a lock file would have to live beside the package and be left
// behind, a directory cannot be locked, and a lock on the package file itself
// would go with the old file at the rename and, held open, would make the
// rename fail. A mutex holds no file open, so nothing blocks the rename, and
// its name ties it to the path, not to the file that the path names now.
// A process that dies holding it abandons it, and the next waiter gets it;
// the file is then whole, since every save replaces it atomically.
CUpdateLock::~CUpdateLock() {
  if (m_fd < 0) return;
  System(Op::kUnlock, FALSE, [&] { return ReleaseMutex(ToHandle(m_fd)); });
  CloseFile(ToHandle(m_fd));
}

IoStatus CUpdateLock::Acquire(const std::string& path, FileKind& kind) {
  if (IoStatus status = Inspect(path, kind); !status.ok()) return status;
  if (kind == FileKind::kDirectory || kind == FileKind::kOther) {
    return IoStatus::Refuse(velkfile::ErrorCode::kNotRegularFile, ErrorCode(kNotRegularFile), path);
  }
  return Acquire(path);
}

IoStatus CUpdateLock::Acquire(const std::string& path) {
  std::string target;
  if (IoStatus status = ResolveTarget(path, target); !status.ok()) return status;
  const std::string name = LockNameFor(target);
  const HANDLE mutex = System(Op::kLock, HANDLE{nullptr},
                              [&] { return CreateMutexA(nullptr, FALSE, name.c_str()); });
  if (mutex == nullptr) return NotLocked(target);
  const DWORD waited =
      System(Op::kLock, WAIT_FAILED, [&] { return WaitForSingleObject(mutex, INFINITE); });
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const IoStatus status = NotLocked(target);
    CloseFile(mutex);
    return status;
  }
  m_fd = FromHandle(mutex);
  RemoveLeftovers(target);
  return IoStatus::Ok();
}

void WriteToStandardError(std::string_view text) {
  const HANDLE error = System(Op::kStandardError, INVALID_HANDLE_VALUE,
                              [] { return GetStdHandle(STD_ERROR_HANDLE); });
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  while (!text.empty()) {
    const DWORD wanted =
        static_cast<DWORD>(text.size() < kMaxTransfer ? text.size() : kMaxTransfer);
    DWORD count = 0;
    if (!System(Op::kStandardError, FALSE,
                [&] { return WriteFile(error, text.data(), wanted, &count, nullptr); }) ||
        count == 0) {
      return;
    }
    text.remove_prefix(count);
  }
}

namespace {

// Windows counts file times in 100-nanosecond ticks since 1601.
std::int64_t FromWindowsTime(LONGLONG ticks) {
  constexpr LONGLONG kTicksBefore1970 = 116444736000000000LL;
  return static_cast<std::int64_t>(ticks - kTicksBefore1970) * 100;
}

IoStatus StampOfHandle(HANDLE handle, const std::string& path, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!IsDiskFile(handle) ||
      !System(Op::kStat, FALSE, [&] { return GetFileInformationByHandle(handle, &info); }) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return IoStatus::Fail(ErrorCode(kNotRegularFile), path);
  }
  FILE_BASIC_INFO times{};
  if (!System(Op::kStat, FALSE, [&] {
        return GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times);
      })) {
    return LastError(path);
  }
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp.modified = FromWindowsTime(times.LastWriteTime.QuadPart);
  stamp.changed = FromWindowsTime(times.ChangeTime.QuadPart);
  faults::Coarsen(stamp);
  return IoStatus::Ok();
}

}  // namespace

IoStatus StampOf(const std::string& path, FileStamp& stamp) {
  if (path.empty()) return IoStatus::Fail(ErrorCode(ERROR_FILE_NOT_FOUND), path);
  if (IsPipeName(path)) return IoStatus::Fail(ErrorCode(kNotRegularFile), path);
  const HANDLE handle = OpenForQuery(path);
  if (handle == INVALID_HANDLE_VALUE) return LastError(path);
  const IoStatus status = StampOfHandle(handle, path, stamp);
  CloseFile(handle);
  return status;
}

IoStatus CInputFile::Stamp(FileStamp& stamp) const {
  return StampOfHandle(ToHandle(m_fd), m_path, stamp);
}

// A file that a network protocol serves answers the protocol query; a local
// one does not. A mapped network drive is no fixed volume either.
bool CInputFile::IsOnLocalFileSystem() const {
  char volume[MAX_PATH + 1] = {};
  const std::string full = FullPathOf(m_path);
  if (!System({Op::kFileSystem, m_fd, m_path}, FALSE,
              [&] { return GetVolumePathNameA(full.c_str(), volume, sizeof volume); })) {
    return false;
  }
  const UINT type = System({Op::kFileSystem, m_fd, m_path}, UINT{DRIVE_UNKNOWN},
                           [&] { return GetDriveTypeA(volume); });
  if (type != DRIVE_FIXED && type != DRIVE_RAMDISK) return false;
  FILE_REMOTE_PROTOCOL_INFO protocol{};
  const BOOL remote = System({Op::kFileSystem, m_fd, m_path}, FALSE, [&] {
    return GetFileInformationByHandleEx(ToHandle(m_fd), FileRemoteProtocolInfo, &protocol,
                                        sizeof protocol);
  });
  return !remote && !faults::RemoteFileSystemsPretended();
}

std::int64_t ClockNow() {
  FILETIME now{};
  System(Op::kClock, FALSE, [&] {
    GetSystemTimeAsFileTime(&now);
    return TRUE;
  });
  ULARGE_INTEGER ticks{};
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  return FromWindowsTime(static_cast<LONGLONG>(ticks.QuadPart)) + faults::ClockShift();
}

}  // namespace velkfile::platform
