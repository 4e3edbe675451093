#include <new>
#include <utility>

#include "platform/system_error.h"
#include "platform/thread_slot.h"
#include "types/failure_record.h"

namespace velkfile {
namespace {

void FreeFailure(void* failure) {
  delete static_cast<Failure*>(failure);
}

// Each thread's record lives on the heap, made on its first call into the
// library. Where memory has run out so far that it cannot be made, the
// thread sees this one instead, which is never written: it says that memory
// ran out, and the thread's records are dropped until memory is back.
const Failure g_unrecorded{ErrorCode::kOutOfMemory, 0, {}, {}};

platform::CThreadSlot g_slot(FreeFailure);

Failure* ThreadFailure() noexcept {
  if (auto* failure = static_cast<Failure*>(g_slot.Get())) return failure;
  auto* failure = new (std::nothrow) Failure();
  if (failure != nullptr && !g_slot.Set(failure)) {
    delete failure;
    failure = nullptr;
  }
  return failure;
}

}  // namespace

const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kNone:
      return "none";
    case ErrorCode::kNotFound:
      return "not-found";
    case ErrorCode::kNotRegularFile:
      return "not-regular-file";
    case ErrorCode::kPermissionDenied:
      return "permission-denied";
    case ErrorCode::kValueRefused:
      return "value-refused";
    case ErrorCode::kNameRefused:
      return "name-refused";
    case ErrorCode::kReadError:
      return "read-error";
    case ErrorCode::kWriteError:
      return "write-error";
    case ErrorCode::kNoSpace:
      return "no-space";
    case ErrorCode::kLockNotTaken:
      return "lock-not-taken";
    case ErrorCode::kOutOfMemory:
      return "out-of-memory";
    case ErrorCode::kLinkRefused:
      return "link-refused";
    case ErrorCode::kAlreadyExists:
      return "already-exists";
    case ErrorCode::kSameFile:
      return "same-file";
    case ErrorCode::kInvalidArgument:
      return "invalid-argument";
    case ErrorCode::kValueAbsent:
      return "value-absent";
    case ErrorCode::kValueEmpty:
      return "value-empty";
    case ErrorCode::kCountBeyondFile:
      return "count-beyond-file";
    case ErrorCode::kNotDurable:
      return "not-durable";
  }
  return "unknown";
}

const Failure& LastFailure() {
  const Failure* failure = ThreadFailure();
  return failure != nullptr ? *failure : g_unrecorded;
}

namespace detail {

void ClearLastFailure() {
  Failure* failure = ThreadFailure();
  if (failure == nullptr) return;
  failure->code = ErrorCode::kNone;
  failure->systemError = 0;
  failure->path.clear();
  failure->message.clear();
}

void RecordFailure(Failure failure) {
  if (Failure* own = ThreadFailure()) *own = std::move(failure);
}

namespace {

// The system's words, except where they would send the reader the wrong
// way: a refused link is no missing permission that chmod could mend.
std::string ReasonFor(const platform::IoStatus& status) {
  if (status.cause == ErrorCode::kLinkRefused) {
    return "a symbolic link that another user made in a shared sticky directory, which is not "
           "followed";
  }
  if (status.cause == ErrorCode::kNotDurable) {
    return "the new content is in place, but its directory could not be flushed to disk (" +
           platform::SystemErrorText(status.error) + "), so it may not survive a power cut; " +
           "writing it again is safe";
  }
  return platform::SystemErrorText(status.error);
}

}  // namespace

Failure SystemFailure(const platform::IoStatus& status, ErrorCode otherwise,
                      std::string_view what) {
  Failure failure;
  failure.code = status.cause != ErrorCode::kNone
                     ? status.cause
                     : platform::CodeForSystemError(status.error, otherwise);
  failure.systemError = status.error;
  failure.path = status.path;
  failure.message = std::string(what) + " " + status.path + ": " + ReasonFor(status);
  return failure;
}

Failure LibraryFailure(ErrorCode code, std::string path, std::string_view what) {
  Failure failure;
  failure.code = code;
  failure.message = path.empty() ? std::string(what) : path + ": " + std::string(what);
  failure.path = std::move(path);
  return failure;
}

}  // namespace detail
}  // namespace velkfile
