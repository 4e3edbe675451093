// Property list: the number of properties and their names, one key per
// position in section "Properties".
//
// The list operations touch the file once however long the list is: a read
// takes the count and every name from one scan of the section in one load,
// a write applies every key to one editor and saves once. They give exactly
// what one profile call per key on an unchanging file would give.

#include "package/property_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/field_read.h"
#include "package/operation.h"
#include "profile/entry_scan.h"
#include "profile/line_reader.h"
#include "profile/names.h"
#include "profile/parse_cache.h"
#include "profile/profile_store.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace velkfile {
namespace {

int ReadCount(const FieldRead& read, unsigned& count) {
  if (read.HasValue()) count = static_cast<unsigned>(LeadingInteger(read.text));
  return static_cast<int>(read.count);
}

// What the read of a name key places in the buffer, at most 254 bytes. Lists
// hold many thousands of these, so it is packed into two words.
struct StoredName {
  StoredName(std::uint32_t at, std::string_view text)
      : data(text.data()), size(static_cast<std::uint32_t>(text.size())), position(at) {}
  std::string_view Text() const { return {data, size}; }

  const char* data;
  std::uint32_t size;
  std::uint32_t position;
};

// What the reads of a list would see, gathered in one scan of the section:
// the stored count, and the name key a read finds for each position. The
// views point into the loaded bytes.
struct StoredList {
  bool countFound = false;
  std::optional<std::string_view> count;  // nullopt when absent, or on a line with only the key
  std::vector<StoredName> names;          // one per position, in ascending order
};

// A read finds only the first key of a position. Sorting stably keeps the
// keys of one position in file order, so the first of each run is that key;
// the names the library writes ascend already and need no sort.
void KeepFirstOfEachPosition(std::vector<StoredName>& names) {
  const auto byPosition = [](const StoredName& a, const StoredName& b) {
    return a.position < b.position;
  };
  if (!std::is_sorted(names.begin(), names.end(), byPosition)) {
    std::stable_sort(names.begin(), names.end(), byPosition);
  }
  const auto samePosition = [](const StoredName& a, const StoredName& b) {
    return a.position == b.position;
  };
  names.erase(std::unique(names.begin(), names.end(), samePosition), names.end());
}

// Repeated keys are told apart by position (see layout::PropertyPosition), which is
// far cheaper than a set of every key seen; of the count
// lines, the first is the one a read finds.
StoredList ReadStoredList(std::string_view bytes) {
  StoredList list;
  profile::ForEachProfileEntryLine(
      bytes, layout::kPropertiesSection,
      [&list](std::string_view key, std::optional<std::string_view> value) {
        const std::uint32_t position = layout::PropertyPosition(key);
        if (position != 0) {
          // A line with only the key reads as absent: the sentinel.
          list.names.emplace_back(position, value ? AsRead(*value) : layout::kAbsentSentinel);
        } else if (!list.countFound && profile::SameName(key, layout::kPropertyCountKey)) {
          list.countFound = true;
          list.count = value;
        }
      });
  KeepFirstOfEachPosition(list.names);
  return list;
}

// Where reading positions 1..count in turn would stop, and what its last
// read would report, found from the keys present alone: a count from a file
// can reach billions while the file lists a handful of names.
struct ListExtent {
  std::uint32_t firstEmpty = 0;             // smallest position with an empty value; 0 for none
  unsigned lastCount = AbsentRead().count;  // what the read of position `count` reports
};

ListExtent MeasureList(const std::vector<StoredName>& stored, std::uint32_t count) {
  ListExtent extent;
  for (const StoredName& name : stored) {
    if (name.position > count) continue;
    if (name.position == count) extent.lastCount = name.size;
    if (name.size == 0 && (extent.firstEmpty == 0 || name.position < extent.firstEmpty)) {
      extent.firstEmpty = name.position;
    }
  }
  return extent;
}

// Assigns the names of the positions before `end` (all of them for 0).
// Absent and sentinel values leave their element as the resize left it.
void AssignNames(const std::vector<StoredName>& stored, std::uint32_t count, std::uint32_t end,
                 CStringArray& names) {
  for (const StoredName& name : stored) {
    if (name.position > count || (end != 0 && name.position >= end) ||
        name.Text() == layout::kAbsentSentinel) {
      continue;
    }
    names.ElementAt(static_cast<INT_PTR>(name.position - 1)) = CStringA(name.Text());
  }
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

// The next entry line of the section `reader` is in, skipping blank and
// comment lines; false at the section's end and at any other line.
bool NextPlainEntry(profile::CLineReader& reader, profile::CLine& line) {
  while (reader.Next(line)) {
    if (line.kind == profile::LineKind::kEntry) return true;
    if (line.kind != profile::LineKind::kBlank && line.kind != profile::LineKind::kComment) {
      return false;
    }
  }
  return false;
}

// Moves `reader` past the header of the first section named `name`.
bool EnterSection(profile::CLineReader& reader, std::string_view name) {
  profile::CLine line;
  while (reader.Next(line)) {
    if (line.kind == profile::LineKind::kSection && profile::SameName(line.name, name)) return true;
  }
  return false;
}

// Each name has a line of its own, so a count of more names than the file
// has lines comes only from a damaged or hostile file. Such a list is never
// read: no array is sized for it, however much memory there is, and the
// caller's array stays as it was.
bool RefusesCount(std::string_view bytes, const CStringA& path, unsigned count) {
  if (profile::HasAtLeastLines(bytes, count)) return false;
  detail::RecordIfMemoryAllows([&] {
    return detail::LibraryFailure(ErrorCode::kCountBeyondFile, path.GetString(),
                                  "\"" + std::string(layout::kPropertyCountKey) + "\" is " +
                                      std::to_string(count) +
                                      ", more names than the file has lines");
  });
  return true;
}

void NoteEmptyName(const CStringA& path, std::uint32_t position) {
  NoteNothingRead({}, path, layout::kPropertiesSection, layout::CPropertyKey(position).View());
}

// The keys of a list, asked for in turn by its read and its write: each is
// the one before with its number stepped in place, which costs far less
// than spelling every number afresh. Any other position is spelt afresh.
// A view lasts until the next call.
class CListKeys {
 public:
  std::string_view At(std::uint32_t position) {
    if (m_length != 0 && position == m_position + 1) {
      StepNumber();
    } else {
      const layout::CPropertyKey key(position);
      std::memcpy(m_text, key.View().data(), key.View().size());
      m_length = key.View().size();
    }
    m_position = position;
    return {m_text, m_length};
  }

 private:
  static constexpr std::size_t kPrefixSize = std::string_view(layout::kPropertyKeyPrefix).size();

  // Adds one to the decimal number after the prefix: trailing nines turn
  // to zeros, and a number of nines alone gains a digit.
  void StepNumber() {
    std::size_t at = m_length;
    while (at > kPrefixSize && m_text[at - 1] == '9') m_text[--at] = '0';
    if (at > kPrefixSize) {
      ++m_text[at - 1];
    } else {
      m_text[kPrefixSize] = '1';
      m_text[m_length++] = '0';
    }
  }

  char m_text[32] = {};
  std::size_t m_length = 0;
  std::uint32_t m_position = 0;
};

}  // namespace

int ReadAnyPropList(std::string_view bytes, const CStringA& path, CStringArray& names) {
  const StoredList stored = ReadStoredList(bytes);
  unsigned count = 0;
  const FieldRead countRead = ReadStored(stored.count);
  NoteNothingRead(countRead, path, layout::kPropertiesSection, layout::kPropertyCountKey);
  if (ReadCount(countRead, count) == 0 || RefusesCount(bytes, path, count)) return 0;
  ResizeForCount(names, count);
  if (count == 0) return 0;
  const ListExtent extent = MeasureList(stored.names, count);
  AssignNames(stored.names, count, extent.firstEmpty, names);
  if (extent.firstEmpty != 0) {
    NoteEmptyName(path, extent.firstEmpty);
    return 0;
  }
  return static_cast<int>(extent.lastCount);
}

std::optional<int> ReadPropListInOrder(std::string_view bytes, const CStringA& path,
                                       CStringArray& names) {
  profile::CLineReader reader(bytes);
  profile::CLine line;
  if (!EnterSection(reader, layout::kPropertiesSection) || !NextPlainEntry(reader, line) ||
      !profile::SameName(line.name, layout::kPropertyCountKey)) {
    return std::nullopt;
  }
  const FieldRead countRead = ReadStored(profile::Unquote(line.StoredValue(bytes)));
  NoteNothingRead(countRead, path, layout::kPropertiesSection, layout::kPropertyCountKey);
  unsigned count = 0;
  if (ReadCount(countRead, count) == 0 || RefusesCount(bytes, path, count)) return 0;
  ResizeForCount(names, count);
  if (count == 0) return 0;
  // Each position is the first of its key, and the rest of the section
  // cannot change what reads of positions 1 to the count find.
  CListKeys keys;
  for (std::uint32_t position = 1;; ++position) {
    // The key as the library writes it is taken without telling the line's
    // kind first.
    if (!reader.NextIfEntryOf(keys.At(position), line) &&
        (!NextPlainEntry(reader, line) || layout::PropertyPosition(line.name) != position)) {
      return std::nullopt;
    }
    const std::string_view name = AsRead(profile::Unquote(line.StoredValue(bytes)));
    if (name.empty()) {
      NoteEmptyName(path, position);
      return 0;
    }
    if (name != layout::kAbsentSentinel) {
      names.ElementAt(static_cast<INT_PTR>(position - 1)).SetString(name);
    }
    if (position == count) return static_cast<int>(name.size());
  }
}

int ReadPropList(std::string_view bytes, const CStringA& path, CStringArray& names) {
  if (const std::optional<int> result = ReadPropListInOrder(bytes, path, names)) return *result;
  return ReadAnyPropList(bytes, path, names);
}

}  // namespace velkfile

