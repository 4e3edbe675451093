#include "profile/profile_index.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "profile/line_reader.h"
#include "profile/names.h"

namespace velkfile::profile {

CProfileIndex::CProfileIndex(std::string_view bytes)
    : m_bytes(bytes), m_sectionsInsertAt(bytes.size()), m_lineEnd(LineEndStyleOf(bytes)) {
  Parse();
}

std::uint64_t CProfileIndex::EntryHash(std::size_t section, std::string_view key) {
  return Mix(NameHash(key) + section);
}

void CProfileIndex::Parse() {
  CLineReader reader(m_bytes);
  CLine line;
  std::size_t current = kNone;  // the section whose lines are being read, if it counts
  while (reader.Next(line)) {
    if (line.kind == LineKind::kBlockBegin) {
      m_sectionsInsertAt = line.begin;
      current = kNone;
    } else if (line.kind == LineKind::kSection) {
      current = AddLoadedSection(line);
    } else if (HoldsKey(line.kind) && current != kNone) {
      AddLoadedEntry(current, line);
    }
  }
  m_loadedEntries = m_entries.size();
  IndexLoadedEntries();
}

// Done apart from the scan, in a loop of its own: each entry's slot is a
// cache miss, and with nothing else in the loop the processor has several
// of them under way at once.
void CProfileIndex::IndexLoadedEntries() {
  m_entryTable.Reserve(m_entries.size());
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    CEntry& entry = m_entries[i];
    const std::uint64_t hash = EntryHash(entry.section, entry.key);
    if (EntryIndex(entry.section, entry.key, hash) != kNone) {
      entry.repeat = true;
    } else {
      m_entryTable.Add(hash, i);
    }
  }
}

// The new section's index, or kNone when it repeats an earlier one.
std::size_t CProfileIndex::AddLoadedSection(const CLine& line) {
  const std::uint64_t hash = NameHash(line.name);
  if (SectionIndex(line.name, hash) != kNone) return kNone;
  const std::size_t index = m_sections.size();
  m_sectionTable.Add(hash, index);
  m_sections.push_back({line.name, line.end, m_entries.size(), m_entries.size(), {}, false});
  return index;
}

void CProfileIndex::AddLoadedEntry(std::size_t section, const CLine& line) {
  // As in Locate: new keys go after the last line that holds a key.
  m_sections[section].insertAt = line.end;
  CEntry entry;
  entry.key = line.name;
  entry.section = static_cast<std::uint32_t>(section);
  entry.valueBegin = line.valueBegin;
  entry.valueEnd = line.valueEnd;
  entry.keyOnly = line.kind == LineKind::kKeyOnly;
  m_entries.push_back(entry);
  m_sections[section].entryEnd = m_entries.size();
}

std::size_t CProfileIndex::SectionIndex(std::string_view name, std::uint64_t hash) const {
  return m_sectionTable.Find(hash,
                             [&](std::size_t i) { return SameName(m_sections[i].name, name); });
}

std::size_t CProfileIndex::EntryIndex(std::size_t section, std::string_view key,
                                      std::uint64_t hash) const {
  return m_entryTable.Find(hash, [&](std::size_t i) {
    return m_entries[i].section == section && SameName(m_entries[i].key, key);
  });
}

// Lookups come in runs on one section.
std::size_t CProfileIndex::SectionToUse(std::string_view name) const {
  if (m_lastSection == kNone || !SameName(m_sections[m_lastSection].name, name)) {
    m_lastSection = SectionIndex(name, NameHash(name));
  }
  return m_lastSection;
}

// Lists are read and written key after key in the order the file holds
// them, so the entry after the last one is tried before the table, whose
// probes miss the cache. Leaving repeats aside, a section and key have one
// entry at most, so a match is the entry.
std::size_t CProfileIndex::EntryToUse(std::size_t section, std::string_view key) const {
  const std::size_t next = m_lastEntry + 1;  // 0 after kNone
  if (next < m_entries.size() && !m_entries[next].repeat && m_entries[next].section == section &&
      SameName(m_entries[next].key, key)) {
    m_lastEntry = next;
  } else {
    m_lastEntry = EntryIndex(section, key, EntryHash(section, key));
  }
  return m_lastEntry;
}

std::string_view CProfileIndex::StoredValueOf(const CEntry& entry) const {
  return Unquote(m_bytes.substr(entry.valueBegin, entry.valueEnd - entry.valueBegin));
}

std::optional<std::string_view> CProfileIndex::ValueOf(const CEntry& entry) const {
  if (entry.hasNewValue) return entry.newValue;
  if (entry.keyOnly) return std::nullopt;
  return StoredValueOf(entry);
}

