// The whole package in one load: every field as the operation that reads it
// would give it on the same bytes.
//
// The fields are views into the file's text, and no index of its lines is
// built: one pass takes the header fields, the list, the Flash section and
// the block, and a second pass takes the bindings of the names the first
// one listed. A package of many properties costs little more memory than
// its text and the fields themselves.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/field_read.h"
#include "package/operation.h"
#include "package/package_contents.h"
#include "platform/file_system.h"
#include "profile/line_reader.h"
#include "profile/name_table.h"
#include "profile/names.h"
#include "profile/wide_text.h"
#include "types/failure_record.h"
#include "velkfile/PackageLayout.h"

namespace velkfile {
namespace {

using profile::CLine;
using profile::CLineReader;
using profile::LineKind;

// What the field's read gives, found on `line` (an entry or a key only
// line; nullptr: no such key). `text` is what the line's views point into.
PackageField FieldAt(const CLine& line, std::string_view text) {
  PackageField field;
  field.line = static_cast<int>(line.number);
  // A line with only the key reads as absent, and hides later lines of it.
  if (line.kind == LineKind::kKeyOnly) return field;
  const std::string_view value = AsRead(profile::Unquote(line.StoredValue(text)));
  if (value.empty()) {
    field.state = FieldState::kEmpty;
  } else if (value != layout::kAbsentSentinel) {
    field.state = FieldState::kStored;
    field.value = value;
  }
  return field;
}

// Sets `field` from `line` when `line` holds `key` and is its first line in
// the section, which is the one a read finds.
bool TakeFirst(const CLine& line, std::string_view key, std::string_view text, PackageField& field,
               bool& found) {
  if (found || !profile::SameName(line.name, key)) return false;
  found = true;
  field = FieldAt(line, text);
  return true;
}

// The two keys of a binding, each taken from its first line in the section.
struct CBindingRead {
  PackageBinding binding;
  bool routineFound = false;
  bool displayFound = false;

  void Take(const CLine& line, std::string_view text) {
    if (!TakeFirst(line, layout::kCalcRoutineKey, text, binding.routine, routineFound)) {
      TakeFirst(line, layout::kObjectDisplayNameKey, text, binding.display, displayFound);
    }
  }
};

int LeadingIntegerOf(const PackageField& field) {
  return field.state == FieldState::kStored ? LeadingInteger(std::string(field.value).c_str()) : 0;
}

// The sections the first pass reads, each the first of its name; a section
// is several of them when its name is (a property named "Flash", say).
struct CSectionsRead {
  bool details = false;
  bool properties = false;
  bool flash = false;

  bool Any() const { return details || properties || flash; }
};

// The first pass: everything but the bindings of the listed names.
class CFirstPass {
 public:
  CFirstPass(std::string_view text, PackageContents& contents)
      : m_text(text), m_contents(contents) {}

  void Run() {
    CLineReader reader(m_text);
    CLine line;
    while (NextNeeded(reader, line)) Take(line);
    m_lines = reader.LinesRead();
    m_contents.flash = m_flash.binding;
    PackageBlock& block = m_contents.block;
    block.present = block.beginLine != 0;
    block.ended = block.endLine != 0;
    // After a begin marker on the last line no line is the end marker, so
    // IsBKPStuffEmpty calls that block not empty.
    block.empty = !block.present || (block.ended && block.lines.empty());
  }

  // How many lines the file has, as reads split them.
  std::size_t Lines() const { return m_lines; }

 private:
  // The next line the pass needs. The body of a section the pass does not
  // read is passed over; in the list, the next position's key as writers
  // spell it is taken without telling the line's kind first.
  bool NextNeeded(CLineReader& reader, CLine& line) {
    if (!m_current.Any()) return reader.NextOutsideBody(line);
    if (m_current.properties && reader.NextIfEntryOf(m_nextKey.View(), line)) return true;
    return reader.Next(line);
  }

  void Take(const CLine& line) {
    switch (line.kind) {
      case LineKind::kBlockBegin:
        m_contents.block.beginLine = static_cast<int>(line.number);
        m_current = {};
        return;
      case LineKind::kBlockLine:
        m_contents.block.lines.push_back(line.text);
        return;
      case LineKind::kBlockEnd:
        m_contents.block.endLine = static_cast<int>(line.number);
        return;
      case LineKind::kSection:
        EnterSection(line.name);
        return;
      default:
        if (profile::HoldsKey(line.kind) && m_current.Any()) TakeEntry(line);
    }
  }

  // Only the first section of a name counts, for each of the three.
  void EnterSection(std::string_view name) {
    m_current = {};
    const auto first = [&](const char* section, bool& seen) {
      if (seen || !profile::SameName(name, section)) return false;
      seen = true;
      return true;
    };
    m_current.details = first(layout::kDetailsSection, m_seen.details);
    m_current.properties = first(layout::kPropertiesSection, m_seen.properties);
    m_current.flash = first(layout::kFlashSection, m_seen.flash);
  }

