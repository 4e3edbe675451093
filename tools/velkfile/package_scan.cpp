/*
 * Sorts the lines of a package's text in one pass and indexes what a read could find. The
 * constructor splits the bytes and hands the lines in file order to Classify, which depends on the
 * state that earlier lines left in m_block and m_currentSection. AddSection and AddEntry record
 * the first header of a name, and the first key within it, in two maps of line numbers. FindEntry,
 * EntriesOf and the two value queries answer from those maps once construction is done.
 */
#include "package_scan.h"

#include <velkfile/PackageLayout.h>

#include <algorithm>

namespace velkfile::tool {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char ch) {
  return ch == ' ' || ch == '\t';
}

// Bytes outside A to Z pass unchanged, so the result does not depend on the locale, as that of
// std::tolower would, and multi-byte text stays intact.
char FoldAscii(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string Fold(std::string_view name) {
  std::string folded(TrimBlanks(name));
  std::transform(folded.begin(), folded.end(), folded.begin(), FoldAscii);
  return folded;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t feed = bytes.find('\n');
    std::string_view line = bytes.substr(0, feed);
    // A CR at the end of a last line without LF stays in the text. "a\r\nb\n" gives "a" and "b",
    // with no empty line after the last LF.
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    bytes = feed == std::string_view::npos ? std::string_view() : bytes.substr(feed + 1);
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return Fold(a) == Fold(b);
}

CPackageScan::CPackageScan(std::string bytes) : m_bytes(std::move(bytes)) {
  std::string_view content = m_bytes;
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    content.remove_prefix(kByteOrderMark.size());
    m_firstLineBehindMark = true;
  }
  const std::vector<std::string_view> texts = SplitLines(content);
  // The lines get their final number here and the vector does not grow afterwards, so the pointers
  // that FindEntry, EntriesOf and the block lookups hand out stay valid as long as the scan lives.
  m_lines.resize(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    m_lines[i].number = static_cast<int>(i + 1);
    m_lines[i].text = texts[i];
    Classify(m_lines[i]);
  }
}

// The library compares whole lines with the begin marker, so behind a
// byte-order mark the first line is none.
bool CPackageScan::IsBeginMarkerLine(const ScannedLine& line) const {
  return line.text == layout::kBlockBeginLine && !(line.number == 1 && m_firstLineBehindMark);
}

void CPackageScan::Classify(ScannedLine& line) {
  // Once the block is over m_block stays kAfter, so a second begin line falls through to the tests
  // below and counts as a section header.
  if (m_block != BlockState::kAfter &&
      (m_block == BlockState::kInside || IsBeginMarkerLine(line))) {
    ClassifyBlock(line);
    return;
  }
  line.afterBlock = m_block == BlockState::kAfter;
  const std::string_view trimmed = TrimBlanks(line.text);
  const std::size_t equals = trimmed.find('=');
  // The order of the tests settles the overlaps: ";a=b" is a comment, "[a]=b" is a header, and
  // "[a=b", which has no closing bracket, is an entry with the key "[a".
  if (trimmed.empty()) {
    line.kind = LineKind::kBlank;
  } else if (trimmed.front() == ';') {
    line.kind = LineKind::kComment;
  } else if (trimmed.front() == '[' && trimmed.find(']') != std::string_view::npos) {
    AddSection(line, trimmed);
  } else if (equals != std::string_view::npos && !TrimBlanks(trimmed.substr(0, equals)).empty()) {
    AddEntry(line, trimmed, equals);
  } else {
    line.kind = LineKind::kOther;
  }
}

void CPackageScan::ClassifyBlock(ScannedLine& line) {
  if (m_block == BlockState::kBefore) {
    line.kind = LineKind::kBlockBegin;
    m_block = BlockState::kInside;
  } else if (line.text == layout::kBlockEndLine) {
    line.kind = LineKind::kBlockEnd;
    m_block = BlockState::kAfter;
    // Without this, entries after the block would still count toward the section that was open
    // before it.
    m_currentSection = 0;
  } else {
    line.kind = LineKind::kBlockLine;
  }
}

void CPackageScan::AddSection(ScannedLine& line, std::string_view trimmed) {
  line.kind = LineKind::kSection;
  line.name = TrimBlanks(trimmed.substr(1, trimmed.find(']') - 1));
  const auto [first, added] = m_sectionLines.emplace(Fold(line.name), line.number);
  line.repeats = added ? 0 : first->second;
  m_currentSection = added ? line.number : 0;
}

void CPackageScan::AddEntry(ScannedLine& line, std::string_view trimmed, std::size_t equals) {
  line.kind = LineKind::kEntry;
  line.name = TrimBlanks(trimmed.substr(0, equals));
  // Blanks are trimmed before the quotes go, so blanks inside the quotes survive.
  line.value = Unquote(TrimBlanks(trimmed.substr(equals + 1)));
  line.section = m_currentSection;
  if (m_currentSection == 0) {
    line.unreachable = true;
    return;
  }
  // The header's line number is part of the map key, so the same key may stand in two sections
  // without being a repeat.
  const auto [first, added] =
      m_entryLines.emplace(std::make_pair(m_currentSection, Fold(line.name)), line.number);
  line.repeats = added ? 0 : first->second;
  line.unreachable = !added;
}

int CPackageScan::FirstSectionLine(std::string_view name) const {
  const auto found = m_sectionLines.find(Fold(name));
  return found == m_sectionLines.end() ? 0 : found->second;
}

const ScannedLine* CPackageScan::FindEntry(std::string_view section, std::string_view key) const {
  const int header = FirstSectionLine(section);
  if (header == 0) return nullptr;
  const auto found = m_entryLines.find(std::make_pair(header, Fold(key)));
  return found == m_entryLines.end() ? nullptr : &LineAt(found->second);
}

std::vector<const ScannedLine*> CPackageScan::EntriesOf(std::string_view section) const {
  std::vector<const ScannedLine*> entries;
  const int header = FirstSectionLine(section);
  if (header == 0) return entries;
  for (const ScannedLine& line : m_lines) {
    if (line.kind == LineKind::kEntry && line.section == header && !line.unreachable) {
      entries.push_back(&line);
    }
  }
  return entries;
}

bool CPackageScan::HoldsEmptyValue(std::string_view section, std::string_view key) const {
  const ScannedLine* entry = FindEntry(section, key);
  return entry != nullptr && entry->value.empty();
}

bool CPackageScan::HoldsValue(std::string_view section, std::string_view key) const {
  const ScannedLine* entry = FindEntry(section, key);
  // An empty value counts as held here, since it differs from the sentinel.
  return entry != nullptr && entry->value != layout::kAbsentSentinel;
}

const ScannedLine* CPackageScan::BlockBegin() const {
  const auto found = std::find_if(m_lines.begin(), m_lines.end(), [](const ScannedLine& line) {
    return line.kind == LineKind::kBlockBegin;
  });
  return found == m_lines.end() ? nullptr : &*found;
}

const ScannedLine* CPackageScan::BlockEnd() const {
  const auto found = std::find_if(m_lines.begin(), m_lines.end(), [](const ScannedLine& line) {
    return line.kind == LineKind::kBlockEnd;
  });
  return found == m_lines.end() ? nullptr : &*found;
}

}  // namespace velkfile::tool
