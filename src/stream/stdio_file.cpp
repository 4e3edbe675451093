#include "stream/stdio_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "types/failure_record.h"

namespace velkfile::stream {
namespace {

constexpr std::size_t kReadBufferBytes = 64 * 1024;
constexpr unsigned kAccessBits = 0x0003;

// The system's own reason for not reading `path` (missing, or not a regular
// file), so that the cause reads as the system's error on every platform.
IoStatus RefusalToRead(const std::string& path) {
  CInputFile probe;
  IoStatus status = probe.Open(path);
  if (status.ok()) status = IoStatus::Fail(EAGAIN, path);  // it changed under us
  return status;
}

}  // namespace

CStdioFile::CStdioFile() = default;

CStdioFile::~CStdioFile() {
  Abort();
}

BOOL CStdioFile::Open(const char* path, unsigned flags, CFileException* error) {
  if (IsOpen()) {
    if (error != nullptr) error->m_cause = EBUSY;
    return false;
  }
  m_path = path != nullptr ? path : "";
  m_text = (flags & typeText) != 0;
  const unsigned access = flags & kAccessBits;
  IoStatus status;
  bool opened = false;
  if (access == kAccessBits) {
    status = IoStatus::Fail(EINVAL, m_path);
  } else if (access == modeRead) {
    status = m_input.Open(m_path);
    if (status.ok()) {
      m_kind = Kind::kReader;
      m_canRead = true;
      m_originalSize = m_input.Size();
      opened = true;
    }
  } else {
    opened = OpenForWriting(flags, status);
  }
  if (!opened) {
    // A file opened to be written fails as a write.
    const bool writes = access != modeRead;
    detail::RecordFailure(
        detail::SystemFailure(status, writes ? ErrorCode::kWriteError : ErrorCode::kReadError,
                              writes ? "cannot open for writing" : "cannot read"));
    if (error != nullptr) {
      error->m_cause = status.error;
      error->m_strFileName = CStringA(std::string_view(m_path));
    }
    ReleaseAll();
  }
  return opened;
}

BOOL CStdioFile::OpenForWriting(unsigned flags, IoStatus& status) {
  const bool readWrite = (flags & kAccessBits) == modeReadWrite;
  FileKind kind = FileKind::kMissing;
  if (status = Inspect(m_path, kind); !status.ok()) return false;
  if (kind == FileKind::kOther) {
    // A FIFO or device has no content to keep or replace. Reading one could
    // block, so only a write-only stream may have it.
    if (readWrite) {
      status = RefusalToRead(m_path);
      return false;
    }
    status = m_output.Open(m_path);
    if (!status.ok()) return false;
    m_kind = Kind::kInPlace;
    m_canWrite = true;
    m_writing = true;
    AllocateWriteBuffer();
    return true;
  }
  // Held from here to Close: a profile write made meanwhile would otherwise
  // be lost when the replacement takes the file's place. Nothing is written
  // without it.
  m_lock.emplace();
  if (status = m_lock->Acquire(m_path); !status.ok()) return false;
  if (status = Inspect(m_path, kind); !status.ok()) return false;
  const bool create = (flags & modeCreate) != 0;
  if (kind == FileKind::kMissing && !create) {
    status = RefusalToRead(m_path);
    return false;
  }
  status = m_replacement.Begin(m_path);  // refuses a directory
  if (!status.ok()) return false;
  const bool truncate = create && (flags & modeNoTruncate) == 0;
  if (kind == FileKind::kRegular && !truncate) {
    status = m_input.Open(m_path);
    if (!status.ok()) return false;
    m_originalSize = m_input.Size();
  }
  m_kind = Kind::kReplacing;
  m_canRead = readWrite;
  m_canWrite = true;
  m_createsFile = truncate || kind == FileKind::kMissing;
  return true;
}

void CStdioFile::CheckOpen() const {
  if (!IsOpen()) Raise(EBADF);
}

void CStdioFile::CheckReadable() const {
  CheckOpen();
  if (!m_canRead) Raise(EBADF);
  // The new content is written in one forward pass, so reading on once it
  // has begun would leave a gap it cannot fill.
  if (m_writing) Raise(ESPIPE);
}

void CStdioFile::CheckWritable() {
  // Only an open, writable stream is ever writing.
  if (m_writing && m_failure == 0) return;
  CheckOpen();
  if (!m_canWrite) Raise(EBADF);
  if (m_failure != 0) Raise(m_failure);
  if (!m_writing) StartWritingAt(GetPosition());
}

void CStdioFile::Raise(int error) const {
  AfxThrowFileException(error, m_path.c_str());
}

void CStdioFile::Break(int error) {
  m_failure = error;
  m_writeUsed = 0;
  Raise(error);
}

void CStdioFile::AllocateWriteBuffer() {
  if (!m_writeBuffer) m_writeBuffer = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);
}

