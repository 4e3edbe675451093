// The checker: what in a package hosts would trip over, found on the same
// lines and with the same fields as the whole-package read, so that it
// reports exactly what reads see.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/field_read.h"
#include "package/package_contents.h"
#include "profile/line_reader.h"
#include "profile/name_table.h"
#include "profile/names.h"
#include "velkfile/PackageLayout.h"

namespace velkfile {
namespace {

using profile::LineKind;

// Lists of missing keys name at most this many runs; the rest are counted.
constexpr std::size_t kMaxListedRuns = 8;

std::string Enclosed(char open, std::string_view text, char close) {
  std::string enclosed;
  enclosed.reserve(text.size() + 2);
  enclosed += open;
  enclosed += text;
  enclosed += close;
  return enclosed;
}

std::string Quoted(std::string_view text) {
  return Enclosed('"', text, '"');
}

std::string Bracketed(std::string_view words) {
  return Enclosed('[', words, ']');
}

std::string DescribeRun(unsigned first, unsigned last) {
  if (first == last) return layout::PropertyKey(first);
  return layout::PropertyKey(first) + " to " + layout::PropertyKey(last);
}

// A key such as "Property01" that has the form of a position key (the
// prefix in any case, then digits) but that no read of Property1,
// Property2, ... asks for.
bool IsPositionLookalike(std::string_view key) {
  const std::string_view prefix = layout::kPropertyKeyPrefix;
  if (key.size() <= prefix.size() || !profile::SameName(key.substr(0, prefix.size()), prefix)) {
    return false;
  }
  const std::string_view digits = key.substr(prefix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         layout::PropertyPosition(key) == 0;
}

// What a read gives is the start of the value, so a value that does not
// start with the sentinel is passed over without a look at all of it.
bool ReadsAsAbsent(const profile::CLine& entry, std::string_view text) {
  const std::string_view value = profile::Unquote(entry.StoredValue(text));
  return value.starts_with(layout::kAbsentSentinel) && AsRead(value) == layout::kAbsentSentinel;
}

// The first line of each name in a set that grows a name at a time: the
// file's section headers, or the keys of the section being read. A few
// names are searched one by one, which costs less than a hash; past them
// the names go in a table. The table of a file of many sections lies beyond
// the cache, and nearly every name in it is new: a bit for each name's hash
// tells most new names without a probe, and new names wait to be placed
// until a lookup needs the table, so that their slots are fetched together
// rather than one wait at a time.
class CFirstLines {
 public:
  void Reserve(std::size_t count) {
    m_names.reserve(count);
    if (count <= kSearchedNames) return;
    m_table.Reserve(count);
    if (kBitsPerName * count > m_filter.size() * kFilterWordBits) ResizeFilter(count);
  }

  // The line `name` stands on first: `line` when it is new, which it is
  // from then on.
  std::size_t FirstOf(std::string_view name, std::size_t line) {
    if (m_names.size() <= kSearchedNames) {
      const auto found = std::find_if(m_names.begin(), m_names.end(), [&](const CName& seen) {
        return profile::SameName(seen.name, name);
      });
      if (found != m_names.end()) return found->line;
      m_names.push_back({name, line});
      if (m_names.size() > kSearchedNames) Index();
      return line;
    }
    const std::uint64_t hash = profile::NameHash(name);
    if (MaybeSeen(hash)) {
      PlaceWaiting();
      const std::size_t found = m_table.Find(
          hash, [&](std::size_t i) { return profile::SameName(m_names[i].name, name); });
      if (found != profile::kNone) return m_names[found].line;
    }
    Add(hash, {name, line});
    return line;
  }

  void Clear() {
    if (m_names.size() > kSearchedNames) {
      m_table = {};
      m_filter.clear();
      m_waiting.clear();
    }
    m_names.clear();
  }

 private:
  static constexpr std::size_t kSearchedNames = 8;
  // Eight bits a name: about one new name in eight is probed for nothing.
  static constexpr std::size_t kBitsPerName = 8;
  static constexpr std::size_t kFilterWordBits = 64;

  struct CName {
    std::string_view name;
    std::size_t line;
  };

  // The filter takes the hash's high half; the table picks slots by the
  // low one.
  std::size_t FilterBit(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash >> 32) & (m_filter.size() * kFilterWordBits - 1);
  }
  bool MaybeSeen(std::uint64_t hash) const {
    const std::size_t bit = FilterBit(hash);
    return (m_filter[bit / kFilterWordBits] >> (bit % kFilterWordBits) & 1) != 0;
  }
  void Mark(std::uint64_t hash) {
    const std::size_t bit = FilterBit(hash);
    m_filter[bit / kFilterWordBits] |= std::uint64_t{1} << (bit % kFilterWordBits);
  }

  void Add(std::uint64_t hash, CName name) {
    if (kBitsPerName * (m_names.size() + 1) > m_filter.size() * kFilterWordBits) {
      ResizeFilter(2 * (m_names.size() + 1));
    }
    m_names.push_back(name);
    m_waiting.push_back(hash);
    Mark(hash);
  }

  // The waiting names are the last ones of m_names.
  void PlaceWaiting() {
    for (const std::uint64_t hash : m_waiting) m_table.Prefetch(hash);
    std::size_t item = m_names.size() - m_waiting.size();
    for (const std::uint64_t hash : m_waiting) m_table.Add(hash, item++);
    m_waiting.clear();
  }

  void Index() {
    ResizeFilter(2 * m_names.size());
    for (const CName& seen : m_names) m_waiting.push_back(profile::NameHash(seen.name));
  }

  // Room for `count` names; the names there are marked again.
  void ResizeFilter(std::size_t count) {
    std::size_t words = 1;
    while (words * kFilterWordBits < kBitsPerName * count) words *= 2;
    m_filter.assign(words, 0);
    for (const CName& seen : m_names) Mark(profile::NameHash(seen.name));
  }

  std::vector<CName> m_names;
  profile::CNameTable m_table;           // over m_names, once there are more than a few
  std::vector<std::uint64_t> m_filter;   // a bit set for each name's hash
  std::vector<std::uint64_t> m_waiting;  // the hashes of the names not yet in the table
};

// One pass of the reader over the lines, after the whole-package read has
// taken the fields: what a finding needs, and no more, is kept of the
// lines. Only the first header of a name and the first key of a name in
// its section count, as for reads. The list's keys are told by position:
// every spelling of a position is one name, and for the positions the read
// lists it has found their first lines already.
class CPackageChecker {
 public:
  CPackageChecker(std::string_view text, const PackageContents& contents)
      : m_text(text), m_contents(contents) {}

