#ifndef VELKFILE_PROFILE_SPLICER_H_
#define VELKFILE_PROFILE_SPLICER_H_

// Lossless edits: the loaded bytes written out again with values replaced,
// lines left out and lines added at their places, every other byte as it was.

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velkfile::profile {

// Takes serialised bytes piece by piece, in order; false stops the
// serialisation.
using Writer = std::function<bool(std::string_view piece)>;

// The line end that the new lines of a file get: the one its first line
// that ends at LF ends with; CR in a file whose lines all end at a lone CR
// (it has no LF, so no block either); CRLF when no line has ended yet.
std::string_view LineEndStyleOf(std::string_view bytes);

// Writes the serialised bytes: the loaded bytes, with each change put in at
// its place, the places taken in file order. Small pieces are gathered into
// a buffer before they are handed on; long runs of unchanged bytes go
// straight through. Once `write` has failed, nothing more is handed on.
class CSplicer {
 public:
  CSplicer(std::string_view bytes, std::string_view lineEnd, const Writer& write);
  // Appends the serialised bytes to `out`, for an edit whose result is kept
  // in memory.
  CSplicer(std::string_view bytes, std::string_view lineEnd, std::string& out);

  // Copies the loaded bytes up to `at`, then leaves them out up to `resume`.
  void CopyUpTo(std::size_t at, std::size_t resume);

  // A value as it is stored: quoted when a read would otherwise change it.
  void AppendValue(std::string_view value);
  // '=' and the value, after the name on a line that holds only a key.
  void AppendAssignment(std::string_view value);

  // New lines go at the start of a line; a last line without a line end
  // (LF or a lone CR) gets one first.
  void StartLine();

  void AppendEntryLine(std::string_view key, std::string_view value);
  void AppendHeaderLine(std::string_view name);
  // Bytes that go in as they are, such as lines that carry their own line
  // ends.
  void AppendRaw(std::string_view bytes) { Append(bytes); }
  // How many bytes have been put out so far, and whether the next byte
  // starts a line.
  std::size_t Written() const { return m_written; }
  bool AtLineStart() const { return m_written == 0 || m_last == '\n'; }

  // Copies the rest of the loaded bytes; whether every byte was taken.
  bool Finish();

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  std::string_view NewLineEnd() const;
  // Inline, since a list write appends a few short pieces for every name.
  void Append(std::string_view piece) {
    if (piece.empty()) return;
    m_written += piece.size();
    m_last = piece.back();
    if (m_filled + piece.size() > kBufferSize) {
      AppendPastBuffer(piece);
      return;
    }
    std::memcpy(m_buffer.get() + m_filled, piece.data(), piece.size());
    m_filled += piece.size();
  }
  void AppendPastBuffer(std::string_view piece);
  void Flush();
  void Hand(std::string_view piece);

  std::string_view m_bytes;
  std::string_view m_lineEnd;
  std::size_t m_contentBegin;
  const Writer* m_write = nullptr;
  std::string* m_out = nullptr;
  std::size_t m_copied = 0;
  std::size_t m_written = 0;
  char m_last = '\0';
  std::unique_ptr<char[]> m_buffer;
  std::size_t m_filled = 0;
  bool m_ok = true;
};

}  // namespace velkfile::profile

#endif  // VELKFILE_PROFILE_SPLICER_H_
