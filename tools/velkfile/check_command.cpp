// velkfile check: where a package is inconsistent, the way the library reads
// it. The values a host sees come from the library; the line scan says where
// they stand and finds the lines the library passes over.

#include <velkfile/PackageLayout.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "package_file.h"
#include "package_reader.h"
#include "package_scan.h"

namespace velkfile::tool {
namespace {

// Lists of missing keys name at most this many runs; the rest are counted.
constexpr std::size_t kMaxListedRuns = 8;

struct Finding {
  int line;
  std::string message;
};

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// The position a key such as "Property12" names, matched as the reader
// matches keys. Returns false for other keys; `canonical` is false for
// spellings no read asks for (Property0, Property01, positions beyond 32
// bits).
bool ParsePositionKey(std::string_view key, unsigned& position, bool& canonical) {
  const std::string_view prefix = layout::kPropertyKeyPrefix;
  if (key.size() <= prefix.size() || !SameName(key.substr(0, prefix.size()), prefix)) return false;
  const std::string_view digits = key.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return false;
  }
  const auto [stop, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), position);
  canonical = error == std::errc() && stop == digits.data() + digits.size() && position != 0 &&
              digits.front() != '0';
  return true;
}

// Findings point at the line where the library found what they report; the
// scan and the library agree on that, so a missing line is only defended
// against.
int LineOf(const ScannedLine* line) {
  return line != nullptr ? line->number : 0;
}

std::string DescribeRun(unsigned first, unsigned last) {
  if (first == last) return layout::PropertyKey(first);
  return layout::PropertyKey(first) + " to " + layout::PropertyKey(last);
}

class CPackageChecker {
 public:
  CPackageChecker(const std::string& path, const CPackageScan& scan)
      : m_scan(scan), m_reader(path, scan) {}