  std::vector<Finding> Run() {
    ReadLines();
    CheckFile();
    m_findings.insert(m_findings.end(), std::make_move_iterator(m_lineFindings.begin()),
                      std::make_move_iterator(m_lineFindings.end()));
    CheckObjectType();
    CheckBlock();
    m_findings.insert(m_findings.end(), std::make_move_iterator(m_neverRead.begin()),
                      std::make_move_iterator(m_neverRead.end()));
    CheckPropertyList();
    // Most findings come in line order already, and a sort of many would
    // take a buffer as large as they are.
    const auto byLine = [](const Finding& a, const Finding& b) { return a.line < b.line; };
    if (!std::is_sorted(m_findings.begin(), m_findings.end(), byLine)) {
      std::stable_sort(m_findings.begin(), m_findings.end(), byLine);
    }
    return std::move(m_findings);
  }

 private:
  void Add(int line, FindingKind kind, std::string message) {
    m_findings.push_back({line, kind, std::move(message)});
  }
  // Findings about lines before the block's end marker: lines after it are
  // reported once, as text after the block, rather than line by line.
  void AddForLine(const profile::CLine& line, FindingKind kind, std::string message) {
    if (!m_afterBlock) {
      m_lineFindings.push_back({static_cast<int>(line.number), kind, std::move(message)});
    }
  }

  void ReadLines() {
    // A package as the library writes it has a section for each named
    // property and a few more.
    m_sections.Reserve(m_contents.properties.size() + kFewSections);
    profile::CLineReader reader(m_text);
    profile::CLine line;
    while (NextLine(reader, line)) {
      Take(line);
      if (m_afterBlock && m_textAfterBlock == 0 && line.kind != LineKind::kBlank &&
          line.kind != LineKind::kBlockEnd) {
        m_textAfterBlock = static_cast<int>(line.number);
      }
    }
  }

  // The lines as writers lay them out, the list's next key and a binding's
  // keys, are taken without telling their kind first.
  bool NextLine(profile::CLineReader& reader, profile::CLine& line) {
    if (m_inList) {
      if (reader.NextIfEntryOf(m_nextKey.View(), line)) return true;
    } else if (m_inSection) {
      if (reader.NextIfEntryOf(layout::kCalcRoutineKey, line) ||
          reader.NextIfEntryOf(layout::kObjectDisplayNameKey, line)) {
        return true;
      }
    }
    return reader.Next(line);
  }