  void TakeEntry(const CLine& line) {
    if (m_current.details &&
        !TakeFirst(line, layout::kObjectTypeKey, m_text, m_contents.objectType,
                   m_objectTypeFound) &&
        !TakeFirst(line, layout::kPackageNameKey, m_text, m_contents.name, m_nameFound)) {
      TakeFirst(line, layout::kPackageDescriptionKey, m_text, m_contents.description,
                m_descriptionFound);
    }
    if (m_current.properties) {
      // Every spelling of a position folds to one name, so a key of the
      // list is told by its position alone.
      if (const std::uint32_t position = layout::PropertyPosition(line.name)) {
        TakeName(position, line);
      } else if (TakeFirst(line, layout::kPropertyCountKey, m_text, m_contents.propertyCount,
                           m_countFound)) {
        MakeRoomForNames();
      }
    }
    if (m_current.flash) m_flash.Take(line, m_text);
  }

  // The name keys gather in the list itself, in file order, so that the
  // names of a list in order are stored once and never moved.
  void TakeName(std::uint32_t position, const CLine& line) {
    PackageProperty& property = m_contents.properties.emplace_back();
    property.position = position;
    property.name = FieldAt(line, m_text);
    if (position < UINT32_MAX) m_nextKey = layout::CPropertyKey(position + 1);
  }

  // Room for as many names as the count says, within what the text could
  // hold (a name's line takes more than a few bytes), so that the list
  // grows in one step rather than by doubling, each step a copy of it into
  // memory not touched before.
  void MakeRoomForNames() {
    const auto count =
        static_cast<std::size_t>(static_cast<unsigned>(LeadingIntegerOf(m_contents.propertyCount)));
    constexpr std::size_t kFewestBytesANameTakes = 16;
    m_contents.properties.reserve(std::min(count, m_text.size() / kFewestBytesANameTakes));
  }

