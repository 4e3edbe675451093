#include "package/package_lines.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "profile/names.h"
#include "velkfile/PackageLayout.h"

namespace velkfile {
namespace {

using profile::LineKind;

// Sections of at most this many lines after their header are searched line
// by line.
constexpr std::uint32_t kScannedLines = 4;

}  // namespace

CPackageLines::CPackageLines(std::string_view bytes) {
  // Sized once: the lines of a long list would otherwise be copied at every
  // growth.
  const auto lineFeeds = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  m_lines.reserve(lineFeeds + 1);
  profile::CLineReader reader(bytes);
  profile::CLine line;
  while (reader.Next(line)) Add(line, bytes);
}

void CPackageLines::Add(const profile::CLine& read, std::string_view bytes) {
  // Line numbers and table items are 32-bit; a file of four billion lines
  // is far beyond any package and beyond the memory these lines would take.
  if (m_lines.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
    throw std::length_error("too many lines to index");
  }
  PackageLine& line = m_lines.emplace_back();
  line.kind = read.kind;
  line.number = static_cast<std::uint32_t>(m_lines.size());
  line.text = read.text;
  line.name = read.name;
  line.afterBlock = m_blockEnd != 0;
  switch (read.kind) {
    case LineKind::kSection:
      AddSection(line);
      return;
    case LineKind::kBlockBegin:
      m_blockBegin = line.number;
      m_current = profile::kNone;
      return;
    case LineKind::kBlockEnd:
      m_blockEnd = line.number;
      return;
    default:
      break;
  }
  if (m_current == profile::kNone) return;
  // Indexed by its length in lines, not in entries: the lines between the
  // entries are searched too.
  CSection& section = m_sections[m_current];
  section.last = line.number;
  if (!section.indexed && section.last - section.header > kScannedLines) IndexSection(section);
  if (read.kind == LineKind::kEntry) {
    line.value = profile::Unquote(read.StoredValue(bytes));
    AddEntry(line);
  } else if (read.kind == LineKind::kKeyOnly) {
    // Reads find the key and, having no value, give the default: the line
    // reads as absent and hides later lines of the key.
    line.value = layout::kAbsentSentinel;
    AddEntry(line);
  }
}

// Only the first section of a name counts; the entries under a repeat belong
// to no section a read can find.
void CPackageLines::AddSection(PackageLine& line) {
  const std::size_t first = SectionIndex(line.name);
  if (first != profile::kNone) {
    line.repeats = m_sections[first].header;
    m_current = profile::kNone;
    return;
  }
  m_current = m_sections.size();
  m_sectionTable.Add(profile::NameHash(line.name), m_current);
  m_sections.push_back({line.number, line.number, false});
}

// The line is its section's last line already; it is not reachable yet, so
// the search does not find it.
void CPackageLines::AddEntry(PackageLine& line) {
  const CSection& section = m_sections[m_current];
  line.section = section.header;
  const PackageLine* first = nullptr;
  if (section.indexed) {
    const std::uint64_t hash = EntryHash(section.header, line.name);
    const std::size_t found = m_entryTable.Find(hash, [&](std::size_t i) {
      return m_lines[i].section == section.header && profile::SameName(m_lines[i].name, line.name);
    });
    if (found == profile::kNone) m_entryTable.Add(hash, line.number - 1);
    first = found == profile::kNone ? nullptr : &m_lines[found];
  } else {
    first = EntryOf(section, line.name);
  }
  if (first != nullptr) {
    line.repeats = first->number;
  } else {
    line.reachable = true;
  }
}

// Puts the entries before the section's last line in the table, which the
// section's lookups use from now on.
void CPackageLines::IndexSection(CSection& section) {
  for (std::uint32_t number = section.header + 1; number < section.last; ++number) {
    const PackageLine& line = Line(number);
    if (line.reachable) m_entryTable.Add(EntryHash(section.header, line.name), number - 1);
  }
  section.indexed = true;
}

std::uint64_t CPackageLines::EntryHash(std::uint32_t header, std::string_view key) {
  return profile::Mix(profile::NameHash(key) + header);
}

std::size_t CPackageLines::SectionIndex(std::string_view name) const {
  const auto matches = [&](std::size_t i) {
    return profile::SameName(Line(m_sections[i].header).name, name);
  };
  const std::size_t next = m_lastSection + 1;  // 0 after kNone
  if (next < m_sections.size() && matches(next)) {
    m_lastSection = next;
  } else {
    m_lastSection = m_sectionTable.Find(profile::NameHash(name), matches);
  }
  return m_lastSection;
}

std::size_t CPackageLines::SectionOfHeader(std::uint32_t header) const {
  if (m_lastSection < m_sections.size() && m_sections[m_lastSection].header == header) {
    return m_lastSection;
  }
  const auto found = std::lower_bound(
      m_sections.begin(), m_sections.end(), header,
      [](const CSection& section, std::uint32_t line) { return section.header < line; });
  if (found == m_sections.end() || found->header != header) return profile::kNone;
  return static_cast<std::size_t>(found - m_sections.begin());
}

const PackageLine* CPackageLines::EntryOf(const CSection& section, std::string_view key) const {
  if (section.indexed) {
    const std::size_t found = m_entryTable.Find(EntryHash(section.header, key), [&](std::size_t i) {
      return m_lines[i].section == section.header && profile::SameName(m_lines[i].name, key);
    });
    return found == profile::kNone ? nullptr : &m_lines[found];
  }
  for (std::uint32_t number = section.header + 1; number <= section.last; ++number) {
    const PackageLine& line = Line(number);
    if (line.reachable && profile::SameName(line.name, key)) return &line;
  }
  return nullptr;
}

std::uint32_t CPackageLines::SectionLine(std::string_view section) const {
  const std::size_t index = SectionIndex(profile::Trim(section));
  return index == profile::kNone ? 0 : m_sections[index].header;
}

const PackageLine* CPackageLines::Find(std::string_view section, std::string_view key) const {
  return FindIn(SectionLine(section), key);
}

const PackageLine* CPackageLines::FindIn(std::uint32_t header, std::string_view key) const {
  if (header == 0) return nullptr;
  const std::size_t index = SectionOfHeader(header);
  if (index == profile::kNone) return nullptr;
  return EntryOf(m_sections[index], profile::Trim(key));
}

// A section's entries stand between its header and its last line.
std::vector<const PackageLine*> CPackageLines::EntriesOf(std::string_view section) const {
  std::vector<const PackageLine*> entries;
  const std::uint32_t header = SectionLine(section);
  if (header == 0) return entries;
  const CSection& found = m_sections[SectionOfHeader(header)];
  for (std::uint32_t number = found.header + 1; number <= found.last; ++number) {
    if (Line(number).reachable) entries.push_back(&Line(number));
  }
  return entries;
}

}  // namespace velkfile
