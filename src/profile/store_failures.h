#ifndef VELKFILE_PROFILE_STORE_FAILURES_H_
#define VELKFILE_PROFILE_STORE_FAILURES_H_

// What the profile store records as the calling thread's last failure where
// it decides that a read finds nothing or a write fails, so that callers
// learn the cause without the store's results changing.

#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace velkfile::profile {

// A file that could not be read: missing, not a regular file, refused, or
// larger than any package could be.
void RecordReadFailure(const platform::IoStatus& status);
// Memory ran out while the store worked on `path`. Records nothing, and
// raises nothing, when even the record cannot be had.
void RecordOutOfMemory(std::string_view path) noexcept;
// A new content that could not be put in place.
void RecordSaveFailure(const platform::IoStatus& status);
// The update lock that a write could not take.
void RecordLockFailure(const platform::IoStatus& status);
// A path naming a directory, FIFO or device, which a write never replaces.
void RecordNotReplaceable(const std::string& path);
// Why `key` = `value` in `section` cannot be stored as one entry; records
// nothing when it can.
void RecordRefusedEntry(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

// A name or value that a UTF-16 file cannot hold, since it is not text in
// the narrow encoding.
void RecordUnencodableEntry(std::string_view key, const std::string& path);

// A block edit of a UTF-16 file, whose text would not take 8-bit lines.
void RecordBlockRefusedInUtf16(const std::string& path);

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_STORE_FAILURES_H_
