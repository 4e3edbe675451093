// Embedded backup block: the run of raw lines between the marker lines at
// the end of a package file, written, read back, tested and copied into a
// backup file of its own.
//
// These operations bypass the profile store and treat the package file as a
// text stream. Lines are compared whole and byte for byte with the markers.
// Writes go through streams that replace their file only when closed, so a
// write that fails anywhere leaves the file as it was. A stream that cannot
// open its file has recorded why (a lock it could not take, say, which its
// cause code alone would not tell), so the operations then only return 0.
// The block's bytes are laid out, and its lines refused, in backup_layout.h.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "package/backup_layout.h"
#include "package/operation.h"
#include "platform/file_system.h"
#include "profile/profile_store.h"
#include "profile/store_failures.h"
#include "profile/wide_text.h"
#include "stream/stdio_file.h"
#include "types/failure_record.h"
#include "velkfile/MessageBox.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace velkfile {
namespace {

using stream::CStdioFile;

constexpr unsigned kReadFlags = CStdioFile::typeText;
constexpr unsigned kUpdateFlags = CStdioFile::typeText | CStdioFile::modeNoTruncate |
                                  CStdioFile::modeCreate | CStdioFile::modeReadWrite;
constexpr unsigned kBackupFlags =
    CStdioFile::typeText | CStdioFile::modeCreate | CStdioFile::modeWrite;

constexpr const char* kElementFailureText = "Exception at velkFile.WriteString : \n";
constexpr const char* kGeneralFailureText = "Exception : \n";
constexpr const char* kBackupFailureText = "Exception at bkpFile.WriteString : \n";

// A stream writes each line feed as a line end, so this writes CR LF.
constexpr const char* kLineEnd = "\n";

struct CMarkers {
  std::string begin = layout::kBlockBeginLine;
  std::string end = layout::kBlockEndLine;
};

struct CExceptionDeleter {
  void operator()(CException* exception) const { exception->Delete(); }
};

// Records the failure of a write that the operation catches and reports
// through the message box instead of passing it on.
void RecordWriteFailure(const CFileException& failure) {
  detail::RecordIfMemoryAllows([&] {
    const platform::IoStatus status =
        platform::IoStatus::Fail(failure.m_cause, std::string(failure.m_strFileName.View()));
    return detail::SystemFailure(status, ErrorCode::kWriteError, "cannot write");
  });
}

void ShowFailure(const char* text, CFileException* caught) {
  const std::unique_ptr<CFileException, CExceptionDeleter> failure(caught);
  CStringA message;
  message.Format("%s%d", text, failure->m_cause);
  AfxMessageBox(message, kMessageBoxOk, 0);
  // After the box: a handler that calls the library meanwhile sets the
  // record for its own calls.
  RecordWriteFailure(*failure);
}

// Runs `write` on `stream`. A file exception it raises is shown under `text`
// and consumed, and the result is false. The stream's new content is dropped
// before the message is shown: the file must stay as it was anyway, and the
// message waits on the user, who must not find the file locked meanwhile.
template <typename Write>
bool Guarded(const char* text, CStdioFile& stream, const Write& write) {
  try {
    write();
    return true;
  } catch (CFileException* failure) {
    stream.Abort();
    ShowFailure(text, failure);
    return false;
  }
}

// Opens `path` as `stream` by `flags`, as CStdioFile::Open does, after
// refusing a path that holds a zero byte: the stream would see it cut short.
bool OpenPath(CStdioFile& stream, const CStringA& path, unsigned flags) {
  return !RefusesPath(path.View()) && stream.Open(path, flags) != 0;
}

// Whether `backupPath` names the package file itself, under whatever name
// (a link, another spelling of the path): the backup would then replace the
// package with its own block. What cannot be looked at is no regular file
// that exists, so it cannot be the package.
bool IsThePackageItself(const CStringA& packagePath, const CStringA& backupPath) {
  platform::FileStamp package;
  platform::FileStamp backup;
  if (!platform::StampOf(packagePath.GetString(), package).ok() ||
      !platform::StampOf(backupPath.GetString(), backup).ok()) {
    return false;
  }
  return package.device == backup.device && package.file == backup.file;
}

// Reads from the current line to the first begin marker line. Gives the
// position where that line starts, with the stream just after it.
std::optional<std::uint64_t> FindBlock(CStdioFile& package, const CMarkers& markers) {
  CStringA line;
  for (std::uint64_t start = package.GetPosition(); package.ReadString(line);
       start = package.GetPosition()) {
    if (line.View() == markers.begin) return start;
  }
  return std::nullopt;
}

// Whether the file starts with a UTF-16 byte-order mark. The block's lines
// are 8-bit text, which would corrupt such a file, so no block is written
// into it. Leaves the stream at the start.
bool HoldsUtf16Text(CStdioFile& package) {
  char mark[2];
  const unsigned got = package.Read(mark, sizeof mark);
  package.Seek(0, CStdioFile::begin);
  return profile::IsWide(profile::EncodingOf(std::string_view(mark, got)));
}

// The bytes from the first end marker line's line end to the end of the
// file, which a rewritten block keeps; empty when the block runs to the end.
std::string ReadTailAfterBlock(CStdioFile& package, const CMarkers& markers) {
  CStringA line;
  for (std::uint64_t start = package.GetPosition(); package.ReadString(line);
       start = package.GetPosition()) {
    if (line.View() != markers.end) continue;
    package.Seek(static_cast<std::int64_t>(start + markers.end.size()), CStdioFile::begin);
    std::string tail;
    char chunk[16 * 1024];
    for (unsigned got; (got = package.Read(chunk, sizeof chunk)) > 0;) tail.append(chunk, got);
    return tail;
  }
  return {};
}

// Moves to the end of the file, and onto a line of its own: a begin marker
// glued to an unterminated last line would never be found again.
void MoveToFreshLine(CStdioFile& package) {
  bool needsLineEnd = false;
  if (package.GetLength() > 0) {
    package.Seek(-1, CStdioFile::end);
    char last = 0;
    needsLineEnd = package.Read(&last, 1) == 1 && last != '\n';
  }
  package.SeekToEnd();
  if (needsLineEnd) package.WriteString(kLineEnd);
}

// Why an element would end the block early (the text of each up to any
// zero byte, which is all that is written of it), or nothing.
std::optional<Failure> RefusalOfEarlyEnd(const CStringA& path, const CStringArray& lines) {
  for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
    if (auto refusal = backup::RefusalOfEarlyEnd(path.GetString(), static_cast<std::size_t>(i) + 1,
                                                 lines[i].GetString())) {
      return refusal;
    }
  }
  return std::nullopt;
}