  void Take(const profile::CLine& line) {
    switch (line.kind) {
      case LineKind::kSection:
        EnterSection(line);
        break;
      case LineKind::kBlockBegin:
        m_inSection = false;
        m_inList = false;
        break;
      case LineKind::kBlockEnd:
        m_afterBlock = true;
        break;
      case LineKind::kKeyOnly:
        AddForLine(line, FindingKind::kKeyWithoutValue,
                   "key " + std::string(line.name) +
                       " has no '=' and no value; readers find it and read it as absent");
        TakeKey(line);
        break;
      case LineKind::kEntry:
        TakeKey(line);
        break;
      case LineKind::kOther:
        AddForLine(line, FindingKind::kUnreadableLine,
                   "neither a section, an entry nor a comment; readers skip it");
        break;
      default:
        break;
    }
  }

  // Only the first section of a name counts; the entries under a repeat
  // belong to no section a read can find.
  void EnterSection(const profile::CLine& line) {
    m_seenSection = true;
    const std::size_t first = m_sections.FirstOf(line.name, line.number);
    CheckSection(line, first);
    m_keys.Clear();
    m_inSection = first == line.number;
    m_inList = m_inSection && profile::SameName(line.name, layout::kPropertiesSection);
    if (m_inSection && profile::SameName(line.name, layout::kDetailsSection)) m_hasDetails = true;
  }

  void CheckSection(const profile::CLine& line, std::size_t first) {
    if (first != line.number) {
      AddForLine(line, FindingKind::kDuplicateSection,
                 "section " + Bracketed(line.name) + " repeats the one on line " +
                     std::to_string(first) + "; readers use only the first");
    }
    if (line.text == layout::kBlockEndLine) {
      AddForLine(line, FindingKind::kMarkerLookalike,
                 std::string(layout::kBlockEndLine) +
                     " without a begin marker before it, so readers take it for a section");
      return;
    }
    for (const char* words : {layout::kBlockBeginWords, layout::kBlockEndWords}) {
      if (profile::SameName(line.name, words)) {
        AddForLine(line, FindingKind::kMarkerLookalike,
                   "not exactly " + Bracketed(words) +
                       ", so readers take it for a section, not a backup block marker");
      }
    }
  }

  // An entry or a key only line. A line with only the key is reported as
  // such and nothing more, though it hides later lines of its key.
  void TakeKey(const profile::CLine& line) {
    const bool entry = line.kind == LineKind::kEntry;
    if (!m_inSection) {
      if (entry && !m_seenSection) {
        AddForLine(line, FindingKind::kEntryOutsideSection,
                   "entry before the first section; readers never find it");
      }
      return;
    }
    const std::uint32_t position = m_inList ? layout::PropertyPosition(line.name) : 0;
    if (position != 0 && position < UINT32_MAX) m_nextKey = layout::CPropertyKey(position + 1);
    const std::size_t first = position != 0 ? FirstLineOfPosition(position, line.number)
                                            : m_keys.FirstOf(line.name, line.number);
    if (first != line.number) {
      if (entry) {
        AddForLine(line, FindingKind::kDuplicateKey,
                   "key " + std::string(line.name) + " repeats the one on line " +
                       std::to_string(first) + "; readers use only the first");
      }
      return;
    }
    if (entry && ReadsAsAbsent(line, m_text)) {
      AddForLine(line, IsListed(position) ? FindingKind::kNameAbsent : FindingKind::kSentinelValue,
                 std::string(line.name) + " holds " + Quoted(layout::kAbsentSentinel) +
                     ", which reads as absent");
    }
    if (m_inList && position == 0 && IsPositionLookalike(line.name)) {
      m_neverRead.push_back(
          {static_cast<int>(line.number), FindingKind::kPositionNeverRead,
           "key " + std::string(line.name) +
               " is never read: positions count 1, 2, ... without leading zeros"});
    }
  }

  // A position within the count: the list reads its key.
  bool IsListed(std::uint32_t position) const {
    return position != 0 && m_contents.propertyCount.state == FieldState::kStored &&
           position <= m_contents.propertyCountValue;
  }

