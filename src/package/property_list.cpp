// Property list: the number of properties and their names, one key per
// position in section "Properties".
//
// The list operations touch the file once however long the list is: a read
// answers every key from one snapshot, a write applies every key to one
// editor and saves once. They give exactly what one profile call per key on
// an unchanging file would give.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "package/field_read.h"
#include "package/layout.h"
#include "platform/profile_store.h"
#include "velkfile/VELKFile.h"

namespace velkfile {
namespace {

// Longest value a read hands back: the buffer less its terminating zero.
constexpr std::size_t kReadableChars = platform::kProfileBufferChars - 1;

// "Property<position>", built without a format parse per key since lists can
// hold many thousands of names.
class CPropertyKey {
 public:
  explicit CPropertyKey(std::uint32_t position) {
    std::snprintf(m_text, sizeof m_text, "%s%u", layout::kPropertyKeyPrefix, position);
  }
  const char* Get() const { return m_text; }

 private:
  char m_text[32];
};

int ReadCount(const FieldRead& read, unsigned& count) {
  if (read.HasValue()) count = static_cast<unsigned>(LeadingInteger(read.text));
  return static_cast<int>(read.count);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The position a key names when a read of "Property<p>" would find it: the
// prefix in any ASCII case, then p exactly as "%u" writes it (the snapshot
// hands keys over trimmed). 0 for any other key, since no read ever asks for
// position 0.
std::uint32_t PositionOfKey(std::string_view key) {
  const std::string_view prefix = layout::kPropertyKeyPrefix;
  if (key.size() <= prefix.size() ||
      !EqualsIgnoringAsciiCase(key.substr(0, prefix.size()), prefix)) {
    return 0;
  }
  const std::string_view digits = key.substr(prefix.size());
  if (digits.size() > 10 || digits.front() == '0') return 0;
  std::uint64_t position = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return 0;
    position = position * 10 + static_cast<std::uint64_t>(digit - '0');
  }
  if (position > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(position);
}

// What the read of a name key places in its buffer for a value the snapshot
// holds: the text up to a stored zero byte, cut to the buffer.
std::string_view AsRead(std::string_view value) {
  return value.substr(0, value.find('\0')).substr(0, kReadableChars);
}

// Calls `visit` with the position and the read text of each name key present
// for positions 1..count.
template <typename Visit>
void ForEachName(const platform::CProfileSnapshot& snapshot, std::uint32_t count,
                 const Visit& visit) {
  snapshot.ForEachEntry(layout::kPropertiesSection,
                        [&](std::string_view key, std::string_view value) {
                          const std::uint32_t position = PositionOfKey(key);
                          if (position != 0 && position <= count) visit(position, AsRead(value));
                        });
}

// Where reading positions 1..count in turn would stop, and what its last
// read would report, found from the keys present alone: a count from a file
// can reach billions while the file lists a handful of names.
struct ListExtent {
  std::uint32_t firstEmpty = 0;             // smallest position with an empty value; 0 for none
  unsigned lastCount = AbsentRead().count;  // what the read of position `count` reports
};

ListExtent MeasureList(const platform::CProfileSnapshot& snapshot, std::uint32_t count) {
  ListExtent extent;
  ForEachName(snapshot, count, [&](std::uint32_t position, std::string_view text) {
    if (position == count) extent.lastCount = static_cast<unsigned>(text.size());
    if (text.empty() && (extent.firstEmpty == 0 || position < extent.firstEmpty)) {
      extent.firstEmpty = position;
    }
  });
  return extent;
}

// Assigns the names of the positions before `end` (all of them for 0).
// Absent and sentinel values leave their element as the resize left it.
void AssignNames(const platform::CProfileSnapshot& snapshot, std::uint32_t count, std::uint32_t end,
                 CStringArray& names) {
  ForEachName(snapshot, count, [&](std::uint32_t position, std::string_view text) {
    if ((end != 0 && position >= end) || text == layout::kAbsentSentinel) return;
    names.ElementAt(static_cast<INT_PTR>(position - 1)) = CStringA(text);
  });
}

void ResizeForCount(CStringArray& names, unsigned count) {
  if constexpr (sizeof(INT_PTR) <= sizeof(unsigned)) {
    // The count would wrap to a negative size; no such array fits anyway.
    if (count > static_cast<unsigned>(std::numeric_limits<INT_PTR>::max())) {
      AfxThrowMemoryException();
    }
  }
  names.SetSize(static_cast<INT_PTR>(count));
}

}  // namespace
}  // namespace velkfile

namespace layout = velkfile::layout;
namespace platform = velkfile::platform;

int CVELKFile::ReadNoOfProperties(unsigned int& count) {
  return velkfile::ReadCount(
      velkfile::ReadField(m_strFilePath, layout::kPropertiesSection, layout::kPropertyCountKey),
      count);
}

int CVELKFile::WriteNoOfProperties(unsigned int count) {
  CStringA text;
  text.Format("%u", count);
  return platform::WritePrivateProfileStringA(layout::kPropertiesSection, layout::kPropertyCountKey,
                                              text, m_strFilePath);
}

int CVELKFile::GetPropList(CStringArray& names) {
  const platform::CProfileSnapshot snapshot(m_strFilePath.GetString());
  unsigned count = 0;
  const int countResult = velkfile::ReadCount(
      velkfile::ReadField(snapshot, layout::kPropertiesSection, layout::kPropertyCountKey), count);
  if (countResult == 0) return 0;
  velkfile::ResizeForCount(names, count);
  if (count == 0) return 0;
  const velkfile::ListExtent extent = velkfile::MeasureList(snapshot, count);
  velkfile::AssignNames(snapshot, count, extent.firstEmpty, names);
  if (extent.firstEmpty != 0) return 0;
  return static_cast<int>(extent.lastCount);
}

int CVELKFile::WritePropNames(CStringArray& names) {
  const auto total = static_cast<std::uint32_t>(names.GetSize());
  if (total == 0) return 1;
  platform::CProfileEditor editor(m_strFilePath.GetString());
  for (std::uint32_t index = 0; index < total; ++index) {
    const CStringA& name = names.GetAt(static_cast<INT_PTR>(index));
    const velkfile::CPropertyKey key(index + 1);
    // The store sees the name zero-terminated and would store a zero byte's
    // cut-short text; it refuses every other unstorable name itself.
    if (name.View().find('\0') != std::string_view::npos ||
        !editor.WritePrivateProfileStringA(layout::kPropertiesSection, key.Get(), name)) {
      // The names before the one refused are kept, as one write per key would
      // have kept them.
      editor.Save();
      return 0;
    }
  }
  return editor.Save() ? 1 : 0;
}