// Writes `bytes` as they are: the layout's CR LF would gain a second CR if
// the text stream wrote it.
void WriteRaw(CStdioFile& package, std::string_view bytes) {
  constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t count = std::min(bytes.size(), kLargestWrite);
    package.Write(bytes.data(), static_cast<unsigned>(count));
    bytes.remove_prefix(count);
  }
}

// Writes the element lines as the block's layout puts them. The last element
// also flushes, so that a failure of any element's bytes is seen inside its
// own guard rather than at the close. False once a write has failed.
bool WriteElements(CStdioFile& package, const CStringArray& lines) {
  const INT_PTR last = lines.GetUpperBound();
  std::string bytes;
  for (INT_PTR i = 0; i <= last; ++i) {
    const bool written = Guarded(kElementFailureText, package, [&] {
      bytes.clear();
      backup::AppendLine(bytes, lines[i].GetString());
      WriteRaw(package, bytes);
      if (i == last) package.Flush();
    });
    // The file will be left as it was, so nothing later can reach it.
    if (!written) return false;
  }
  return true;
}

void WriteClosing(CStdioFile& package) {
  std::string bytes;
  backup::AppendClosing(bytes);
  WriteRaw(package, bytes);
}

}  // namespace
}  // namespace velkfile

using velkfile::CMarkers;
using velkfile::stream::CStdioFile;

