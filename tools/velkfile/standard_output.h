#ifndef VELKFILE_TOOLS_VELKFILE_STANDARD_OUTPUT_H_
#define VELKFILE_TOOLS_VELKFILE_STANDARD_OUTPUT_H_

// Standard output that is never lost unnoticed: std::cout writes through a
// buffer that keeps the reason of the first write that failed, so that the
// tool can say why and exit with a failure instead of reporting success
// (a full disk, a closed descriptor, a pipe whose reader left while
// SIGPIPE is ignored).

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace velkfile::tool {

// Makes std::cout write through that buffer. Called once, before anything
// is written.
void CaptureStandardOutput();

// Flushes standard output; the system's reason when something written to it
// did not all arrive, nullopt when it did.
std::optional<std::string> FinishStandardOutput();

// Whether standard output is a terminal, where a person reads it.
bool StandardOutputIsTerminal();

// Text gathered in one string, each piece appended where it is made, that
// goes to `out` a block at a time: a listing of many thousand lines builds
// no string for each and makes no call to the stream for each piece.
class COutputBlocks {
 public:
  explicit COutputBlocks(std::ostream& out) : m_out(out) { m_text.reserve(2 * kBlockBytes); }
  COutputBlocks(const COutputBlocks&) = delete;
  COutputBlocks& operator=(const COutputBlocks&) = delete;
  ~COutputBlocks() { Flush(); }

  // Where pieces are appended.
  std::string& Text() { return m_text; }
  // Called once a piece is whole: a full block goes out.
  void PieceDone() {
    if (m_text.size() >= kBlockBytes) Flush();
  }
  void Flush() {
    m_out.write(m_text.data(), static_cast<std::streamsize>(m_text.size()));
    m_text.clear();
  }

 private:
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  std::ostream& m_out;
  std::string m_text;
};

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_STANDARD_OUTPUT_H_