bool CStdioFile::FillReadBuffer() {
  if (!m_input.IsOpen()) return false;
  if (!m_readBuffer) m_readBuffer = std::make_unique_for_overwrite<char[]>(kReadBufferBytes);
  m_readBase += m_readEnd;
  m_readAt = 0;
  m_readEnd = 0;
  std::size_t got = 0;
  const IoStatus status = m_input.Read(m_readBuffer.get(), kReadBufferBytes, got);
  if (!status.ok()) Raise(status.error);
  m_readEnd = got;
  return got > 0;
}

BOOL CStdioFile::ReadString(CStringA& line) {
  CheckReadable();
  std::string carried;  // a line that spans buffer fills
  bool gotAny = false;
  bool ended = false;
  while (!ended && (m_readAt < m_readEnd || FillReadBuffer())) {
    gotAny = true;
    const char* start = m_readBuffer.get() + m_readAt;
    const std::size_t available = m_readEnd - m_readAt;
    const auto* lineFeed = static_cast<const char*>(std::memchr(start, '\n', available));
    ended = lineFeed != nullptr;
    const std::size_t length = ended ? static_cast<std::size_t>(lineFeed - start) : available;
    m_readAt += ended ? length + 1 : length;
    if (ended && carried.empty()) {
      // Into the line's own storage: no allocation per line when lines are
      // read one after another.
      line.SetString({start, LengthWithoutLineEnd(start, length)});
      return true;
    }
    carried.append(start, length);
  }
  if (ended) carried.resize(LengthWithoutLineEnd(carried.data(), carried.size()));
  line.SetString(carried);
  return gotAny;
}

std::size_t CStdioFile::LengthWithoutLineEnd(const char* text, std::size_t length) const {
  // In text mode a CR directly before the LF belongs to the line end.
  return m_text && length > 0 && text[length - 1] == '\r' ? length - 1 : length;
}

unsigned CStdioFile::Read(void* buffer, unsigned count) {
  CheckReadable();
  auto* out = static_cast<char*>(buffer);
  unsigned done = 0;
  while (done < count && (m_readAt < m_readEnd || FillReadBuffer())) {
    const std::size_t take = std::min<std::size_t>(count - done, m_readEnd - m_readAt);
    std::memcpy(out + done, m_readBuffer.get() + m_readAt, take);
    m_readAt += take;
    done += static_cast<unsigned>(take);
  }
  return done;
}

void CStdioFile::WriteString(const char* text) {
  CheckWritable();
  if (text == nullptr) return;
  std::string_view rest(text);
  if (!m_text) {
    Append(rest);
    return;
  }
  for (std::size_t lineFeed; (lineFeed = rest.find('\n')) != std::string_view::npos;) {
    Append(rest.substr(0, lineFeed));
    Append("\r\n");
    rest.remove_prefix(lineFeed + 1);
  }
  Append(rest);
}

void CStdioFile::Write(const void* buffer, unsigned count) {
  CheckWritable();
  Append(std::string_view(static_cast<const char*>(buffer), count));
}

// The replacement starts as the original up to the position where the first
// write lands, so that the write overlays the file as an in-place write would.
void CStdioFile::StartWritingAt(std::uint64_t position) {
  m_writing = true;
  AllocateWriteBuffer();
  m_readAt = m_readEnd = 0;
  const std::uint64_t kept = std::min(position, m_input.IsOpen() ? m_originalSize : 0);
  CopyOriginal(0, kept);
  static constexpr char kZeros[4096] = {};
  while (m_newSize < position) {
    const std::uint64_t gap = std::min<std::uint64_t>(position - m_newSize, sizeof kZeros);
    Append(std::string_view(kZeros, static_cast<std::size_t>(gap)));
  }
}

void CStdioFile::CopyOriginal(std::uint64_t from, std::uint64_t to) {
  if (from >= to) return;
  if (!m_readBuffer) m_readBuffer = std::make_unique_for_overwrite<char[]>(kReadBufferBytes);
  if (const IoStatus status = m_input.Seek(from); !status.ok()) Break(status.error);
  for (std::uint64_t left = to - from; left > 0;) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadBufferBytes));
    const IoStatus status = m_input.Read(m_readBuffer.get(), want, got);
    if (!status.ok()) Break(status.error);
    // The original shrank under us; what is gone cannot be copied.
    if (got == 0) Break(EIO);
    Append(std::string_view(m_readBuffer.get(), got));
    left -= got;
  }
}

