// Embedded backup block: the run of raw lines between the marker lines at
// the end of a package file, written, read back, tested and copied into a
// backup file of its own.
//
// These operations bypass the profile store and treat the package file as a
// text stream. Lines are compared whole and byte for byte with the markers.
// Writes go through streams that replace their file only when closed, so a
// write that fails anywhere leaves the file as it was.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// Opens `path` as `stream` by `flags`; when it cannot, the stream has
// recorded why (a lock it could not take, say, which its cause code alone
// would not tell), and this returns false.
bool OpenRecorded(CStdioFile& stream, const CStringA& path, unsigned flags) {
  return stream.Open(path, flags) != 0;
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

// True when a line of some element (its text up to any zero byte, split at
// its line feeds) would read back as the end marker and hide what follows.
bool WouldEndBlockEarly(const CStringArray& lines, const CMarkers& markers) {
  for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
    std::string_view rest = lines[i].GetString();
    for (;;) {
      const std::size_t lineFeed = rest.find('\n');
      if (rest.substr(0, lineFeed) == markers.end) return true;
      if (lineFeed == std::string_view::npos) break;
      rest.remove_prefix(lineFeed + 1);
    }
  }
  return false;
}

// Writes the element lines, each after a line end. The last element also
// flushes, so that a failure of any element's bytes is seen inside its own
// guard rather than at the close. False once a write has failed.
bool WriteElements(CStdioFile& package, const CStringArray& lines) {
  const INT_PTR last = lines.GetUpperBound();
  for (INT_PTR i = 0; i <= last; ++i) {
    const bool written = Guarded(kElementFailureText, package, [&] {
      package.WriteString(kLineEnd);
      package.WriteString(lines[i].GetString());
      if (i == last) package.Flush();
    });
    // The file will be left as it was, so nothing later can reach it.
    if (!written) return false;
  }
  return true;
}

}  // namespace
}  // namespace velkfile

using velkfile::CMarkers;
using velkfile::stream::CStdioFile;

int CVELKFile::WriteBKPContents(const CStringArray& lines) {
  return velkfile::RunOperation(m_strFilePath.View(), [&] {
    velkfile::profile::WritePrivateProfileStringA(nullptr, nullptr, nullptr, m_strFilePath);
    const CMarkers markers;
    if (velkfile::WouldEndBlockEarly(lines, markers)) {
      velkfile::detail::RecordFailure(velkfile::detail::LibraryFailure(
          velkfile::ErrorCode::kValueRefused, m_strFilePath.GetString(),
          "a line of the block would read as \"" + markers.end + "\" and end it early"));
      return 0;
    }
    CStdioFile package;
    if (!velkfile::OpenRecorded(package, m_strFilePath, velkfile::kUpdateFlags)) {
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
      package.WriteString(markers.begin.c_str());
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
    package.WriteString(velkfile::kLineEnd);
    package.WriteString(markers.end.c_str());
    package.Write(tail.data(), static_cast<unsigned>(tail.size()));
    package.SetLength(package.GetPosition());
    package.Close();
    return 1;
  });
}

int CVELKFile::ReadBKPContents(CStringArray& lines) {
  return velkfile::RunOperation([&] {
    CStdioFile package;
    if (!velkfile::OpenRecorded(package, m_strFilePath, velkfile::kReadFlags)) {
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
    if (!velkfile::OpenRecorded(package, m_strFilePath, velkfile::kReadFlags)) {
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
    if (!velkfile::OpenRecorded(package, m_strFilePath, velkfile::kReadFlags)) {
      return 0;
    }
    if (velkfile::IsThePackageItself(m_strFilePath, backupPath)) {
      velkfile::detail::RecordIfMemoryAllows([&] {
        return velkfile::detail::LibraryFailure(
            velkfile::ErrorCode::kSameFile, backupPath.GetString(),
            "is the package itself; the backup would replace it");
      });
      return 0;
    }
    CStdioFile backup;
    if (!velkfile::OpenRecorded(backup, backupPath, velkfile::kBackupFlags)) {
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
