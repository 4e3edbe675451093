#ifndef VELKFILE_PLATFORM_NARROW_TEXT_H_
#define VELKFILE_PLATFORM_NARROW_TEXT_H_

// The 8-bit encoding of the text that callers hand the library and get back
// from it, as far as it must be told apart from raw bytes: UTF-8 on POSIX
// systems, the ANSI code page on Windows. Only text that the library keeps in
// UTF-16 (a file saved with a UTF-16 byte-order mark) passes through here;
// 8-bit files are read and written byte for byte.

#include <string>
#include <string_view>

namespace velkfile::platform {

// Appends the UTF-16 code units of `narrow` to `wide`. Returns false when
// `narrow` is not valid text in the narrow encoding (a malformed UTF-8
// sequence, say); `wide` is then unspecified.
bool NarrowToUtf16(std::string_view narrow, std::u16string& wide);

// Appends `wide` to `narrow` in the narrow encoding. What that encoding
// cannot hold is replaced: a lone surrogate by U+FFFD in UTF-8; a character
// outside the ANSI code page as the system's own conversion replaces it
// (its best fit, or '?'). Every ASCII character comes out as itself, and no
// other character comes out as an ASCII character other than a letter or a
// digit (where the best fit would give one, it gives '?'), so that the text
// splits into lines, names and values just as the UTF-16 text does.
void Utf16ToNarrow(std::u16string_view wide, std::string& narrow);

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_NARROW_TEXT_H_
