#include "profile/line_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "profile/byte_words.h"
#include "profile/names.h"
#include "velkfile/PackageLayout.h"

namespace velkfile::profile {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlockBeginLine = layout::kBlockBeginLine;
constexpr std::string_view kBlockEndLine = layout::kBlockEndLine;

void ClassifyEntry(std::string_view content, std::size_t begin, CLine& line) {
  const std::size_t equals = content.find('=');
  if (equals == std::string_view::npos) {
    // The key with no value: a write of it puts '=' and the value straight
    // after the name.
    line.kind = LineKind::kKeyOnly;
    line.name = Trim(content);
    line.valueBegin =
        begin + static_cast<std::size_t>(line.name.data() - content.data()) + line.name.size();
    line.valueEnd = line.valueBegin;
    return;
  }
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

bool IsLineBreak(char c) {
  return c == '\n' || c == '\r';
}

// The first CR or LF in `bytes` from `from` on; bytes.size() when there is
// none. Bytes up to CR are rare in a line's text, so eight bytes at a time
// are let through when none of them is one, and only a word that holds one
// is looked at byte by byte.
std::size_t FindLineBreak(std::string_view bytes, std::size_t from) {
  std::size_t at = from;
  for (; at + 8 <= bytes.size(); at += 8) {
    const std::uint64_t below = words::BytesBelow(words::LoadWord(bytes.data() + at), '\r' + 1);
    if (below == 0) continue;
    // The lowest byte that answers yes is below CR for certain; the first
    // byte of the word read from memory is its lowest on little-endian
    // machines only, so elsewhere the word is looked at from its start.
    if constexpr (std::endian::native == std::endian::little) {
      at += static_cast<std::size_t>(std::countr_zero(below)) / 8;
    }
    break;
  }
  while (at < bytes.size() && !IsLineBreak(bytes[at])) ++at;
  return at;
}

}  // namespace

std::size_t ContentBegin(std::string_view bytes) {
  return bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

bool HasAtLeastLines(std::string_view bytes, std::size_t count) {
  // Every line takes at least one byte, its line end or its text.
  if (count > bytes.size()) return false;
  // Every line feed ends a line of its own, so `count` of them settle it.
  std::size_t lineFeeds = 0;
  for (std::size_t at = 0; lineFeeds < count; ++lineFeeds, ++at) {
    const void* found = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
    if (found == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
  }
  if (lineFeeds >= count) return true;
  // Fewer line feeds: lone CRs and a last line without a line end count too.
  CLineReader reader(bytes);
  CLine line;
  std::size_t lines = 0;
  while (lines < count && reader.Next(line)) ++lines;
  return lines >= count;
}

CLineReader::CLineReader(std::string_view bytes)
    : m_bytes(bytes),
      m_contentBegin(ContentBegin(bytes)),
      m_pos(m_contentBegin),
      m_lineFeedContentEnd(m_pos),
      m_lineFeedLineEnd(m_pos) {}

bool CLineReader::Next(CLine& line) {
  if (m_pos >= m_bytes.size()) return false;
  line = CLine{};
  line.number = ++m_number;
  line.begin = m_pos;
  const bool startsLineFeedLine = m_pos == m_lineFeedLineEnd;
  if (startsLineFeedLine) StartLineFeedLine();
  const std::string_view whole = m_bytes.substr(m_pos, m_lineFeedContentEnd - m_pos);
  if (m_block == BlockState::kInside) {
    TakeRestOfLineFeedLine(line);
    const bool closes = whole == kBlockEndLine;
    line.kind = closes ? LineKind::kBlockEnd : LineKind::kBlockLine;
    if (closes) m_block = BlockState::kAfter;
    return true;
  }
  // The block operations compare whole lines, so a first line behind a
  // byte-order mark is no begin marker to them, nor to the store.
  const bool behindByteOrderMark = line.begin != 0 && line.begin == m_contentBegin;
  if (m_block == BlockState::kBefore && startsLineFeedLine && !behindByteOrderMark &&
      whole == kBlockBeginLine) {
    TakeRestOfLineFeedLine(line);
    m_block = BlockState::kInside;
    line.kind = LineKind::kBlockBegin;
    return true;
  }
  // Outside the block a lone CR ends a line too.
  const void* found = std::memchr(whole.data(), '\r', whole.size());
  if (found == nullptr) {
    TakeRestOfLineFeedLine(line);
  } else {
    const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - whole.data());
    line.text = whole.substr(0, length);
    m_pos += length + 1;
    line.end = m_pos;
  }
  ClassifyLine(line.text, line.begin, line);
  return true;
}

// With such a key, the line is no block marker, its first byte is no
// blank, ';' or '[', and its first '=' follows the key: Next would take
// it for an entry of that key too.
bool CLineReader::NextIfEntryOf(std::string_view key, CLine& line) {
  if (m_block == BlockState::kInside) return false;
  const std::string_view rest = m_bytes.substr(m_pos);
  if (rest.size() <= key.size() || rest[key.size()] != '=' || !rest.starts_with(key)) return false;
  const std::size_t afterEquals = m_pos + key.size() + 1;
  const std::size_t textEnd = FindTextEnd(afterEquals);
  line = CLine{};
  line.kind = LineKind::kEntry;
  line.number = ++m_number;
  line.begin = m_pos;
  line.name = rest.substr(0, key.size());
  line.text = m_bytes.substr(m_pos, textEnd - m_pos);
  // A lone CR is never the LF line's line end.
  m_pos = textEnd == m_lineFeedContentEnd ? m_lineFeedLineEnd : textEnd + 1;
  line.end = m_pos;
  const std::string_view valueText = m_bytes.substr(afterEquals, textEnd - afterEquals);
  const std::string_view value = Trim(valueText);
  line.valueBegin = value.empty()
                        ? afterEquals
                        : afterEquals + static_cast<std::size_t>(value.data() - valueText.data());
  line.valueEnd = line.valueBegin + value.size();
  return true;
}

bool CLineReader::NextOutsideBody(CLine& line) {
  for (;;) {
    while (PassPlainBodyLine()) {
    }
    if (!Next(line)) return false;
    switch (line.kind) {
      case LineKind::kSection:
      case LineKind::kBlockBegin:
      case LineKind::kBlockLine:
      case LineKind::kBlockEnd:
        return true;
      default:
        break;
    }
  }
}

// Such a line is no block marker, and no section header, whose first
// non-blank character is '['. A line that reaches a lone CR, or the end of
// the bytes without a line end, is left to Next, since Next ends it there
// and the line after it starts inside an LF line.
bool CLineReader::PassPlainBodyLine() {
  if (m_block == BlockState::kInside || m_pos >= m_bytes.size() || m_pos != m_lineFeedLineEnd) {
    return false;
  }
  const char first = m_bytes[m_pos];
  if (first == '[' || IsBlank(first)) return false;
  const std::size_t at = FindLineBreak(m_bytes, m_pos);
  if (at == m_bytes.size()) return false;
  const bool crlf = m_bytes[at] == '\r';
  if (crlf && (at + 1 == m_bytes.size() || m_bytes[at + 1] != '\n')) return false;
  const std::size_t lineEnd = at + (crlf ? 2 : 1);
  ++m_number;
  m_pos = lineEnd;
  m_lineFeedLineEnd = lineEnd;
  m_lineFeedContentEnd = lineEnd;
  return true;
}

// From the start of an LF line one scan for CR or LF finds both ends: where
// the text ends and, unless a lone CR comes first, where the LF line ends.
std::size_t CLineReader::FindTextEnd(std::size_t from) {
  if (m_pos != m_lineFeedLineEnd) {
    const void* found = std::memchr(m_bytes.data() + from, '\r', m_lineFeedContentEnd - from);
    return found == nullptr
               ? m_lineFeedContentEnd
               : static_cast<std::size_t>(static_cast<const char*>(found) - m_bytes.data());
  }
  const std::size_t at = FindLineBreak(m_bytes, from);
  if (at == m_bytes.size()) {
    m_lineFeedContentEnd = at;
    m_lineFeedLineEnd = at;
  } else if (m_bytes[at] == '\n') {
    m_lineFeedContentEnd = at;
    m_lineFeedLineEnd = at + 1;
  } else if (at + 1 < m_bytes.size() && m_bytes[at + 1] == '\n') {
    m_lineFeedContentEnd = at;
    m_lineFeedLineEnd = at + 2;
  } else {
    // A lone CR: the LF line goes on past it.
    StartLineFeedLine();
  }
  return at;
}

void CLineReader::StartLineFeedLine() {
  const std::size_t begin = m_pos;
  const void* found = std::memchr(m_bytes.data() + begin, '\n', m_bytes.size() - begin);
  if (found == nullptr) {
    m_lineFeedLineEnd = m_bytes.size();
    m_lineFeedContentEnd = m_bytes.size();
    return;
  }
  const std::size_t lineFeed =
      static_cast<std::size_t>(static_cast<const char*>(found) - m_bytes.data());
  m_lineFeedLineEnd = lineFeed + 1;
  const bool crlf = lineFeed > begin && m_bytes[lineFeed - 1] == '\r';
  m_lineFeedContentEnd = lineFeed - (crlf ? 1 : 0);
}

void CLineReader::TakeRestOfLineFeedLine(CLine& line) {
  line.text = m_bytes.substr(m_pos, m_lineFeedContentEnd - m_pos);
  m_pos = m_lineFeedLineEnd;
  line.end = m_pos;
}

}  // namespace velkfile::profile