void CStdioFile::Append(std::string_view bytes) {
  if (bytes.size() <= kWriteBufferBytes - m_writeUsed) {
    std::memcpy(m_writeBuffer.get() + m_writeUsed, bytes.data(), bytes.size());
    m_writeUsed += bytes.size();
  } else {
    Flush();
    if (bytes.size() >= kWriteBufferBytes) {
      PassOn(bytes);
    } else {
      std::memcpy(m_writeBuffer.get(), bytes.data(), bytes.size());
      m_writeUsed = bytes.size();
    }
  }
  m_newSize += bytes.size();
}

void CStdioFile::PassOn(std::string_view bytes) {
  if (m_failure != 0) Raise(m_failure);
  const IoStatus status =
      m_kind == Kind::kInPlace ? m_output.Write(bytes) : m_replacement.Write(bytes);
  if (!status.ok()) Break(status.error);
}

void CStdioFile::Flush() {
  CheckOpen();
  if (m_writeUsed == 0) return;
  PassOn(std::string_view(m_writeBuffer.get(), m_writeUsed));
  m_writeUsed = 0;
}

std::uint64_t CStdioFile::Seek(std::int64_t offset, unsigned from) {
  CheckOpen();
  if (from > end) Raise(EINVAL);
  std::uint64_t base = 0;
  if (from == current) base = GetPosition();
  if (from == end) base = GetLength();
  // Written so that even the most negative offset has a magnitude.
  const std::uint64_t back = offset < 0 ? static_cast<std::uint64_t>(-(offset + 1)) + 1 : 0;
  if (back > base) Raise(EINVAL);
  const std::uint64_t target = offset < 0 ? base - back : base + static_cast<std::uint64_t>(offset);
  if (target == GetPosition()) return target;
  if (m_writing) Raise(ESPIPE);
  if (m_input.IsOpen()) {
    if (const IoStatus status = m_input.Seek(target); !status.ok()) Raise(status.error);
  }
  m_readBase = target;
  m_readAt = m_readEnd = 0;
  return target;
}

std::uint64_t CStdioFile::GetPosition() const {
  return m_writing ? m_newSize : m_readBase + m_readAt;
}

std::uint64_t CStdioFile::GetLength() const {
  const std::uint64_t kept = m_input.IsOpen() && !m_cut ? m_originalSize : 0;
  return std::max(m_writing ? m_newSize : 0, kept);
}

void CStdioFile::SetLength(std::uint64_t length) {
  CheckOpen();
  if (m_kind == Kind::kInPlace || length != GetPosition()) Raise(EINVAL);
  CheckWritable();
  m_cut = true;
}

void CStdioFile::PutInPlace() {
  if (m_kind == Kind::kReader) return;
  if (m_failure != 0) Raise(m_failure);
  if (m_kind == Kind::kInPlace) {
    Flush();
    if (const IoStatus status = m_output.Close(); !status.ok()) Raise(status.error);
    return;
  }
  if (!m_writing && !m_createsFile) return;  // unchanged: nothing to replace
  if (!m_writing) StartWritingAt(0);
  if (!m_cut && m_input.IsOpen()) CopyOriginal(m_newSize, m_originalSize);
  Flush();
  // Some systems refuse to rename over a file that is still open.
  m_input.Close();
  if (const IoStatus status = m_replacement.Commit(); !status.ok()) {
    // The exception carries the system's code alone; the record says that
    // the new content is in place, which a caller would otherwise take for
    // a failed save that changed nothing.
    if (status.cause == ErrorCode::kNotDurable) {
      detail::RecordIfMemoryAllows(
          [&] { return detail::SystemFailure(status, ErrorCode::kWriteError, "cannot write"); });
    }
    Raise(status.error);
  }
}

void CStdioFile::Close() {
  if (!IsOpen()) return;
  try {
    PutInPlace();
  } catch (...) {
    ReleaseAll();
    throw;
  }
  ReleaseAll();
}

void CStdioFile::Abort() {
  ReleaseAll();
}

void CStdioFile::ReleaseAll() {
  m_replacement.Abandon();
  m_input.Close();
  static_cast<void>(m_output.Close());
  m_lock.reset();
  m_kind = Kind::kClosed;
  m_canRead = m_canWrite = false;
  m_failure = 0;
  m_originalSize = 0;
  m_readAt = m_readEnd = 0;
  m_readBase = 0;
  m_writing = m_cut = m_createsFile = false;
  m_newSize = 0;
  m_writeUsed = 0;
}

}  // namespace velkfile::stream
