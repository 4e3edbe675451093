#ifndef VELKFILE_PACKAGE_FIELD_READ_H_
#define VELKFILE_PACKAGE_FIELD_READ_H_

#include <optional>
#include <string>
#include <string_view>

#include "velkfile/Types.h"

namespace velkfile {

// What one profile read of a field gives: the text placed in the 255-byte
// buffer and its character count.
struct FieldRead {
  unsigned count = 0;
  CStringA text;

  // True when the read found a stored value other than the sentinel: the
  // text is then what the caller's output receives.
  bool HasValue() const;
};

// Reads `key` of `section` from the package file at `path`, with the
// sentinel as default and the library's buffer size. A read that finds no
// value leaves its cause as the last failure (see NoteNothingRead).
FieldRead ReadField(const CStringA& path, const char* section, const char* key);
// Records why `read` of `key` in `section` found no value, an absent or an
// empty one, unless the file itself failed to read and said so already.
void NoteNothingRead(const FieldRead& read, const CStringA& path, std::string_view section,
                     std::string_view key);
// The same read, for a value already found in a file loaded once
// (`stored`, or nullopt when the key is absent), for operations that read
// many keys and must see one state of the file.
FieldRead ReadStored(std::optional<std::string_view> stored);
// The text that a read of a stored value places in the buffer: the value up
// to a zero byte in it, cut to the buffer.
std::string_view AsRead(std::string_view stored);
// What a read gives for a key that is absent: the sentinel and its length.
FieldRead AbsentRead();

// The package name a path implies when none is stored: its file name
// without the last extension, or empty when the path implies none.
CStringA NameFromPath(const CStringA& path);

// The decimal integer at the start of `text`, read as the C run time's atoi
// reads it: optional blanks and sign, then digits; 0 when there are none.
// Values beyond the int range saturate at its ends, as the hosts' run time
// does.
int LeadingInteger(const char* text);

}  // namespace velkfile

#endif  // VELKFILE_PACKAGE_FIELD_READ_H_