std::optional<std::string_view> CProfileIndex::Find(std::string_view section,
                                                    std::string_view key) const {
  const std::size_t sectionIndex = SectionToUse(section);
  if (sectionIndex == kNone) return std::nullopt;
  const std::size_t entryIndex = EntryToUse(sectionIndex, key);
  if (entryIndex == kNone) return std::nullopt;
  return ValueOf(m_entries[entryIndex]);
}

EditResult CProfileIndex::Set(std::string_view section, std::string_view key,
                              std::string_view value) {
  std::size_t sectionIndex = SectionToUse(section);
  if (sectionIndex == kNone) sectionIndex = AddSection(section);
  const std::size_t entryIndex = EntryToUse(sectionIndex, key);
  if (entryIndex == kNone) {
    AddEntry(sectionIndex, key, value);
    return EditResult::kChanged;
  }
  CEntry& entry = m_entries[entryIndex];
  if (ValueOf(entry) == value) return EditResult::kUnchanged;
  // Setting an edited key back to what the file holds restores the file's
  // own bytes. An entry not edited yet reads as the file, so differs here;
  // a key only line holds no value to go back to.
  if (entry.hasNewValue && !entry.added && !entry.keyOnly && StoredValueOf(entry) == value) {
    entry.hasNewValue = false;
  } else {
    entry.newValue = m_kept.Keep(value);
    entry.hasNewValue = true;
  }
  return EditResult::kChanged;
}

std::size_t CProfileIndex::AddSection(std::string_view name) {
  const std::size_t index = m_sections.size();
  m_sectionTable.Add(NameHash(name), index);
  CSection section;
  section.name = m_kept.Keep(name);
  section.insertAt = m_sectionsInsertAt;
  section.added = true;
  m_sections.push_back(std::move(section));
  m_addedSections.push_back(index);
  m_lastSection = index;
  return index;
}

void CProfileIndex::AddEntry(std::size_t section, std::string_view key, std::string_view value) {
  const std::size_t index = m_entries.size();
  m_entryTable.Add(EntryHash(section, key), index);
  CEntry entry;
  entry.key = m_kept.Keep(key);
  entry.newValue = m_kept.Keep(value);
  entry.section = static_cast<std::uint32_t>(section);
  entry.hasNewValue = true;
  entry.added = true;
  m_entries.push_back(entry);
  m_lastEntry = index;
  CSection& target = m_sections[section];
  if (!target.added && target.addedEntries.empty()) m_grownSections.push_back(section);
  target.addedEntries.push_back(index);
}

// In file order; at one place, a section's added keys come before added
// sections, which have the largest section number, kNone.
std::vector<CProfileIndex::CInsertion> CProfileIndex::Insertions() const {
  std::vector<CInsertion> insertions;
  insertions.reserve(m_grownSections.size() + 1);
  for (const std::size_t i : m_grownSections) insertions.push_back({m_sections[i].insertAt, i});
  if (!m_addedSections.empty()) insertions.push_back({m_sectionsInsertAt, kNone});
  std::sort(insertions.begin(), insertions.end(), [](const CInsertion& a, const CInsertion& b) {
    return std::tie(a.at, a.section) < std::tie(b.at, b.section);
  });
  return insertions;
}

void CProfileIndex::Insert(const CInsertion& insertion, CSplicer& out) const {
  out.CopyUpTo(insertion.at, insertion.at);
  out.StartLine();
  if (insertion.section != kNone) {
    AppendAddedEntries(m_sections[insertion.section], out);
    return;
  }
  for (const std::size_t i : m_addedSections) {
    out.AppendHeaderLine(m_sections[i].name);
    AppendAddedEntries(m_sections[i], out);
  }
}

// The loaded entries are in file order, so walking them meets every changed
// value in file order too; the few places where lines are added are merged
// in on the way. A place never lies inside a value, and one at a value's end
// (the last line, without a line end) comes after the value.
bool CProfileIndex::Serialise(const Writer& write) const {
  const std::vector<CInsertion> insertions = Insertions();
  auto next = insertions.begin();
  CSplicer out(m_bytes, m_lineEnd, write);
  for (std::size_t i = 0; i < m_loadedEntries; ++i) {
    const CEntry& entry = m_entries[i];
    if (!entry.hasNewValue) continue;
    for (; next != insertions.end() && next->at < entry.valueBegin; ++next) Insert(*next, out);
    out.CopyUpTo(entry.valueBegin, entry.valueEnd);
    if (entry.keyOnly) {
      out.AppendAssignment(entry.newValue);
    } else {
      out.AppendValue(entry.newValue);
    }
  }
  for (; next != insertions.end(); ++next) Insert(*next, out);
  return out.Finish();
}

void CProfileIndex::AppendAddedEntries(const CSection& section, CSplicer& out) const {
  for (const std::size_t i : section.addedEntries) {
    out.AppendEntryLine(m_entries[i].key, m_entries[i].newValue);
  }
}

}  // namespace velkfile::profile