  // The property the read lists at `position`, or nullptr. An absurd count
  // lists only the positions present, in order.
  const PackageProperty* ListedAt(std::uint32_t position) const {
    const std::vector<PackageProperty>& listed = m_contents.properties;
    if (!m_contents.countAbsurd) {
      return position <= listed.size() ? &listed[position - 1] : nullptr;
    }
    const auto found = std::lower_bound(
        listed.begin(), listed.end(), position,
        [](const PackageProperty& property, std::uint32_t at) { return property.position < at; });
    return found != listed.end() && found->position == position ? &*found : nullptr;
  }

  std::size_t FirstLineOfPosition(std::uint32_t position, std::size_t line) {
    if (const PackageProperty* listed = ListedAt(position)) {
      return static_cast<std::size_t>(listed->name.line);
    }
    return static_cast<std::size_t>(
        m_unlisted.emplace(position, static_cast<int>(line)).first->second);
  }

  void CheckFile() {
    if (m_text.empty()) {
      Add(0, FindingKind::kEmptyFile, "the file is empty");
    } else if (!m_hasDetails) {
      Add(0, FindingKind::kNoHeaderSection,
          "no " + Bracketed(layout::kDetailsSection) + " section; readers find no header fields");
    }
  }

  void CheckObjectType() {
    const PackageField& type = m_contents.objectType;
    if (type.state == FieldState::kEmpty) {
      Add(type.line, FindingKind::kObjectTypeNotNumber,
          std::string(layout::kObjectTypeKey) + " is empty; readers get no object type");
    } else if (type.state == FieldState::kStored &&
               type.value != std::to_string(m_contents.objectTypeValue)) {
      Add(type.line, FindingKind::kObjectTypeNotNumber,
          std::string(layout::kObjectTypeKey) + " " + Quoted(type.value) +
              " is not a plain number; readers get " + std::to_string(m_contents.objectTypeValue));
    }
  }

  void CheckBlock() {
    const PackageBlock& block = m_contents.block;
    if (block.present && !block.ended) {
      Add(block.beginLine, FindingKind::kBlockNotEnded,
          "the backup block has no end marker, so it runs to the end of the file");
    }
    if (block.ended && m_textAfterBlock != 0) {
      Add(m_textAfterBlock, FindingKind::kTextAfterBlock,
          "text after the backup block's end marker");
    }
  }

  void CheckPropertyList() {
    const PackageField& count = m_contents.propertyCount;
    if (count.state == FieldState::kEmpty) {
      Add(count.line, FindingKind::kCountUnreadable,
          "Number of Properties is empty; readers get no property list");
    } else if (count.state == FieldState::kAbsent) {
      CheckNamesWithoutCount();
    } else {
      CheckCount(count);
    }
  }

  // Without a count the read lists nothing, so every position is unlisted.
  void CheckNamesWithoutCount() {
    if (m_unlisted.empty()) return;
    const auto& [position, line] = *m_unlisted.begin();
    Add(line, FindingKind::kCountUnreadable,
        layout::PropertyKey(position) +
            " is present but Number of Properties is absent; readers list no properties");
  }

  void CheckCount(const PackageField& field) {
    const unsigned count = m_contents.propertyCountValue;
    if (field.value != std::to_string(count)) {
      Add(field.line, FindingKind::kCountUnreadable,
          "Number of Properties " + Quoted(field.value) + " reads as " + std::to_string(count));
    }
    CheckMissingNames(field.line, count);
    // The read lists every position up to the count.
    for (const auto& [position, line] : m_unlisted) {
      Add(line, FindingKind::kNameBeyondCount,
          layout::PropertyKey(position) + " lies beyond Number of Properties (" +
              std::to_string(count) + "); readers ignore it");
    }
    // The missing keys of an absurd count were reported; its list is not.
    if (!m_contents.countAbsurd) CheckListedProperties();
  }

  void CheckMissingNames(int countLine, unsigned count) {
    std::vector<std::string> runs;
    std::size_t moreRuns = 0;
    const auto addRun = [&](unsigned first, unsigned last) {
      if (runs.size() < kMaxListedRuns) {
        runs.push_back(DescribeRun(first, last));
      } else {
        ++moreRuns;
      }
    };
    unsigned next = 1;
    for (const PackageProperty& property : m_contents.properties) {
      if (property.name.line == 0) continue;  // no key of the position
      if (property.position > next) addRun(next, property.position - 1);
      next = property.position + 1;
    }
    if (next != 0 && next <= count) addRun(next, count);
    if (runs.empty()) return;
    std::string list;
    for (const std::string& run : runs) list += (list.empty() ? "" : ", ") + run;
    if (moreRuns != 0) list += " and " + std::to_string(moreRuns) + " more runs";
    Add(countLine, FindingKind::kCountMissingNames,
        "Number of Properties is " + std::to_string(count) + ", but the file has no " + list);
  }

