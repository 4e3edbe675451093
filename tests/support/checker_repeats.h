#ifndef VELKFILE_TESTS_SUPPORT_CHECKER_REPEATS_H_
#define VELKFILE_TESTS_SUPPORT_CHECKER_REPEATS_H_

// The checker's word on which lines reads pass over as repeats, and which
// found values read as absent, against the profile reader's own scan: for
// the model test on generated packages and for the fuzz target on any
// bytes. Header only, since the fuzz target builds the sources it covers
// itself.

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/field_read.h"
#include "profile/entry_scan.h"
#include "profile/line_reader.h"
#include "profile/names.h"
#include "velkfile/Package.h"
#include "velkfile/PackageLayout.h"

namespace velkfile::testing {

class CCheckerRepeats {
 public:
  // `findings` are the checker's for `bytes`.
  CCheckerRepeats(std::string_view bytes, const std::vector<Finding>& findings) : m_bytes(bytes) {
    for (const Finding& finding : findings) {
      if (finding.kind == FindingKind::kDuplicateSection ||
          finding.kind == FindingKind::kDuplicateKey) {
        m_repeats[static_cast<std::size_t>(finding.line)] = RepeatedLine(finding.message);
      } else if (finding.kind == FindingKind::kSentinelValue ||
                 finding.kind == FindingKind::kNameAbsent) {
        m_readAsAbsent.push_back(static_cast<std::size_t>(finding.line));
      }
    }
  }

  // The first line, up to the block's end marker, on which the findings
  // disagree with the scan, as "line N: what"; empty when none does. A
  // header repeats the first earlier one of its name; an entry of a
  // section that reads find repeats the line the scan finds for its key,
  // unless it is that line; a found entry reads as absent when the scan's
  // value does; an entry of no such section is neither.
  std::string Disagreement() {
    profile::CLineReader reader(m_bytes);
    profile::CLine line;
    while (reader.Next(line) && line.kind != profile::LineKind::kBlockEnd) {
      m_lineBegins.push_back(line.begin);
      const std::string found = Disagreement(line);
      if (!found.empty()) return "line " + std::to_string(line.number) + ": " + found;
    }
    return "";
  }

 private:
  // The number after the last "on line " in a repeat's message: the name
  // before it may hold those words too.
  static std::size_t RepeatedLine(const std::string& message) {
    const std::string_view mark = "on line ";
    const std::size_t at = message.rfind(mark);
    return at == std::string::npos ? 0 : std::stoul(message.substr(at + mark.size()));
  }

  std::size_t RepeatReported(std::size_t line) const {
    const auto found = m_repeats.find(line);
    return found == m_repeats.end() ? 0 : found->second;
  }

  std::string Disagreement(const profile::CLine& line) {
    if (line.kind == profile::LineKind::kSection) return SectionDisagreement(line);
    if (line.kind == profile::LineKind::kBlockBegin) m_inFirst = false;
    if (line.kind != profile::LineKind::kEntry) return "";
    if (m_inFirst) return EntryDisagreement(line);
    if (RepeatReported(line.number) == 0 && !ReportedAbsent(line.number)) return "";
    return "no read finds the line, and it is reported";
  }

  bool ReportedAbsent(std::size_t line) const {
    return std::find(m_readAsAbsent.begin(), m_readAsAbsent.end(), line) != m_readAsAbsent.end();
  }

  std::string SectionDisagreement(const profile::CLine& line) {
    const auto earlier = std::find_if(m_headers.begin(), m_headers.end(), [&](const auto& header) {
      return profile::SameName(header.first, line.name);
    });
    const std::size_t first = earlier == m_headers.end() ? 0 : earlier->second;
    if (first == 0) m_headers.emplace_back(line.name, line.number);
    m_header = line.name;
    m_inFirst = first == 0;
    if (RepeatReported(line.number) == first) return "";
    return "the header repeats line " + std::to_string(first) + ", reported " +
           std::to_string(RepeatReported(line.number));
  }

  std::string EntryDisagreement(const profile::CLine& line) {
    const profile::CPlace place = profile::Locate(m_bytes, m_header, line.name);
    if (!place.found) return "the scan does not find the key";
    // The line that holds the found value: the last one starting before it.
    const auto lines = std::upper_bound(m_lineBegins.begin(), m_lineBegins.end(), place.valueBegin);
    const auto foundLine = static_cast<std::size_t>(lines - m_lineBegins.begin());
    const std::size_t repeats = foundLine == line.number ? 0 : foundLine;
    if (RepeatReported(line.number) != repeats) {
      return "the key repeats line " + std::to_string(repeats) + ", reported " +
             std::to_string(RepeatReported(line.number));
    }
    if (repeats != 0) return "";
    const auto value = profile::FindProfileValue(m_bytes, m_header, line.name);
    const bool absent = value.has_value() && AsRead(*value) == layout::kAbsentSentinel;
    if (absent == ReportedAbsent(line.number)) return "";
    return absent ? "the value reads as absent, not reported" : "reported as absent, it is not";
  }

  std::string_view m_bytes;
  std::map<std::size_t, std::size_t> m_repeats;  // a repeat's line -> the line it names
  std::vector<std::size_t> m_readAsAbsent;
  std::vector<std::size_t> m_lineBegins;                            // of the lines read so far
  std::vector<std::pair<std::string_view, std::size_t>> m_headers;  // the first of each name
  std::string_view m_header;                                        // of the section read
  bool m_inFirst = false;  // in the first section of its name
};

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_CHECKER_REPEATS_H_
