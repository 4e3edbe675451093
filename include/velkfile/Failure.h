#ifndef VELKFILE_FAILURE_H_
#define VELKFILE_FAILURE_H_

// Why an operation failed, or why a read found nothing.
//
// Every operation of the library (the 22 operations of CVELKFile, the
// whole-package read, the checker and the edit transaction) sets or clears
// the calling thread's last failure before it returns, as Windows programs
// are used to from GetLastError. The results of the operations do not
// depend on it: it only says why.

#include <string>

#include "velkfile/cxx_standard.h"
#include "velkfile/export.h"

namespace velkfile {

// Stable codes: their numbers and names never change meaning, so that
// scripts, the tool's JSON and the C interface can rely on them.
enum class ErrorCode : int {
  kNone = 0,              // the last operation succeeded
  kNotFound = 1,          // the file, or the directory it lives in, is missing
  kNotRegularFile = 2,    // a directory, FIFO, device or socket where a file belongs
  kPermissionDenied = 3,  // the system, or the file's write protection, refused access
  kValueRefused = 4,      // a value that would not read back as written
  kNameRefused = 5,       // a section or key name that can never be found
  kReadError = 6,         // the file could not be read
  kWriteError = 7,        // the new content could not be written, synced or renamed
  kNoSpace = 8,           // the disk, a quota or a file-size limit is full
  kLockNotTaken = 9,      // the file's update lock could not be taken
  kOutOfMemory = 10,      // memory ran out, or a file is larger than any package could be
  kLinkRefused = 11,      // a symbolic link that another user planted in a shared directory
  kAlreadyExists = 12,    // the edit was to create the file, and it exists
  kSameFile = 13,         // source and destination are the same file
  kInvalidArgument = 14,  // an index outside an array, an argument out of range, or a path
                          // holding a zero byte
  kValueAbsent = 15,      // the file holds no such value, or one of "Invalid": a read found nothing
  kValueEmpty = 16,       // the value is stored empty, which reads return 0 for
  kCountBeyondFile = 17,  // a stored count of more names than the file has lines
  // The write's new content is in place, but its directory could not be
  // flushed to disk after the rename, so a power cut may still bring the old
  // file back. The one failure after which the file is not as it was;
  // writing the same again is safe, and makes it durable once it succeeds.
  kNotDurable = 18,
};

// The code's stable lower-case name, such as "not-found"; "unknown" for a
// number that is no code.
VELKFILE_API const char* ErrorCodeName(ErrorCode code);

// One failure, as recorded where it was decided.
struct Failure {
  ErrorCode code = ErrorCode::kNone;
  int systemError = 0;  // errno on POSIX systems, GetLastError() on Windows; 0 for none
  std::string path;     // the file the failure concerns; empty for none
  std::string message;  // one line: what failed, on which path, in the system's words

  explicit operator bool() const { return code != ErrorCode::kNone; }
};

// The calling thread's last failure; code kNone after a call that succeeded.
// The reference stays valid until the thread's next call into the library.
VELKFILE_API const Failure& LastFailure();

}  // namespace velkfile

#endif  // VELKFILE_FAILURE_H_
