// Property list: the number of properties and their names, one key per
// position in section "Properties".
//
// The list operations touch the file once however long the list is: a read
// takes the count and every name from one scan of the section in one load,
// a write applies every key to one editor and saves once. They give exactly
// what one profile call per key on an unchanging file would give.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/field_read.h"
#include "package/operation.h"
#include "profile/entry_scan.h"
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

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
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
  std::optional<std::string_view> count;
  std::vector<StoredName> names;  // one per position, in ascending order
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
      bytes, layout::kPropertiesSection, [&list](std::string_view key, std::string_view value) {
        const std::uint32_t position = layout::PropertyPosition(key);
        if (position != 0) {
          list.names.emplace_back(position, AsRead(value));
        } else if (!list.count && EqualsIgnoringAsciiCase(key, layout::kPropertyCountKey)) {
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

}  // namespace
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
    CStringA text;
    text.Format("%u", count);
    return profile::WritePrivateProfileStringA(layout::kPropertiesSection,
                                               layout::kPropertyCountKey, text, m_strFilePath);
  });
}

int CVELKFile::GetPropList(CStringArray& names) {
  return velkfile::RunOperation([&] {
    const auto loaded = profile::LoadForReading(m_strFilePath.GetString());
    const velkfile::StoredList stored = velkfile::ReadStoredList(loaded->Bytes());
    unsigned count = 0;
    const velkfile::FieldRead countRead = velkfile::ReadStored(stored.count);
    velkfile::NoteNothingRead(countRead, m_strFilePath, layout::kPropertiesSection,
                              layout::kPropertyCountKey);
    const int countResult = velkfile::ReadCount(countRead, count);
    if (countResult == 0) return 0;
    velkfile::ResizeForCount(names, count);
    if (count == 0) return 0;
    const velkfile::ListExtent extent = velkfile::MeasureList(stored.names, count);
    velkfile::AssignNames(stored.names, count, extent.firstEmpty, names);
    if (extent.firstEmpty != 0) {
      velkfile::NoteNothingRead({}, m_strFilePath, layout::kPropertiesSection,
                                layout::CPropertyKey(extent.firstEmpty).View());
      return 0;
    }
    return static_cast<int>(extent.lastCount);
  });
}

int CVELKFile::WritePropNames(CStringArray& names) {
  return velkfile::RunOperation([&] {
    const auto total = static_cast<std::uint32_t>(names.GetSize());
    if (total == 0) return 1;
    profile::CProfileEditor editor(m_strFilePath.GetString());
    for (std::uint32_t index = 0; index < total; ++index) {
      const CStringA& name = names.GetAt(static_cast<INT_PTR>(index));
      const layout::CPropertyKey key(index + 1);
      // Handed over with its length, a name holding a zero byte is refused
      // like any other unstorable name, rather than stored cut short.
      if (!editor.WritePrivateProfileStringA(layout::kPropertiesSection, key.View(), name.View())) {
        // The names before the one refused are kept, as one write per key would
        // have kept them.
        editor.Save();
        return 0;
      }
    }
    return editor.Save() ? 1 : 0;
  });
}
