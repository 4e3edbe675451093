#include "platform/profile_text.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "package/layout.h"

namespace velkfile::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class LineKind { kBlank, kComment, kSection, kEntry, kOther, kBlock };

struct CLine {
  LineKind kind = LineKind::kOther;
  std::size_t begin = 0;
  std::size_t end = 0;    // after the line end; for the block, after its last line
  std::string_view name;  // a section's name or an entry's key, trimmed
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool IsQuotePair(std::string_view value) {
  return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
         value.back() == value.front();
}

std::string_view Unquote(std::string_view stored) {
  return IsQuotePair(stored) ? stored.substr(1, stored.size() - 2) : stored;
}

// Without the quotes, blanks at either end would be trimmed away on the next
// read, and a value that already looks quoted would lose its quotes.
bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return false;
  return IsBlank(value.front()) || IsBlank(value.back()) || IsQuotePair(value);
}

void AppendEncodedValue(std::string_view value, std::string& out) {
  if (!NeedsQuotes(value)) {
    out += value;
    return;
  }
  out += '"';
  out += value;
  out += '"';
}

std::string Bracketed(const char* words) {
  return std::string("[") + words + "]";
}

const std::string& BeginMarker() {
  static const std::string marker = Bracketed(layout::kBlockBeginWords);
  return marker;
}

const std::string& EndMarker() {
  static const std::string marker = Bracketed(layout::kBlockEndWords);
  return marker;
}

std::size_t ContentBegin(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

void ClassifyEntry(std::string_view content, std::size_t begin, CLine& line) {
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) return;
  line.name = Trim(content.substr(0, equals));
  if (line.name.empty()) return;
  line.kind = LineKind::kEntry;
  const std::string_view rest = content.substr(equals + 1);
  const std::string_view value = Trim(rest);
  const std::size_t restBegin = begin + equals + 1;
  line.valueBegin =
      value.empty() ? restBegin : restBegin + static_cast<std::size_t>(value.data() - rest.data());
  line.valueEnd = line.valueBegin + value.size();
}

// `content` is the line without its line end; `begin` is where it starts in
// the bytes.
void ClassifyLine(std::string_view content, std::size_t begin, CLine& line) {
  std::size_t first = 0;
  while (first < content.size() && IsBlank(content[first])) ++first;
  if (first == content.size()) {
    line.kind = LineKind::kBlank;
  } else if (content[first] == ';') {
    line.kind = LineKind::kComment;
  } else if (content[first] == '[') {
    const std::size_t close = content.find(']', first + 1);
    if (close == std::string_view::npos) return;
    line.kind = LineKind::kSection;
    line.name = Trim(content.substr(first + 1, close - first - 1));
  } else {
    ClassifyEntry(content, begin, line);
  }
}

// Hands out the lines of the bytes one at a time, the backup block as a
// single opaque line.
class CLineReader {
 public:
  explicit CLineReader(std::string_view bytes) : m_bytes(bytes), m_pos(ContentBegin(bytes)) {}

  bool Next(CLine& line) {
    if (m_pos >= m_bytes.size()) return false;
    line = CLine{};
    line.begin = m_pos;
    const std::string_view content = NextContent();
    line.end = m_pos;
    if (!m_blockSeen && content == BeginMarker()) {
      m_blockSeen = true;
      line.kind = LineKind::kBlock;
      while (m_pos < m_bytes.size() && NextContent() != EndMarker()) {
      }
      line.end = m_pos;
      return true;
    }
    ClassifyLine(content, line.begin, line);
    return true;
  }

 private:
  std::string_view NextContent() {
    const std::size_t begin = m_pos;
    const void* found = std::memchr(m_bytes.data() + begin, '\n', m_bytes.size() - begin);
    if (found == nullptr) {
      m_pos = m_bytes.size();
      return m_bytes.substr(begin);
    }
    const std::size_t lineFeed =
        static_cast<std::size_t>(static_cast<const char*>(found) - m_bytes.data());
    m_pos = lineFeed + 1;
    const bool crlf = lineFeed > begin && m_bytes[lineFeed - 1] == '\r';
    return m_bytes.substr(begin, lineFeed - begin - (crlf ? 1 : 0));
  }

  std::string_view m_bytes;
  std::size_t m_pos;
  bool m_blockSeen = false;
};

bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsStorableKey(std::string_view key) {
  const std::string_view name = Trim(key);
  if (name.empty() || name.front() == ';' || name.front() == '[') return false;
  return name.find('=') == std::string_view::npos;
}

bool IsStorableSection(std::string_view section) {
  const std::string_view name = Trim(section);
  if (name.empty() || name.find(']') != std::string_view::npos) return false;
  return !SameName(name, layout::kBlockBeginWords) && !SameName(name, layout::kBlockEndWords);
}

