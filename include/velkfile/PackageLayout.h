#ifndef VELKFILE_PACKAGELAYOUT_H_
#define VELKFILE_PACKAGELAYOUT_H_

// Every section, key and marker of the package file, in one place, for the
// library and for tools that read package files line by line.
//
//   [Property Package Details]
//   Object Type=<signed decimal>
//   Property Package Name=<text>
//   Property Package Description=<text>
//   [Properties]
//   Number of Properties=<unsigned decimal>
//   Property1=<name of the first property>   ... PropertyN
//   [<property name>]                        one per bound property
//   CalcRoutine=<routine>
//   ObjectDisplayName=<display name>
//   [Flash]
//   CalcRoutine=<routine>
//   ObjectDisplayName=<display name>
//   [Begin BKP File]                         the embedded backup block,
//   <raw line>                               always at the end of the file
//   [End BKP File]

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "velkfile/cxx_standard.h"

namespace velkfile::layout {

inline constexpr const char* kDetailsSection = "Property Package Details";
inline constexpr const char* kObjectTypeKey = "Object Type";
inline constexpr const char* kPackageNameKey = "Property Package Name";
inline constexpr const char* kPackageDescriptionKey = "Property Package Description";

inline constexpr const char* kPropertiesSection = "Properties";
inline constexpr const char* kPropertyCountKey = "Number of Properties";
// Property names are stored under this prefix followed by their 1-based
// position in "%u" form: Property1, Property2, ... (see CPropertyKey).
inline constexpr const char* kPropertyKeyPrefix = "Property";

inline constexpr const char* kFlashSection = "Flash";
inline constexpr const char* kCalcRoutineKey = "CalcRoutine";
inline constexpr const char* kObjectDisplayNameKey = "ObjectDisplayName";

// The backup block's marker lines, compared whole (without the line end),
// and the words between their brackets, which no section may be named.
inline constexpr const char* kBlockBeginLine = "[Begin BKP File]";
inline constexpr const char* kBlockEndLine = "[End BKP File]";
inline constexpr const char* kBlockBeginWords = "Begin BKP File";
inline constexpr const char* kBlockEndWords = "End BKP File";

// The package's own fields, each at one key of one section. The numbers are
// those of the C interface's VELKFILE_OBJECT_TYPE ... VELKFILE_FLASH_DISPLAY
// (velkfile_c.h) and never change meaning.
enum class FieldId : int {
  kObjectType = 0,
  kName = 1,
  kDescription = 2,
  kPropertyCount = 3,
  kFlashRoutine = 4,
  kFlashDisplay = 5,
};

struct FieldPlace {
  FieldId id;
  const char* section;
  const char* key;
  // What the tool, Python and the C interface's field list call it; null for
  // the property count, which is stored only together with the names
  // (CPackageEdit::SetPropertyList), so that no face sets it by name.
  const char* name;
};

// Every field, in the order of its number: adding a field is one row here.
inline constexpr FieldPlace kFields[] = {
    {FieldId::kObjectType, kDetailsSection, kObjectTypeKey, "object-type"},
    {FieldId::kName, kDetailsSection, kPackageNameKey, "name"},
    {FieldId::kDescription, kDetailsSection, kPackageDescriptionKey, "description"},
    {FieldId::kPropertyCount, kPropertiesSection, kPropertyCountKey, nullptr},
    {FieldId::kFlashRoutine, kFlashSection, kCalcRoutineKey, "flash-routine"},
    {FieldId::kFlashDisplay, kFlashSection, kObjectDisplayNameKey, "flash-display"},
};

// The row of field number `which`; null for a number that is no field.
constexpr const FieldPlace* FindField(int which) {
  const std::size_t count = std::size(kFields);
  if (which < 0 || static_cast<std::size_t>(which) >= count) return nullptr;
  return &kFields[which];
}

constexpr const FieldPlace& PlaceOf(FieldId id) {
  return kFields[static_cast<int>(id)];
}

namespace detail {
constexpr bool FieldsInNumberOrder() {
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    if (static_cast<std::size_t>(kFields[i].id) != i) return false;
  }
  return true;
}
}  // namespace detail

static_assert(detail::FieldsInNumberOrder(), "kFields is indexed by FieldId");

// Every profile read passes this default; a stored value equal to it
// (case-sensitively) cannot be told from an absent one.
inline constexpr const char* kAbsentSentinel = "Invalid";

namespace detail {
constexpr bool IsBracketed(std::string_view line, std::string_view words) {
  return line.size() == words.size() + 2 && line.front() == '[' && line.back() == ']' &&
         line.substr(1, words.size()) == words;
}
// Names are matched ignoring ASCII case and nothing else: the fold of every
// comparison of names (the engine folds eight bytes at a time to the same
// result).
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr bool IsAllLetters(std::string_view text) {
  for (const char c : text) {
    if (LowerAscii(c) < 'a' || LowerAscii(c) > 'z') return false;
  }
  return true;
}
}  // namespace detail

static_assert(detail::IsBracketed(kBlockBeginLine, kBlockBeginWords));
static_assert(detail::IsAllLetters(kPropertyKeyPrefix));
static_assert(detail::IsBracketed(kBlockEndLine, kBlockEndWords));

// The key of the name at 1-based `position`: "Property" and the position as
// "%u" writes it. Built without a format parse or an allocation, since lists
// can hold many thousands of names.
class CPropertyKey {
 public:
  explicit CPropertyKey(std::uint32_t position) {
    const std::string_view prefix = kPropertyKeyPrefix;
    std::memcpy(m_text, prefix.data(), prefix.size());
    // The buffer holds the prefix and any 32-bit number, so this cannot fail.
    m_length = static_cast<std::size_t>(
        std::to_chars(m_text + prefix.size(), std::end(m_text), position).ptr - m_text);
  }
  std::string_view View() const { return {m_text, m_length}; }
  std::string String() const { return std::string(View()); }

 private:
  char m_text[32];
  std::size_t m_length;
};

inline std::string PropertyKey(std::uint32_t position) {
  return CPropertyKey(position).String();
}

// The position that a read of "Property<p>" finds under `key` (trimmed, as
// the reader hands keys over): the prefix in any ASCII case, then p exactly
// as "%u" writes it. 0 for any other key, since no read asks for position 0;
// two keys that name one position are one key to a read.
constexpr std::uint32_t PropertyPosition(std::string_view key) {
  const std::string_view prefix = kPropertyKeyPrefix;
  if (key.size() <= prefix.size()) return 0;
  // The prefix is all letters, and a letter in either case, and only that
  // letter, gives its lower case with 0x20 set: one operation a byte, for
  // what every line of a list is asked.
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if ((key[i] | 0x20) != detail::LowerAscii(prefix[i])) return 0;
  }
  const std::string_view digits = key.substr(prefix.size());
  if (digits.size() > 10 || digits.front() == '0') return 0;
  std::uint64_t position = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return 0;
    position = position * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  if (position > UINT32_MAX) return 0;
  return static_cast<std::uint32_t>(position);
}

}  // namespace velkfile::layout

#endif  // VELKFILE_PACKAGELAYOUT_H_
