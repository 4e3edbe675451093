#include "profile/splicer.h"

#include "profile/line_reader.h"
#include "profile/names.h"

namespace velkfile::profile {

std::string_view LineEndStyleOf(std::string_view bytes) {
  const std::size_t lineFeed = bytes.find('\n');
  if (lineFeed == std::string_view::npos) {
    return bytes.find('\r') == std::string_view::npos ? "\r\n" : "\r";
  }
  return lineFeed > 0 && bytes[lineFeed - 1] == '\r' ? "\r\n" : "\n";
}

CSplicer::CSplicer(std::string_view bytes, std::string_view lineEnd, const Writer& write)
    : m_bytes(bytes),
      m_lineEnd(lineEnd),
      m_contentBegin(ContentBegin(bytes)),
      m_write(&write),
      m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

CSplicer::CSplicer(std::string_view bytes, std::string_view lineEnd, std::string& out)
    : m_bytes(bytes),
      m_lineEnd(lineEnd),
      m_contentBegin(ContentBegin(bytes)),
      m_out(&out),
      m_buffer(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

void CSplicer::CopyUpTo(std::size_t at, std::size_t resume) {
  Append(m_bytes.substr(m_copied, at - m_copied));
  m_copied = resume;
}

void CSplicer::AppendValue(std::string_view value) {
  if (!NeedsQuotes(value)) {
    Append(value);
    return;
  }
  Append("\"");
  Append(value);
  Append("\"");
}

void CSplicer::StartLine() {
  if (m_written <= m_contentBegin || m_last == '\n' || m_last == '\r') return;
  Append(m_lineEnd);
}

void CSplicer::AppendAssignment(std::string_view value) {
  Append("=");
  AppendValue(value);
}

void CSplicer::AppendEntryLine(std::string_view key, std::string_view value) {
  const std::string_view lineEnd = NewLineEnd();
  Append(key);
  Append("=");
  AppendValue(value);
  Append(lineEnd);
}

void CSplicer::AppendHeaderLine(std::string_view name) {
  const std::string_view lineEnd = NewLineEnd();
  Append("[");
  Append(name);
  Append("]");
  Append(lineEnd);
}

// The bytes after a lone CR belong to the same LF-ended line as the text
// before it, which is how the block is found. A new line put in before
// such bytes ends with a lone CR too, so that it cannot make them the start
// of an LF-ended line: a marker that stood inside a line must not become
// the block's begin marker.
std::string_view CSplicer::NewLineEnd() const {
  const bool insideLine = m_written > m_contentBegin && m_last == '\r';
  return insideLine && m_copied < m_bytes.size() ? std::string_view("\r") : m_lineEnd;
}

bool CSplicer::Finish() {
  Append(m_bytes.substr(m_copied));
  Flush();
  return m_ok;
}

void CSplicer::AppendPastBuffer(std::string_view piece) {
  Flush();
  if (piece.size() >= kBufferSize) {
    Hand(piece);
  } else {
    std::memcpy(m_buffer.get(), piece.data(), piece.size());
    m_filled = piece.size();
  }
}

void CSplicer::Flush() {
  Hand({m_buffer.get(), m_filled});
  m_filled = 0;
}

void CSplicer::Hand(std::string_view piece) {
  if (!m_ok || piece.empty()) return;
  if (m_out != nullptr) {
    m_out->append(piece);
  } else {
    m_ok = (*m_write)(piece);
  }
}

}  // namespace velkfile::profile
