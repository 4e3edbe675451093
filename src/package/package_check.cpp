// The checker: what in a package hosts would trip over, found on the same
// lines and with the same fields as the whole-package read, so that it
// reports exactly what reads see.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/field_read.h"
#include "package/package_contents.h"
#include "profile/names.h"
#include "velkfile/PackageLayout.h"

namespace velkfile {
namespace {

using profile::LineKind;

// Lists of missing keys name at most this many runs; the rest are counted.
constexpr std::size_t kMaxListedRuns = 8;

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string Bracketed(std::string_view words) {
  return "[" + std::string(words) + "]";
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

bool ReadsAsAbsent(const PackageLine& entry) {
  return AsRead(entry.value) == layout::kAbsentSentinel;
}

class CPackageChecker {
 public:
  CPackageChecker(const CPackageLines& lines, const PackageContents& contents, bool emptyFile)
      : m_lines(lines), m_contents(contents), m_emptyFile(emptyFile) {}

  std::vector<Finding> Run() {
    CheckFile();
    CheckLines();
    CheckObjectType();
    CheckBlock();
    CollectPositions();
    CheckPropertyList();
    std::stable_sort(m_findings.begin(), m_findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return std::move(m_findings);
  }

 private:
  void Add(int line, FindingKind kind, std::string message) {
    m_findings.push_back({line, kind, std::move(message)});
  }
  void Add(const PackageLine& line, FindingKind kind, std::string message) {
    Add(static_cast<int>(line.number), kind, std::move(message));
  }

  void CheckFile() {
    if (m_emptyFile) {
      Add(0, FindingKind::kEmptyFile, "the file is empty");
    } else if (m_lines.SectionLine(layout::kDetailsSection) == 0) {
      Add(0, FindingKind::kNoHeaderSection,
          "no " + Bracketed(layout::kDetailsSection) + " section; readers find no header fields");
    }
  }

  // Lines after the block's end marker are reported once, as text after the
  // block, rather than line by line.
  void CheckLines() {
    bool seenSection = false;
    for (const PackageLine& line : m_lines.Lines()) {
      if (line.afterBlock) break;
      switch (line.kind) {
        case LineKind::kSection:
          CheckSection(line);
          seenSection = true;
          break;
        case LineKind::kEntry:
          CheckEntry(line, seenSection);
          break;
        case LineKind::kKeyOnly:
          Add(line, FindingKind::kKeyWithoutValue,
              "key " + std::string(line.name) +
                  " has no '=' and no value; readers find it and read it as absent");
          break;
        case LineKind::kOther:
          Add(line, FindingKind::kUnreadableLine,
              "neither a section, an entry nor a comment; readers skip it");
          break;
        default:
          break;
      }
    }
  }

  void CheckSection(const PackageLine& line) {
    if (line.repeats != 0) {
      Add(line, FindingKind::kDuplicateSection,
          "section " + Bracketed(line.name) + " repeats the one on line " +
              std::to_string(line.repeats) + "; readers use only the first");
    }
    if (line.text == layout::kBlockEndLine) {
      Add(line, FindingKind::kMarkerLookalike,
          std::string(layout::kBlockEndLine) +
              " without a begin marker before it, so readers take it for a section");
      return;
    }
    for (const char* words : {layout::kBlockBeginWords, layout::kBlockEndWords}) {
      if (profile::SameName(line.name, words)) {
        Add(line, FindingKind::kMarkerLookalike,
            "not exactly " + Bracketed(words) +
                ", so readers take it for a section, not a backup block marker");
      }
    }
  }

  void CheckEntry(const PackageLine& line, bool seenSection) {
    if (!seenSection) {
      Add(line, FindingKind::kEntryOutsideSection,
          "entry before the first section; readers never find it");
    } else if (line.repeats != 0) {
      Add(line, FindingKind::kDuplicateKey,
          "key " + std::string(line.name) + " repeats the one on line " +
              std::to_string(line.repeats) + "; readers use only the first");
    } else if (line.reachable && ReadsAsAbsent(line)) {
      Add(line, IsListedName(line) ? FindingKind::kNameAbsent : FindingKind::kSentinelValue,
          std::string(line.name) + " holds " + Quoted(layout::kAbsentSentinel) +
              ", which reads as absent");
    }
  }

  // A name key within the count: the list reads it, and it reads as absent.
  bool IsListedName(const PackageLine& line) const {
    const unsigned position = layout::PropertyPosition(line.name);
    return position != 0 && m_contents.propertyCount.state == FieldState::kStored &&
           position <= m_contents.propertyCountValue &&
           line.section == m_lines.SectionLine(layout::kPropertiesSection);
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
    if (!block.ended) return;
    for (const PackageLine& line : m_lines.Lines()) {
      if (line.afterBlock && line.kind != LineKind::kBlank) {
        Add(line, FindingKind::kTextAfterBlock, "text after the backup block's end marker");
        return;
      }
    }
  }

  void CollectPositions() {
    for (const PackageLine* entry : m_lines.EntriesOf(layout::kPropertiesSection)) {
      if (const unsigned position = layout::PropertyPosition(entry->name); position != 0) {
        m_positions.emplace(position, static_cast<int>(entry->number));
      } else if (IsPositionLookalike(entry->name)) {
        Add(*entry, FindingKind::kPositionNeverRead,
            "key " + std::string(entry->name) +
                " is never read: positions count 1, 2, ... without leading zeros");
      }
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

  void CheckNamesWithoutCount() {
    if (m_positions.empty()) return;
    const auto& [position, line] = *m_positions.begin();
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
    for (const auto& [position, line] : m_positions) {
      if (position > count) {
        Add(line, FindingKind::kNameBeyondCount,
            layout::PropertyKey(position) + " lies beyond Number of Properties (" +
                std::to_string(count) + "); readers ignore it");
      }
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
    for (const auto& [position, line] : m_positions) {
      if (position > count) break;
      if (position > next) addRun(next, position - 1);
      next = position + 1;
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

  const CPackageLines& m_lines;
  const PackageContents& m_contents;
  bool m_emptyFile;
  std::map<unsigned, int> m_positions;  // position -> line of its key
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

std::vector<Finding> FindingsOf(const CPackageLines& lines, const PackageContents& contents,
                                bool emptyFile) {
  return CPackageChecker(lines, contents, emptyFile).Run();
}

bool CheckPackage(const std::string& path, std::vector<Finding>& findings) {
  return WithPackageText(path, [&](std::shared_ptr<std::string> text) {
    findings = FindingsOf(CPackageLines(*text), ContentsOf(path, *text), text->empty());
  });
}

}  // namespace velkfile