namespace layout = velkfile::layout;
namespace profile = velkfile::profile;

int CVELKFile::ReadNoOfProperties(unsigned int& count) {
  return velkfile::RunOperation([&] {
    return velkfile::ReadCount(
        velkfile::ReadField(m_strFilePath, layout::kPropertiesSection, layout::kPropertyCountKey),
        count);
  });
}

int CVELKFile::WriteNoOfProperties(unsigned int count) {
  return velkfile::RunOperation([&] {
    if (velkfile::RefusesPath(m_strFilePath.View())) return 0;
    CStringA text;
    text.Format("%u", count);
    return profile::WritePrivateProfileStringA(layout::kPropertiesSection,
                                               layout::kPropertyCountKey, text, m_strFilePath);
  });
}

int CVELKFile::GetPropList(CStringArray& names) {
  return velkfile::RunOperation([&] {
    // Read as a file that cannot be opened reads: as no bytes at all.
    if (velkfile::RefusesPath(m_strFilePath.View())) {
      return velkfile::ReadPropList({}, m_strFilePath, names);
    }
    const auto loaded = profile::LoadForReading(m_strFilePath.GetString());
    return velkfile::ReadPropList(loaded->Bytes(), m_strFilePath, names);
  });
}

int CVELKFile::WritePropNames(CStringArray& names) {
  return velkfile::RunOperation([&] {
    const auto total = static_cast<std::uint32_t>(names.GetSize());
    if (total == 0) return 1;
    if (velkfile::RefusesPath(m_strFilePath.View())) return 0;
    velkfile::CListKeys keys;
    const profile::CRun run{
        layout::kPropertiesSection, total,
        [&keys](std::size_t index) { return keys.At(static_cast<std::uint32_t>(index + 1)); },
        // Handed over with its length, a name holding a zero byte is refused
        // like any other unstorable name, rather than stored cut short.
        [&names](std::size_t index) { return names.GetAt(static_cast<INT_PTR>(index)).View(); },
        // Position 0 is no position, and wraps to an index past every key.
        [](std::string_view stored) { return std::size_t{layout::PropertyPosition(stored)} - 1; }};
    profile::CProfileEditor editor(m_strFilePath.GetString());
    // The names before one that is refused are kept, as one write per key
    // would have kept them.
    const bool complete = editor.WriteRun(run) == total;
    return editor.Save() && complete ? 1 : 0;
  });
}
