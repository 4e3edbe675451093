#ifndef VELKFILE_PROFILE_NAMES_H_
#define VELKFILE_PROFILE_NAMES_H_

// How the reader matches names and takes values, and which names and values
// the writer can store: the rules every other part of the engine builds on.
// Names are compared with blanks around them removed and ASCII letters
// folded; a value loses the blanks around it and one pair of matching double
// or single quotes. Blanks are space, tab, vertical tab, form feed and Ctrl-Z
// (0x1A), the bytes that Windows readers trim too; 0xA0 and every other
// byte are text.

#include <cstdint>
#include <string_view>

namespace velkfile::profile {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Whether two trimmed names are one name to a read.
bool SameName(std::string_view a, std::string_view b);

// A hash of a trimmed name, equal for names that SameName calls equal.
std::uint64_t NameHash(std::string_view name);

// Spreads the bits of `hash` over the whole word.
std::uint64_t Mix(std::uint64_t hash);

inline bool IsQuotePair(std::string_view value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

// A trimmed stored value as a read returns it.
inline std::string_view Unquote(std::string_view stored) {
  return IsQuotePair(stored) ? stored.substr(1, stored.size() - 2) : stored;
}

// Without the quotes, blanks at either end would be trimmed away on the next
// read, and a value that already looks quoted would lose its quotes.
inline bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  return IsBlank(value.front()) || IsBlank(value.back()) || IsQuotePair(value);
}

// Whether `key` = `value` in `section` can be stored as one entry that reads
// back as written without disturbing any other line.
bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value);

// IsStorableEntry for a section already found storable, so that a run of
// keys of one section checks its name once.
bool IsStorableKeyAndValue(std::string_view key, std::string_view value);

// Whether `section` can be written as a header that reads back as that
// section: no line break or zero byte, no ']', not empty once trimmed, and
// not the words of a block marker.
bool IsStorableSection(std::string_view section);

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_NAMES_H_
