/*
 * Turns stored package values into FieldRead results, either by a profile read of one key or from
 * a value already loaded. Both follow one convention: a count of zero means an empty value, while
 * an absent key comes back as the sentinel with the sentinel's length. ReadField also records why
 * nothing was found, which relies on the last failure having been cleared when the operation
 * started. Separate helpers derive a name from a path and an integer from text.
 */
#include "package/field_read.h"

#include <algorithm>
#include <climits>
#include <string>

#include "package/operation.h"
#include "profile/profile_store.h"
#include "types/failure_record.h"
#include "velkfile/PackageLayout.h"

namespace velkfile {

bool FieldRead::HasValue() const {
  return count != 0 && text != layout::kAbsentSentinel;
}

FieldRead ReadField(const CStringA& path, const char* section, const char* key) {
  if (RefusesPath(path.View())) return AbsentRead();
  char buffer[profile::kProfileBufferChars + 1];
  FieldRead result;
  result.count = profile::GetPrivateProfileStringA(section, key, layout::kAbsentSentinel, buffer,
                                                   profile::kProfileBufferChars, path);
  result.text = CStringA(buffer);
  NoteNothingRead(result, path, section, key);
  return result;
}

void NoteNothingRead(const FieldRead& read, const CStringA& path, std::string_view section,
                     std::string_view key) {
  // A failure already recorded, such as the file not being readable, is the real cause and is
  // kept; a stale one would silence this note too.
  if (read.HasValue() || LastFailure()) return;
  detail::RecordIfMemoryAllows([&] {
    const std::string where = "\"" + std::string(key) + "\" in [" + std::string(section) + "]";
    return read.count == 0 ? detail::LibraryFailure(ErrorCode::kValueEmpty, path.GetString(),
                                                    where + " holds an empty value")
                           : detail::LibraryFailure(ErrorCode::kValueAbsent, path.GetString(),
                                                    "no value for " + where);
  });
}

FieldRead ReadStored(std::optional<std::string_view> stored) {
  if (!stored) return AbsentRead();
  const std::string_view text = AsRead(*stored);
  return {static_cast<unsigned>(text.size()), CStringA(text)};
}

std::string_view AsRead(std::string_view stored) {
  return profile::TextAsRead(stored, profile::kProfileBufferChars);
}

FieldRead AbsentRead() {
  return {static_cast<unsigned>(std::char_traits<char>::length(layout::kAbsentSentinel)),
          layout::kAbsentSentinel};
}

// The package name a path implies: its file name without the last extension.
// The name must follow a directory separator that is not the path's first
// character, and the extension's dot must not be the file name's first
// character. Both '\' and '/' separate directories, so that POSIX paths
// work as Windows paths do.
CStringA NameFromPath(const CStringA& path) {
  if (path.IsEmpty()) return {};
  // ReverseFind gives -1 for a missing separator, so the larger index is the last of either kind.
  // For "C:\pk/a.b.txt" it is 5, the last dot of "a.b.txt" is at 3, and the result is "a.b".
  const int separator = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
  if (separator <= 0) return {};
  CStringA candidate = path.Mid(separator + 1);
  const int dot = candidate.ReverseFind('.');
  if (dot <= 0) return {};
  return candidate.Left(dot);
}

int LeadingInteger(const char* text) {
  const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (isBlank(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Stopping here keeps a long run of digits from overflowing value. The bound is one past
    // INT_MAX so that "-2147483648" is still read exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace velkfile