// The line end that the new lines of a file get: the one its first line
// ends with, and CRLF when no line has ended yet.
std::string_view LineEndStyleOf(std::string_view bytes) {
  const std::size_t lineFeed = bytes.find('\n');
  if (lineFeed == std::string_view::npos) return "\r\n";
  return lineFeed > 0 && bytes[lineFeed - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreakOrZero(section) || HasLineBreakOrZero(key) || HasLineBreakOrZero(value)) {
    return false;
  }
  return IsStorableKey(key) && IsStorableSection(section);
}

std::optional<std::string_view> FindProfileValue(std::string_view bytes, std::string_view section,
                                                 std::string_view key) {
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  CLineReader reader(bytes);
  CLine line;
  bool inSection = false;
  // Only the first section of the name counts, so the scan ends with it.
  while (reader.Next(line)) {
    if (line.kind == LineKind::kSection || line.kind == LineKind::kBlock) {
      if (inSection) return std::nullopt;
      inSection = line.kind == LineKind::kSection && SameName(line.name, sectionName);
    } else if (inSection && line.kind == LineKind::kEntry && SameName(line.name, keyName)) {
      return Unquote(bytes.substr(line.valueBegin, line.valueEnd - line.valueBegin));
    }
  }
  return std::nullopt;
}

std::size_t CProfileText::CNameHash::operator()(std::string_view name) const {
  std::size_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(Fold(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

bool CProfileText::CNameEqual::operator()(std::string_view a, std::string_view b) const {
  return SameName(a, b);
}

std::size_t CProfileText::CEntryNameHash::operator()(const CEntryName& name) const {
  return CNameHash{}(name.key) ^ (name.section * 0x9E3779B97F4A7C15ull);
}

bool CProfileText::CEntryNameEqual::operator()(const CEntryName& a, const CEntryName& b) const {
  return a.section == b.section && SameName(a.key, b.key);
}

CProfileText::CProfileText(std::string bytes) : m_bytes(std::move(bytes)) {
  Parse();
}

void CProfileText::Parse() {
  m_contentBegin = ContentBegin(m_bytes);
  m_sectionsInsertAt = m_bytes.size();
  m_lineEnd = LineEndStyleOf(m_bytes);
  CLineReader reader(m_bytes);
  CLine line;
  std::size_t current = kNone;  // the section whose lines are being read, if it counts
  while (reader.Next(line)) {
    if (line.kind == LineKind::kBlock) {
      m_sectionsInsertAt = line.begin;
      current = kNone;
    } else if (line.kind == LineKind::kSection) {
      current = kNone;
      if (!m_sectionIndex.try_emplace(line.name, m_sections.size()).second) continue;
      current = m_sections.size();
      m_sections.push_back({line.name, line.end, m_entries.size(), m_entries.size(), {}, false});
    } else if (line.kind == LineKind::kEntry && current != kNone) {
      CSection& section = m_sections[current];
      section.insertAt = line.end;
      if (!m_entryIndex.emplace(CEntryName{current, line.name}, m_entries.size()).second) continue;
      m_entries.push_back({line.name, line.valueBegin, line.valueEnd, std::nullopt, false, false});
      section.entryEnd = m_entries.size();
    }
  }
}

std::size_t CProfileText::SectionIndex(std::string_view name) const {
  const auto found = m_sectionIndex.find(name);
  return found == m_sectionIndex.end() ? kNone : found->second;
}

std::size_t CProfileText::EntryIndex(std::size_t section, std::string_view key) const {
  const auto found = m_entryIndex.find(CEntryName{section, key});
  return found == m_entryIndex.end() ? kNone : found->second;
}

std::string_view CProfileText::StoredValueOf(const CEntry& entry) const {
  return Unquote(
      std::string_view(m_bytes).substr(entry.valueBegin, entry.valueEnd - entry.valueBegin));
}

std::string_view CProfileText::ValueOf(const CEntry& entry) const {
  return entry.newValue ? std::string_view(*entry.newValue) : StoredValueOf(entry);
}

std::optional<std::string_view> CProfileText::Find(std::string_view section,
                                                   std::string_view key) const {
  const std::size_t sectionIndex = SectionIndex(Trim(section));
  if (sectionIndex == kNone) return std::nullopt;
  const std::size_t entryIndex = EntryIndex(sectionIndex, Trim(key));
  if (entryIndex == kNone) return std::nullopt;
  return ValueOf(m_entries[entryIndex]);
}

void CProfileText::ForEachEntry(
    std::string_view section,
    const std::function<void(std::string_view, std::string_view)>& visit) const {
  const std::size_t sectionIndex = SectionIndex(Trim(section));
  if (sectionIndex == kNone) return;
  const CSection& found = m_sections[sectionIndex];
  for (std::size_t i = found.entryBegin; i < found.entryEnd; ++i) {
    visit(m_entries[i].key, ValueOf(m_entries[i]));
  }
  for (const std::size_t i : found.addedEntries) visit(m_entries[i].key, ValueOf(m_entries[i]));
}

EditResult CProfileText::Set(std::string_view section, std::string_view key,
                             std::string_view value) {
  if (!IsStorableEntry(section, key, value)) return EditResult::kRefused;
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  std::size_t sectionIndex = SectionIndex(sectionName);
  if (sectionIndex == kNone) sectionIndex = AddSection(sectionName);
  const std::size_t entryIndex = EntryIndex(sectionIndex, keyName);
  if (entryIndex == kNone) {
    AddEntry(sectionIndex, keyName, value);
    return EditResult::kChanged;
  }
  CEntry& entry = m_entries[entryIndex];
  if (ValueOf(entry) == value) return EditResult::kUnchanged;
  if (entry.added) {
    entry.newValue = std::string(value);
    return EditResult::kChanged;
  }
  if (!entry.edited) m_editedEntries.push_back(entryIndex);
  entry.edited = true;
  // Setting a key back to what the file holds restores the file's own bytes.
  if (StoredValueOf(entry) == value) {
    entry.newValue.reset();
  } else {
    entry.newValue = std::string(value);
  }
  return EditResult::kChanged;
}

std::string_view CProfileText::Keep(std::string_view name) {
  return m_names.emplace_back(name);
}

std::size_t CProfileText::AddSection(std::string_view name) {
  const std::size_t index = m_sections.size();
  CSection section;
  section.name = Keep(name);
  section.insertAt = m_sectionsInsertAt;
  section.added = true;
  m_sections.push_back(std::move(section));
  m_sectionIndex.emplace(m_sections.back().name, index);
  m_addedSections.push_back(index);
  return index;
}

void CProfileText::AddEntry(std::size_t section, std::string_view key, std::string_view value) {
  const std::size_t index = m_entries.size();
  CEntry entry;
  entry.key = Keep(key);
  entry.newValue = std::string(value);
  entry.added = true;
  m_entries.push_back(std::move(entry));
  m_entryIndex.emplace(CEntryName{section, m_entries.back().key}, index);
  CSection& target = m_sections[section];
  if (!target.added && target.addedEntries.empty()) m_grownSections.push_back(section);
  target.addedEntries.push_back(index);
}

void CProfileText::AppendAddedEntries(const CSection& section, std::string& out) const {
  for (const std::size_t i : section.addedEntries) {
    out += m_entries[i].key;
    out += '=';
    AppendEncodedValue(*m_entries[i].newValue, out);
    out += m_lineEnd;
  }
}

// New lines go at the start of a line; a last line without a line end gets
// one first. A CR that ends that line is kept as part of the line by
// putting a full CRLF after it.
void CProfileText::StartLine(std::string& out) const {
  if (out.size() <= m_contentBegin || out.back() == '\n') return;
  out += out.back() == '\r' ? std::string_view("\r\n") : m_lineEnd;
}

std::string CProfileText::Serialise() const {
  enum class Kind { kValue, kKeys, kSections };
  struct CSplice {
    std::size_t begin;
    std::size_t end;
    Kind kind;  // at one place, a section's new keys come before new sections
    std::size_t index;
  };
  std::vector<CSplice> splices;
  splices.reserve(m_editedEntries.size() + m_grownSections.size() + 1);
  for (const std::size_t i : m_editedEntries) {
    const CEntry& entry = m_entries[i];
    if (entry.newValue) splices.push_back({entry.valueBegin, entry.valueEnd, Kind::kValue, i});
  }
  for (const std::size_t i : m_grownSections) {
    splices.push_back({m_sections[i].insertAt, m_sections[i].insertAt, Kind::kKeys, i});
  }
  if (!m_addedSections.empty()) {
    splices.push_back({m_sectionsInsertAt, m_sectionsInsertAt, Kind::kSections, 0});
  }
  std::sort(splices.begin(), splices.end(), [](const CSplice& a, const CSplice& b) {
    return std::tie(a.begin, a.kind) < std::tie(b.begin, b.kind);
  });

  std::string out;
  out.reserve(m_bytes.size() + m_bytes.size() / 8 + 64);
  std::size_t copied = 0;
  for (const CSplice& splice : splices) {
    out.append(m_bytes, copied, splice.begin - copied);
    copied = splice.end;
    if (splice.kind == Kind::kValue) {
      AppendEncodedValue(*m_entries[splice.index].newValue, out);
    } else if (splice.kind == Kind::kKeys) {
      StartLine(out);
      AppendAddedEntries(m_sections[splice.index], out);
    } else {
      StartLine(out);
      AppendAddedSections(out);
    }
  }
  out.append(m_bytes, copied);
  return out;
}

void CProfileText::AppendAddedSections(std::string& out) const {
  for (const std::size_t i : m_addedSections) {
    out += '[';
    out += m_sections[i].name;
    out += ']';
    out += m_lineEnd;
    AppendAddedEntries(m_sections[i], out);
  }
}

}  // namespace velkfile::platform