  std::string_view m_text;
  PackageContents& m_contents;
  std::size_t m_lines = 0;
  CSectionsRead m_seen;
  CSectionsRead m_current;
  bool m_objectTypeFound = false;
  bool m_nameFound = false;
  bool m_descriptionFound = false;
  bool m_countFound = false;
  CBindingRead m_flash;
  layout::CPropertyKey m_nextKey{1};  // the key of the position after the last one met
};

// The name keys that reads of positions 1 to `count` find: the first line
// of each position.
void KeepFirstOfEachPosition(std::vector<PackageProperty>& names, unsigned count) {
  std::erase_if(names, [count](const PackageProperty& name) { return name.position > count; });
  const auto byPosition = [](const PackageProperty& a, const PackageProperty& b) {
    return a.position < b.position;
  };
  if (!std::is_sorted(names.begin(), names.end(), byPosition)) {
    std::stable_sort(names.begin(), names.end(), byPosition);
  }
  names.erase(std::unique(names.begin(), names.end(),
                          [](const PackageProperty& a, const PackageProperty& b) {
                            return a.position == b.position;
                          }),
              names.end());
}

// Puts each of `names` (in order of position, each at most `count`) at its
// position, and a property without a name at every position in between.
// From the last one back, a name moves only up, to a place already left.
void SpreadToPositions(std::vector<PackageProperty>& names, unsigned count) {
  const std::size_t present = names.size();
  names.resize(count);
  for (std::size_t i = present; i-- > 0;) {
    const std::size_t place = names[i].position - 1;
    if (place != i) {
      names[place] = names[i];
      names[i] = PackageProperty();
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    names[i].position = static_cast<unsigned>(i + 1);
  }
}

// Positions 1 to the count, from the name keys the first pass put in the
// list. A count that no file of this many lines could fill lists the
// positions present, so that it costs no more than the file.
void ListProperties(std::size_t lines, PackageContents& contents) {
  std::vector<PackageProperty>& properties = contents.properties;
  if (contents.propertyCount.state != FieldState::kStored) {
    properties.clear();
    properties.shrink_to_fit();
    return;
  }
  const unsigned count = contents.propertyCountValue;
  KeepFirstOfEachPosition(properties, count);
  contents.countAbsurd = count > lines;
  if (contents.countAbsurd) {
    properties.shrink_to_fit();
  } else {
    SpreadToPositions(properties, count);
  }
  for (const PackageProperty& property : contents.properties) {
    if (property.name.state == FieldState::kEmpty) {
      contents.listStopsAt = property.position;
      break;
    }
  }
}

// The second pass: the binding of every listed name, from the first
// section of that name. The properties that share a name share its
// section, read once into the first of them.
class CBindingPass {
 public:
  CBindingPass(std::string_view text, PackageContents& contents)
      : m_text(text), m_properties(contents.properties) {}

  void Run() {
    Group();
    if (m_groups.empty()) return;
    CLineReader reader(m_text);
    CLine line;
    std::size_t current = profile::kNone;
    while (NextNeeded(reader, current, line)) {
      if (profile::EndsSection(line.kind)) {
        current = line.kind == LineKind::kSection ? FirstSectionOf(line.name) : profile::kNone;
      } else if (current != profile::kNone && profile::HoldsKey(line.kind)) {
        Take(m_groups[current], line);
      }
    }
    for (std::size_t i = 0; i < m_properties.size(); ++i) {
      if (m_groupOf[i] != kNoGroup) {
        m_properties[i].binding = m_properties[m_groups[m_groupOf[i]].first].binding;
      }
    }
  }

 private:
  static constexpr std::uint32_t kNoGroup = UINT32_MAX;

  // The properties whose names are one section's name.
  struct CGroup {
    std::uint32_t first = 0;  // the first of them, which holds the binding read
    bool seen = false;        // its first section has been met
    bool routineFound = false;
    bool displayFound = false;
  };

  // The next line the pass has yet to look at: in the section of a group,
  // until both keys are found, its lines, where a key spelt as writers spell
  // it is taken at once, without telling the line's kind first; elsewhere
  // only the lines that end a section.
  bool NextNeeded(CLineReader& reader, std::size_t current, CLine& line) {
    if (current == profile::kNone) return reader.NextOutsideBody(line);
    CGroup& group = m_groups[current];
    for (;;) {
      if (group.routineFound && group.displayFound) return reader.NextOutsideBody(line);
      PackageBinding& binding = m_properties[group.first].binding;
      if (reader.NextIfEntryOf(layout::kCalcRoutineKey, line)) {
        TakeKnown(line, binding.routine, group.routineFound);
      } else if (reader.NextIfEntryOf(layout::kObjectDisplayNameKey, line)) {
        TakeKnown(line, binding.display, group.displayFound);
      } else {
        return reader.Next(line);
      }
    }
  }

  // Sets `field` from `line`, an entry of its key, when it is the key's
  // first line in the section.
  void TakeKnown(const CLine& line, PackageField& field, bool& found) const {
    if (found) return;
    found = true;
    field = FieldAt(line, m_text);
  }

  std::string_view NameOf(const CGroup& group) const {
    return profile::Trim(m_properties[group.first].name.value);
  }

  // A name that can never be a section has no binding to a read, even
  // where a hand-edited file holds a header that trims or folds to it. The
  // names are hashed a batch at a time, and their slots fetched together.
  void Group() {
    m_groupOf.assign(m_properties.size(), kNoGroup);
    m_groups.reserve(m_properties.size());
    m_table.Reserve(m_properties.size());
    constexpr std::size_t kBatch = 32;
    std::array<std::uint64_t, kBatch> hashes{};
    std::array<bool, kBatch> canBeSection{};
    for (std::size_t begin = 0; begin < m_properties.size(); begin += kBatch) {
      const std::size_t end = std::min(m_properties.size(), begin + kBatch);
      for (std::size_t i = begin; i < end; ++i) {
        const PackageField& name = m_properties[i].name;
        canBeSection[i - begin] =
            name.state == FieldState::kStored && profile::IsStorableSection(name.value);
        if (!canBeSection[i - begin]) continue;
        hashes[i - begin] = profile::NameHash(profile::Trim(name.value));
        m_table.Prefetch(hashes[i - begin]);
      }
      for (std::size_t i = begin; i < end; ++i) {
        if (canBeSection[i - begin]) Join(i, hashes[i - begin]);
      }
    }
  }

  // Puts property `i`, whose trimmed name hashes to `hash`, in the group of
  // its name, a new one if it is the first of it.
  void Join(std::size_t i, std::uint64_t hash) {
    const std::string_view trimmed = profile::Trim(m_properties[i].name.value);
    std::size_t group = GroupOf(trimmed, hash);
    if (group == profile::kNone) {
      group = m_groups.size();
      m_table.Add(hash, group);
      m_groups.push_back({static_cast<std::uint32_t>(i)});
    }
    m_groupOf[i] = static_cast<std::uint32_t>(group);
  }

  std::size_t GroupOf(std::string_view name, std::uint64_t hash) const {
    return m_table.Find(
        hash, [&](std::size_t i) { return profile::SameName(NameOf(m_groups[i]), name); });
  }

  // The group whose section starts here, or kNone when no listed name is
  // the section's or an earlier section had the name.
  // Sections mostly come in the order of the list, so the group after the
  // last one met is tried first. No two groups have one name, so a match
  // there is the group the table would find, and no slot is fetched.
  std::size_t FirstSectionOf(std::string_view name) {
    const bool isNext =
        m_nextGroup < m_groups.size() && profile::SameName(NameOf(m_groups[m_nextGroup]), name);
    const std::size_t group = isNext ? m_nextGroup : GroupOf(name, profile::NameHash(name));
    if (group == profile::kNone || m_groups[group].seen) return profile::kNone;
    m_groups[group].seen = true;
    m_nextGroup = group + 1;
    return group;
  }

  void Take(CGroup& group, const CLine& line) {
    PackageBinding& binding = m_properties[group.first].binding;
    if (!TakeFirst(line, layout::kCalcRoutineKey, m_text, binding.routine, group.routineFound)) {
      TakeFirst(line, layout::kObjectDisplayNameKey, m_text, binding.display, group.displayFound);
    }
  }

  std::string_view m_text;
  std::vector<PackageProperty>& m_properties;
  std::vector<CGroup> m_groups;
  std::vector<std::uint32_t> m_groupOf;  // for each property, its group or kNoGroup
  profile::CNameTable m_table;           // over m_groups
  std::size_t m_nextGroup = 0;           // the group after the last one whose section was met
};

// A zero byte after every value, in the contents' own copy of the text, so
// that C callers can take the values as they are. The byte after a value is
// its quote, a blank, its line end, or a part of it that reads cut off,
// and no other view covers it.
void EndValuesWithZero(PackageContents& contents, std::string& text) {
  const auto end = [&text](const PackageField& field) {
    if (field.state == FieldState::kStored) {
      text[static_cast<std::size_t>(field.value.data() - text.data()) + field.value.size()] = '\0';
    }
  };
  const auto endBinding = [&end](const PackageBinding& binding) {
    end(binding.routine);
    end(binding.display);
  };
  for (const PackageField* field :
       {&contents.objectType, &contents.name, &contents.description, &contents.propertyCount}) {
    end(*field);
  }
  endBinding(contents.flash);
  for (const PackageProperty& property : contents.properties) {
    end(property.name);
    endBinding(property.binding);
  }
}

// A FIFO, device or directory where the package belongs is told apart from a
// file that failed to read, whatever error the open gave for it; a file too
// large to load is no full disk, whatever the system calls its error.
Failure ReadFailure(const std::string& path, const platform::IoStatus& status) {
  if (status.error == platform::kFileTooLargeError) {
    return detail::LibraryFailure(ErrorCode::kOutOfMemory, path,
                                  "larger than any package could be, so it is not read");
  }
  Failure failure = detail::SystemFailure(status, ErrorCode::kReadError, "cannot read");
  platform::FileKind kind = platform::FileKind::kMissing;
  const bool looked = platform::Inspect(path, kind).ok();
  if (looked && (kind == platform::FileKind::kDirectory || kind == platform::FileKind::kOther)) {
    failure.code = ErrorCode::kNotRegularFile;
    failure.message = "cannot read " + path + ": not a regular file";
  }
  return failure;
}

}  // namespace

bool WithPackageText(const std::string& path,
                     const std::function<void(std::shared_ptr<std::string> text)>& use) {
  if (RefusesPath(path)) return false;
  try {
    auto text = std::make_shared<std::string>();
    if (const platform::IoStatus status = platform::ReadWholeFile(path, *text); !status.ok()) {
      detail::RecordFailure(ReadFailure(path, status));
      return false;
    }
    // A UTF-16 file is read as its text in the narrow encoding, as field
    // reads read it.
    *text = profile::ToReadableText(std::move(*text));
    use(std::move(text));
  } catch (const std::bad_alloc&) {
    detail::RecordFailure(
        detail::LibraryFailure(ErrorCode::kOutOfMemory, path, "not enough memory to read it"));
    return false;
  } catch (const std::length_error&) {
    detail::RecordFailure(
        detail::LibraryFailure(ErrorCode::kOutOfMemory, path, "too large to read as a package"));
    return false;
  }
  detail::ClearLastFailure();
  return true;
}

PackageContents ContentsOf(const std::string& path, std::string_view text) {
  PackageContents contents;
  CFirstPass first(text, contents);
  first.Run();
  contents.objectTypeValue = LeadingIntegerOf(contents.objectType);
  if (contents.name.state == FieldState::kAbsent) {
    contents.derivedName = std::string(NameFromPath(CStringA(std::string_view(path))).View());
  }
  contents.propertyCountValue = static_cast<unsigned>(LeadingIntegerOf(contents.propertyCount));
  ListProperties(first.Lines(), contents);
  CBindingPass(text, contents).Run();
  return contents;
}

bool ReadPackage(const std::string& path, PackageContents& contents) {
  return WithPackageText(path, [&](std::shared_ptr<std::string> text) {
    PackageContents read = ContentsOf(path, *text);
    EndValuesWithZero(read, *text);
    read.storage = std::move(text);
    contents = std::move(read);
  });
}

}  // namespace velkfile
