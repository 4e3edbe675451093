#include "standard_output.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace velkfile::tool {
namespace {

// A buffer in front of the C library's unbuffered stdout: each full buffer
// is one write, and the errno of the first that fails is kept, since the
// stream itself keeps only that it failed.
class COutputBuffer : public std::streambuf {
 public:
  COutputBuffer() { setp(m_bytes.data(), m_bytes.data() + m_bytes.size()); }

  std::optional<std::string> Finish() {
    sync();
    if (std::fflush(stdout) != 0 && m_error == 0) m_error = errno != 0 ? errno : EIO;
    if (m_error == 0) return std::nullopt;
    return std::string(std::strerror(m_error));
  }

 protected:
  int_type overflow(int_type ch) override {
    if (!Drain()) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  // Writes what the buffer holds; after a failure nothing more is written,
  // so that the output stops where it broke rather than going on with a gap.
  bool Drain() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
    if (m_error != 0) return false;
    if (size == 0) return true;
    errno = 0;
    if (std::fwrite(m_bytes.data(), 1, size, stdout) == size) return true;
    m_error = errno != 0 ? errno : EIO;
    return false;
  }

  std::array<char, 64 * 1024> m_bytes{};
  int m_error = 0;
};

COutputBuffer& Buffer() {
  static COutputBuffer buffer;
  return buffer;
}

}  // namespace

void CaptureStandardOutput() {
  // Unbuffered, so that a write that fails fails in the call that asked for
  // it, where its errno is still the one that tells why.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::cout.rdbuf(&Buffer());
}

std::optional<std::string> FinishStandardOutput() {
  std::cout.flush();
  return Buffer().Finish();
}

bool StandardOutputIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) == 1;
#endif
}

}  // namespace velkfile::tool
