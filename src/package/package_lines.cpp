#include "package/package_lines.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "profile/names.h"

namespace velkfile {

using profile::LineKind;

CPackageLines::CPackageLines(std::string_view bytes) {
  // Sized once: the lines of a long list would otherwise be copied at every
  // growth, and their tables placed again.
  const auto lineFeeds = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  m_lines.reserve(lineFeeds + 1);
  m_entryTable.Reserve(lineFeeds + 1);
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
      break;
    case LineKind::kEntry:
      line.value = profile::Unquote(read.StoredValue(bytes));
      AddEntry(line);
      break;
    case LineKind::kBlockBegin:
      m_blockBegin = line.number;
      m_current = profile::kNone;
      break;
    case LineKind::kBlockEnd:
      m_blockEnd = line.number;
      break;
    default:
      break;
  }
}

// Only the first section of a name counts; the entries under a repeat belong
// to no section a read can find.
void CPackageLines::AddSection(PackageLine& line) {
  const std::size_t first = SectionIndex(line.name);
  if (first != profile::kNone) {
    line.repeats = m_sections[first];
    m_current = profile::kNone;
    return;
  }
  m_current = m_sections.size();
  m_sectionTable.Add(profile::NameHash(line.name), m_current);
  m_sections.push_back(line.number);
}

void CPackageLines::AddEntry(PackageLine& line) {
  if (m_current == profile::kNone) return;
  line.section = m_sections[m_current];
  const std::uint64_t hash = EntryHash(line.section, line.name);
  const std::size_t first = EntryIndex(line.section, line.name, hash);
  if (first != profile::kNone) {
    line.repeats = m_lines[first].number;
    return;
  }
  line.reachable = true;
  m_entryTable.Add(hash, line.number - 1);
}

std::uint64_t CPackageLines::EntryHash(std::size_t section, std::string_view key) {
  return profile::Mix(profile::NameHash(key) + section);
}

std::size_t CPackageLines::SectionIndex(std::string_view name) const {
  return m_sectionTable.Find(profile::NameHash(name), [&](std::size_t i) {
    return profile::SameName(Line(m_sections[i]).name, name);
  });
}

std::size_t CPackageLines::EntryIndex(std::size_t section, std::string_view key,
                                      std::uint64_t hash) const {
  return m_entryTable.Find(hash, [&](std::size_t i) {
    return m_lines[i].section == section && profile::SameName(m_lines[i].name, key);
  });
}

std::uint32_t CPackageLines::SectionLine(std::string_view section) const {
  const std::size_t index = SectionIndex(profile::Trim(section));
  return index == profile::kNone ? 0 : m_sections[index];
}

const PackageLine* CPackageLines::Find(std::string_view section, std::string_view key) const {
  return FindIn(SectionLine(section), key);
}

const PackageLine* CPackageLines::FindIn(std::uint32_t header, std::string_view key) const {
  if (header == 0) return nullptr;
  const std::string_view name = profile::Trim(key);
  const std::size_t index = EntryIndex(header, name, EntryHash(header, name));
  return index == profile::kNone ? nullptr : &m_lines[index];
}

// A section's entries stand between its header and the next header or the
// block, so the walk ends there.
std::vector<const PackageLine*> CPackageLines::EntriesOf(std::string_view section) const {
  std::vector<const PackageLine*> entries;
  const std::uint32_t header = SectionLine(section);
  if (header == 0) return entries;
  for (std::size_t i = header; i < m_lines.size(); ++i) {
    const PackageLine& line = m_lines[i];
    if (line.kind == LineKind::kSection || line.kind == LineKind::kBlockBegin) break;
    if (line.reachable) entries.push_back(&line);
  }
  return entries;
}

}  // namespace velkfile
