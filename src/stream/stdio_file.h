#ifndef VELKFILE_STREAM_STDIO_FILE_H_
#define VELKFILE_STREAM_STDIO_FILE_H_

// CStdioFile: a buffered byte and text-line stream over one file.
//
// A write-capable stream on a regular file (or on a missing one it may
// create) never changes the file in place. Its bytes go to a replacement in
// the same directory, and only Close puts that in the file's place, in one
// atomic rename. Abort, a failed Close, or destruction without Close leaves
// the file exactly as it was (and a missing file missing). While such a
// stream is open it holds the file's update lock, so profile writes from
// other threads or processes wait instead of being lost by the replacement.
//
// A FIFO or device opened write-only is written in place: it has no content
// that could be replaced, and Abort cannot take back what reached it. Its
// Open waits, as the system's does, for a FIFO to have a reader. Opened any
// other way it fails to open, so that no reader ever blocks on one.
//
// Positions: before the first write, a stream that keeps the file's content
// reads the original bytes and may seek anywhere. The first write at position
// p takes over the original's bytes [0, p); later writes follow one another.
// Close appends the original's bytes beyond the written end, unless SetLength
// cut the file there. Once writing has begun the position only moves forward
// with the writes.
//
// Failures raise CFileException* carrying the system's error code, except in
// Open (which returns 0) and Abort (which never raises). Misuse of the stream
// itself, an operation that its state does not allow, raises the C library's
// errno value for it (EBADF, ESPIPE, EINVAL).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "velkfile/Types.h"

namespace velkfile::stream {

using platform::CInputFile;
using platform::COutputFile;
using platform::CReplacement;
using platform::CUpdateLock;
using platform::FileKind;
using platform::Inspect;
using platform::IoStatus;

class CStdioFile {
 public:
  // Open flags; one access value combined with any of the other bits.
  static constexpr unsigned modeRead = 0x0000;
  static constexpr unsigned modeWrite = 0x0001;
  static constexpr unsigned modeReadWrite = 0x0002;
  static constexpr unsigned modeCreate = 0x1000;
  // With modeCreate: keep an existing file's content instead of emptying it.
  static constexpr unsigned modeNoTruncate = 0x2000;
  // Reading drops a CR directly before LF; writing stores each LF as CR LF.
  static constexpr unsigned typeText = 0x4000;

  enum SeekPosition : unsigned { begin = 0, current = 1, end = 2 };

  // How much a write-capable stream holds before it passes bytes on.
  static constexpr std::size_t kWriteBufferBytes = 64 * 1024;

  CStdioFile();
  // Abort()s a stream that is still open.
  ~CStdioFile();
  CStdioFile(const CStdioFile&) = delete;
  CStdioFile& operator=(const CStdioFile&) = delete;

  // Opens `path` by `flags`. Returns 0, raising nothing, when the file
  // cannot be opened: missing without modeCreate, a directory, a FIFO or
  // device not opened write-only, a file the caller may not write, an
  // update lock that cannot be taken, or a system failure. The cause is then
  // recorded as the thread's last failure, and `error`, when given, receives
  // its system error code and the path. A read-only stream never creates a
  // file. Opening an open stream fails.
  BOOL Open(const char* path, unsigned flags, CFileException* error = nullptr);

  // Reads the next line into `line`, without its line end. Returns 0,
  // with `line` emptied, when no byte is left; a last line without a line
  // end is still delivered.
  BOOL ReadString(CStringA& line);
  // Writes `text` up to its zero terminator (nothing for a null pointer).
  void WriteString(const char* text);

  // Raw bytes, never translated: Read returns the count read, 0 at the end.
  unsigned Read(void* buffer, unsigned count);
  void Write(const void* buffer, unsigned count);

  // Returns the new position. Once writing has begun, only the current
  // position may be sought.
  std::uint64_t Seek(std::int64_t offset, unsigned from);
  std::uint64_t SeekToEnd() { return Seek(0, end); }
  std::uint64_t GetPosition() const;
  std::uint64_t GetLength() const;
  // Ends the file at the current position (the only length supported).
  void SetLength(std::uint64_t length);

  // Passes buffered bytes on to the system, so a full disk or a size limit
  // is reported here rather than at Close.
  void Flush();
  // Writes out what is held and puts the new content in place. On failure
  // the file is as it was before Open, and the stream is closed all the same.
  void Close();
  // Closes without putting anything in place. Never raises.
  void Abort();

  bool IsOpen() const { return m_kind != Kind::kClosed; }

 private:
  enum class Kind { kClosed, kReader, kReplacing, kInPlace };

  BOOL OpenForWriting(unsigned flags, IoStatus& status);
  void CheckOpen() const;
  void CheckReadable() const;
  void CheckWritable();
  [[noreturn]] void Raise(int error) const;
  // Raises `error` and keeps the stream from ever putting content in place.
  [[noreturn]] void Break(int error);

  void AllocateWriteBuffer();
  bool FillReadBuffer();
  std::size_t LengthWithoutLineEnd(const char* text, std::size_t length) const;
  void StartWritingAt(std::uint64_t position);
  void CopyOriginal(std::uint64_t from, std::uint64_t to);
  void Append(std::string_view bytes);
  void PassOn(std::string_view bytes);
  void PutInPlace();
  void ReleaseAll();

  Kind m_kind = Kind::kClosed;
  bool m_text = false;
  bool m_canRead = false;
  bool m_canWrite = false;
  std::string m_path;
  int m_failure = 0;  // the error that broke a writer

  // Reading, and the original content where it is kept.
  CInputFile m_input;
  std::uint64_t m_originalSize = 0;
  std::unique_ptr<char[]> m_readBuffer;
  std::size_t m_readAt = 0;      // next unread byte of the buffer
  std::size_t m_readEnd = 0;     // bytes the buffer holds
  std::uint64_t m_readBase = 0;  // file position of the buffer's first byte

  // Writing.
  bool m_writing = false;
  bool m_cut = false;
  bool m_createsFile = false;   // Close makes a file even without a write
  std::uint64_t m_newSize = 0;  // bytes of new content, buffered ones included
  std::unique_ptr<char[]> m_writeBuffer;
  std::size_t m_writeUsed = 0;  // bytes the write buffer holds
  std::optional<CUpdateLock> m_lock;
  CReplacement m_replacement;
  COutputFile m_output;
};

}  // namespace velkfile::stream

#endif  // VELKFILE_STREAM_STDIO_FILE_H_
