/*
 * Turns refusals and failures met while storing a profile into failure records, so that callers
 * can learn the cause. A function that is given an IoStatus builds its record from that status,
 * while a refusal the store decides itself is built from a path and a message. The records differ
 * in their error code and wording and go to RecordFailure, except for running out of memory, which
 * needs a path that cannot raise. LineBreakIn and Quoted serve the messages about refused names
 * and values.
 */
#include "profile/store_failures.h"

#include "profile/profile_store.h"
#include "types/failure_record.h"

namespace velkfile::profile {
namespace {

using detail::LibraryFailure;
using detail::RecordFailure;
using detail::SystemFailure;

// The first character that keeps `text` from being one line of a file.
const char* LineBreakIn(std::string_view text) {
  for (const char c : text) {
    if (c == '\n') return "a line feed";
    if (c == '\r') return "a carriage return";
    if (c == '\0') return "a zero byte";
  }
  // Null means that no break was found; callers test the pointer before adding it to a message.
  return nullptr;
}

// The text is cut at its first CR, LF or zero byte, so the message stays on one line: "ab\ncd" is
// shown as "ab". The set is given its length of 3 because it contains a zero byte, which would
// otherwise end it early.
std::string Quoted(std::string_view text) {
  return "\"" + std::string(text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3)))) +
         "\"";
}

}  // namespace

void RecordReadFailure(const platform::IoStatus& status) {
  RecordFailure(SystemFailure(status, ErrorCode::kReadError, "cannot read"));
}

void RecordOutOfMemory(std::string_view path) noexcept {
  // The strings are built inside the callback because building them can itself run out of memory;
  // an exception leaving this noexcept function would end the program.
  detail::RecordIfMemoryAllows(
      [&] { return LibraryFailure(ErrorCode::kOutOfMemory, std::string(path), "out of memory"); });
}

void RecordSaveFailure(const platform::IoStatus& status) {
  RecordFailure(SystemFailure(status, ErrorCode::kWriteError, "cannot write"));
}

void RecordLockFailure(const platform::IoStatus& status) {
  RecordFailure(SystemFailure(status, ErrorCode::kLockNotTaken, "cannot lock"));
}

void RecordNotReplaceable(const std::string& path) {
  RecordFailure(LibraryFailure(ErrorCode::kNotRegularFile, path,
                               "not a regular file, so a write cannot replace it"));
}

// The store's rule is IsStorableEntry; each part is asked on its own with
// harmless others, so that the reason given names the part it refuses.
void RecordRefusedEntry(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
  std::string why;
  // Holds for a refused section or key; only the value branch changes it.
  ErrorCode code = ErrorCode::kNameRefused;
  // The parts are asked in the order section, key, value, so when several are bad only the first
  // is reported.
  if (!IsStorableEntry(section, "Key", {})) {
    const char* breaks = LineBreakIn(section);
    why = "the section name " + Quoted(section) +
          (breaks != nullptr                             ? std::string(": it holds ") + breaks
           : section.find(']') != std::string_view::npos ? std::string(": it holds ']'")
                                                         : std::string(": it is empty or a "
                                                                       "backup block marker"));
  } else if (!IsStorableEntry("Section", key, {})) {
    // A line break is named ahead of '=', so a key "a=b\n" is reported for its line feed.
    const char* breaks = LineBreakIn(key);
    why = "the key " + Quoted(key) +
          (breaks != nullptr                         ? std::string(": it holds ") + breaks
           : key.find('=') != std::string_view::npos ? std::string(": it holds '='")
                                                     : std::string(": it is empty or reads as a "
                                                                   "comment or section header"));
  } else if (const char* breaks = LineBreakIn(value)) {
    code = ErrorCode::kValueRefused;
    why = "the value of " + Quoted(key) + ": it holds " + breaks;
  } else {
    return;
  }
  RecordFailure(LibraryFailure(code, path, "cannot store " + why));
}

// Only the key is named, even when it is the value that cannot be encoded.
void RecordUnencodableEntry(std::string_view key, const std::string& path) {
  RecordFailure(LibraryFailure(ErrorCode::kValueRefused, path,
                               "cannot store " + Quoted(key) +
                                   ": the file is UTF-16 and a name or value is not valid text "
                                   "in the narrow encoding"));
}

void RecordBlockRefusedInUtf16(const std::string& path) {
  RecordFailure(LibraryFailure(ErrorCode::kValueRefused, path,
                               "cannot write the backup block: the file is UTF-16 text, which "
                               "takes no 8-bit block lines"));
}

}  // namespace velkfile::profile