  std::vector<Finding> Run() {
    CheckLines();
    CheckBlock();
    CollectPositions();
    CheckPropertyList();
    std::stable_sort(m_findings.begin(), m_findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
    return m_findings;
  }

 private:
  void Add(int line, std::string message) { m_findings.push_back({line, std::move(message)}); }

  void CheckLines() {
    bool seenSection = false;
    for (const ScannedLine& line : m_scan.Lines()) {
      if (line.afterBlock) continue;
      if (line.kind == LineKind::kSection) {
        CheckSection(line);
        seenSection = true;
      } else if (line.kind == LineKind::kEntry) {
        CheckEntry(line, seenSection);
      } else if (line.kind == LineKind::kOther) {
        Add(line.number, "neither a section, an entry nor a comment; readers skip it");
      }
    }
  }

  void CheckSection(const ScannedLine& line) {
    if (line.repeats != 0) {
      Add(line.number, "section [" + std::string(line.name) + "] repeats the one on line " +
                           std::to_string(line.repeats) + "; readers use only the first");
    }
    for (const char* words : {layout::kBlockBeginWords, layout::kBlockEndWords}) {
      if (SameName(line.name, words)) {
        Add(line.number, "not exactly [" + std::string(words) + "]" +
                             ", so readers take it for a section, not a backup block marker");
      }
    }
  }

  void CheckEntry(const ScannedLine& line, bool seenSection) {
    if (!seenSection) {
      Add(line.number, "entry before the first section; readers never find it");
    } else if (line.repeats != 0) {
      Add(line.number, "key " + std::string(line.name) + " repeats the one on line " +
                           std::to_string(line.repeats) + "; readers use only the first");
    } else if (!line.unreachable && line.value == layout::kAbsentSentinel) {
      Add(line.number, std::string(line.name) + " holds " + Quoted(layout::kAbsentSentinel) +
                           ", which reads as absent");
    }
  }

  void CheckBlock() {
    const ScannedLine* begin = m_scan.BlockBegin();
    const ScannedLine* end = m_scan.BlockEnd();
    if (begin != nullptr && end == nullptr) {
      Add(begin->number, "the backup block has no end marker, so it runs to the end of the file");
    }
    if (end == nullptr) return;
    for (const ScannedLine& line : m_scan.Lines()) {
      if (line.afterBlock && line.kind != LineKind::kBlank) {
        Add(line.number, "text after the backup block's end marker");
        return;
      }
    }
  }

  void CollectPositions() {
    for (const ScannedLine* entry : m_scan.EntriesOf(layout::kPropertiesSection)) {
      unsigned position = 0;
      bool canonical = false;
      if (!ParsePositionKey(entry->name, position, canonical)) continue;
      if (canonical) {
        m_positions.emplace(position, entry->number);
      } else {
        Add(entry->number, "key " + std::string(entry->name) +
                               " is never read: positions count 1, 2, ... without leading zeros");
      }
    }
  }

  void CheckPropertyList() {
    const ScannedLine* countEntry =
        m_scan.FindEntry(layout::kPropertiesSection, layout::kPropertyCountKey);
    const NumberField count = m_reader.PropertyCount();
    const int countLine = LineOf(countEntry);
    if (count.state == FieldState::kEmpty) {
      Add(countLine, "Number of Properties is empty; readers get no property list");
    } else if (count.state == FieldState::kAbsent) {
      CheckNamesWithoutCount();
    } else {
      const std::string_view stored = countEntry != nullptr ? countEntry->value : "";
      CheckCount(countLine, stored, static_cast<unsigned>(count.value));
    }
  }

  void CheckNamesWithoutCount() {
    if (m_positions.empty()) return;
    const auto& [position, line] = *m_positions.begin();
    Add(line, layout::PropertyKey(position) +
                  " is present but Number of Properties is absent; readers list no properties");
  }

  void CheckCount(int countLine, std::string_view stored, unsigned count) {
    if (stored != std::to_string(count)) {
      Add(countLine,
          "Number of Properties " + Quoted(stored) + " reads as " + std::to_string(count));
    }
    CheckMissingNames(countLine, count);
    for (const auto& [position, line] : m_positions) {
      if (position > count) {
        Add(line, layout::PropertyKey(position) + " lies beyond Number of Properties (" +
                      std::to_string(count) + "); readers ignore it");
      }
    }
    // A count beyond the file's lines cannot be listed, and listing it would
    // only make the library allocate; the missing keys were reported.
    if (count <= m_scan.Lines().size()) CheckListedProperties();
  }

  void CheckMissingNames(int countLine, unsigned count) {
    std::vector<std::string> runs;
    std::size_t moreRuns = 0;
    unsigned next = 1;
    auto addRun = [&](unsigned first, unsigned last) {
      if (runs.size() < kMaxListedRuns) {
        runs.push_back(DescribeRun(first, last));
      } else {
        ++moreRuns;
      }
    };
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
    Add(countLine,
        "Number of Properties is " + std::to_string(count) + ", but the file has no " + list);
  }

  void CheckListedProperties() {
    unsigned listStopsAt = 0;
    for (const PropertyReading& property : m_reader.Properties(listStopsAt)) {
      const ScannedLine* entry =
          m_scan.FindEntry(layout::kPropertiesSection, layout::PropertyKey(property.position));
      if (entry == nullptr) continue;
      if (property.position == listStopsAt) {
        Add(entry->number, layout::PropertyKey(property.position) +
                               " is empty; readers stop there and get no property list");
      } else if (property.name.state == FieldState::kStored) {
        CheckBindings(property, entry->number);
      }
    }
  }

  void CheckBindings(const PropertyReading& property, int nameLine) {
    CheckBinding(property, property.routine, layout::kCalcRoutineKey, nameLine);
    CheckBinding(property, property.display, layout::kObjectDisplayNameKey, nameLine);
  }

  void CheckBinding(const PropertyReading& property, const TextField& binding, const char* key,
                    int nameLine) {
    const std::string name = "property " + Quoted(property.name.text);
    if (binding.state == FieldState::kAbsent) {
      Add(nameLine, name + " has no " + key + " binding");
    } else if (binding.state == FieldState::kEmpty) {
      Add(LineOf(m_scan.FindEntry(property.name.text, key)), name + " has an empty " + key);
    }
  }

  const CPackageScan& m_scan;
  CPackageReader m_reader;
  std::map<unsigned, int> m_positions;  // position -> line of its key
  std::vector<Finding> m_findings;
};

struct CheckOptions {
  std::string file;
};

int RunCheck(const CheckOptions& options) {
  const CPackageScan scan(ReadPackageBytes(options.file));
  const std::vector<Finding> findings = CPackageChecker(options.file, scan).Run();
  for (const Finding& finding : findings) {
    std::cout << options.file << ':' << finding.line << ": " << finding.message << '\n';
  }
  return findings.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace

void AddCheckCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand("check", "Report inconsistencies, one per line");
  check->footer(
      "Reports, as FILE:LINE: message, what is inconsistent in the package as the library reads "
      "it: a property count that disagrees with the name keys, listed properties without "
      "bindings, repeated sections and keys (only the first counts), lines readers skip, a "
      "backup block without an end marker, and text after the block. Exits 0 when clean, 1 "
      "when it found something.");
  AddFileArgument(*check, options->file);
  RecordActionWhenParsed(*check, action, options->file, [options] { return RunCheck(*options); });
}

}  // namespace velkfile::tool