int CVELKFile::WriteBKPContents(const CStringArray& lines) {
  return velkfile::RunOperation(m_strFilePath.View(), [&] {
    // The block is rewritten through a stream of its own, so a profile write
    // still held back would have to reach the file first: this is that
    // flush. The store holds no write back (profile_store.h), so it returns
    // at once; it marks the order the stream relies on.
    velkfile::profile::WritePrivateProfileStringA(nullptr, nullptr, nullptr, m_strFilePath);
    if (auto refusal = velkfile::RefusalOfEarlyEnd(m_strFilePath, lines)) {
      velkfile::detail::RecordFailure(std::move(*refusal));
      return 0;
    }
    const CMarkers markers;
    CStdioFile package;
    if (!velkfile::OpenPath(package, m_strFilePath, velkfile::kUpdateFlags)) {
      return 0;
    }
    std::string tail;
    bool written = false;
    try {
      if (velkfile::HoldsUtf16Text(package)) {
        package.Abort();
        velkfile::profile::RecordBlockRefusedInUtf16(m_strFilePath.GetString());
        return 0;
      }
      if (const auto blockStart = velkfile::FindBlock(package, markers)) {
        tail = velkfile::ReadTailAfterBlock(package, markers);
        package.Seek(static_cast<std::int64_t>(*blockStart), CStdioFile::begin);
      } else {
        velkfile::MoveToFreshLine(package);
      }
      velkfile::WriteRaw(package, velkfile::layout::kBlockBeginLine);
      if (lines.IsEmpty()) package.Flush();
      written = velkfile::WriteElements(package, lines);
    } catch (CFileException* failure) {
      package.Abort();
      velkfile::ShowFailure(velkfile::kGeneralFailureText, failure);
    }
    if (!written) {
      package.Abort();
      return 0;
    }
    velkfile::WriteClosing(package);
    velkfile::WriteRaw(package, tail);
    package.SetLength(package.GetPosition());
    package.Close();
    return 1;
  });
}

int CVELKFile::ReadBKPContents(CStringArray& lines) {
  return velkfile::RunOperation([&] {
    CStdioFile package;
    if (!velkfile::OpenPath(package, m_strFilePath, velkfile::kReadFlags)) {
      return 0;
    }
    const CMarkers markers;
    if (velkfile::FindBlock(package, markers)) {
      CStringA line;
      while (package.ReadString(line) && line.View() != markers.end) lines.Add(line);
    }
    package.Close();
    return 1;
  });
}

int CVELKFile::IsBKPStuffEmpty() {
  return velkfile::RunOperation([&] {
    CStdioFile package;
    if (!velkfile::OpenPath(package, m_strFilePath, velkfile::kReadFlags)) {
      return 0;
    }
    const CMarkers markers;
    if (!velkfile::FindBlock(package, markers)) return 1;
    CStringA line;
    return package.ReadString(line) && line.View() == markers.end ? 1 : 0;
  });
}

int CVELKFile::CreateBKPFile(CStringA backupPath) {
  return velkfile::RunOperation(backupPath.View(), [&] {
    CStdioFile package;
    if (!velkfile::OpenPath(package, m_strFilePath, velkfile::kReadFlags)) {
      return 0;
    }
    // Refused before the comparison, which would see the path cut short.
    if (velkfile::RefusesPath(backupPath.View())) return 0;
    if (velkfile::IsThePackageItself(m_strFilePath, backupPath)) {
      velkfile::detail::RecordIfMemoryAllows([&] {
        return velkfile::detail::LibraryFailure(
            velkfile::ErrorCode::kSameFile, backupPath.GetString(),
            "is the package itself; the backup would replace it");
      });
      return 0;
    }
    CStdioFile backup;
    if (!velkfile::OpenPath(backup, backupPath, velkfile::kBackupFlags)) {
      return 0;
    }
    const CMarkers markers;
    bool written = true;
    if (velkfile::FindBlock(package, markers)) {
      CStringA line;
      while (written && package.ReadString(line) && line.View() != markers.end) {
        written = velkfile::Guarded(velkfile::kBackupFailureText, backup, [&] {
          backup.WriteString(line);
          backup.WriteString(velkfile::kLineEnd);
        });
      }
    }
    // Without this the last bytes would first meet the system at the close,
    // outside the guard.
    if (written) {
      written = velkfile::Guarded(velkfile::kBackupFailureText, backup, [&] { backup.Flush(); });
    }
    package.Close();
    if (!written) {
      backup.Abort();
      return 0;
    }
    backup.Close();
    return 1;
  });
}