  // The list as a host gets it: up to the empty name where the read stops.
  void CheckListedProperties() {
    for (const PackageProperty& property : m_contents.properties) {
      if (property.position == m_contents.listStopsAt) {
        Add(property.name.line, FindingKind::kNameEmpty,
            layout::PropertyKey(property.position) +
                " is empty; readers stop there and get no property list");
        return;
      }
      if (property.name.state == FieldState::kStored) CheckBindings(property);
    }
  }

  void CheckBindings(const PackageProperty& property) {
    CheckBinding(property, property.binding.routine, layout::kCalcRoutineKey);
    CheckBinding(property, property.binding.display, layout::kObjectDisplayNameKey);
  }

  void CheckBinding(const PackageProperty& property, const PackageField& binding, const char* key) {
    if (binding.state == FieldState::kStored) return;
    const std::string name = "property " + Quoted(property.name.value);
    if (binding.state == FieldState::kAbsent) {
      Add(property.name.line, FindingKind::kMissingBinding, name + " has no " + key + " binding");
    } else {
      Add(binding.line, FindingKind::kMissingBinding, name + " has an empty " + key);
    }
  }

  // A package written by the library has a few sections besides those of
  // its properties.
  static constexpr std::size_t kFewSections = 8;

  std::string_view m_text;
  const PackageContents& m_contents;
  CFirstLines m_sections;  // the file's section headers
  CFirstLines m_keys;      // the keys of the section being read, but the list's positions
  bool m_seenSection = false;
  bool m_inSection = false;  // in a section that reads find: the first of its name
  bool m_inList = false;     // in the list's section
  bool m_hasDetails = false;
  bool m_afterBlock = false;          // past the block's end marker
  layout::CPropertyKey m_nextKey{1};  // the key of the position after the last one met
  int m_textAfterBlock = 0;           // the first line past it that is not blank
  // The first line of each key of the list's section whose position the
  // read does not list (beyond the count, or all of them without one).
  std::map<unsigned, int> m_unlisted;
  std::vector<Finding> m_lineFindings;  // about single lines, in file order
  std::vector<Finding> m_neverRead;     // position keys no read asks for
  std::vector<Finding> m_findings;
};

}  // namespace

const char* FindingKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kCountMissingNames:
      return "count-missing-names";
    case FindingKind::kNameBeyondCount:
      return "name-beyond-count";
    case FindingKind::kNameEmpty:
      return "name-empty";
    case FindingKind::kNameAbsent:
      return "name-absent";
    case FindingKind::kCountUnreadable:
      return "count-unreadable";
    case FindingKind::kMissingBinding:
      return "missing-binding";
    case FindingKind::kDuplicateSection:
      return "duplicate-section";
    case FindingKind::kDuplicateKey:
      return "duplicate-key";
    case FindingKind::kSentinelValue:
      return "sentinel-value";
    case FindingKind::kUnreadableLine:
      return "unreadable-line";
    case FindingKind::kEntryOutsideSection:
      return "entry-outside-section";
    case FindingKind::kBlockNotEnded:
      return "block-not-ended";
    case FindingKind::kTextAfterBlock:
      return "text-after-block";
    case FindingKind::kObjectTypeNotNumber:
      return "object-type-not-number";
    case FindingKind::kEmptyFile:
      return "empty-file";
    case FindingKind::kNoHeaderSection:
      return "no-header-section";
    case FindingKind::kKeyWithoutValue:
      return "key-without-value";
    case FindingKind::kMarkerLookalike:
      return "marker-lookalike";
    case FindingKind::kPositionNeverRead:
      return "position-never-read";
  }
  return "unknown";
}

std::vector<Finding> FindingsOf(std::string_view text, const PackageContents& contents) {
  return CPackageChecker(text, contents).Run();
}

bool CheckPackage(const std::string& path, std::vector<Finding>& findings) {
  return WithPackageText(path, [&](std::shared_ptr<std::string> text) {
    findings = FindingsOf(*text, ContentsOf(path, *text));
  });
}

}  // namespace velkfile
