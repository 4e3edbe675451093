/*
 * Gives the library a path to open for a command's package argument and loads the package from it.
 * A named file is used as it stands; for standard input the constructor fills a private file,
 * which the destructor removes. The two cases are told apart by whether m_path differs from
 * m_name, and the removal, the rewording of messages and the clearing of the derived name depend
 * on that.
 */
#include "package_input.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <random>
#else
#include <stdlib.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velkfile::tool {
namespace {

// A new file only this user can read, its path and a stream onto it.
struct PrivateFile {
  std::string path;
  std::FILE* stream = nullptr;
};

PrivateFile CreatePrivateFile() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
  if (error) throw CToolFailure(kStandardStream, "no temporary directory: " + error.message());
  PrivateFile file;
#if defined(_WIN32)
  std::random_device random;
  for (int attempt = 0; attempt < 100 && file.stream == nullptr; ++attempt) {
    file.path = (directory / ("velkfile-" + std::to_string(random()) + ".pkg")).string();
    int fd = -1;
    // _O_EXCL makes the open fail when the name is already taken, so a clash leads to another
    // random name and not to an existing file being overwritten.
    if (_sopen_s(&fd, file.path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYRW,
                 _S_IREAD | _S_IWRITE) == 0) {
      file.stream = _fdopen(fd, "wb");
    }
  }
#else
  std::string pattern = (directory / "velkfile-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    file.path = pattern;
    file.stream = fdopen(fd, "wb");
    if (file.stream == nullptr) close(fd);
  }
#endif
  if (file.stream == nullptr) {
    throw CToolFailure(kStandardStream, std::string("cannot make a temporary copy of standard "
                                                    "input: ") +
                                            std::strerror(errno));
  }
  return file;
}

// Copies standard input, byte for byte, into `file`.
void CopyStandardInput(PrivateFile& file) {
#if defined(_WIN32)
  // In text mode the runtime would turn CR LF into LF and take Ctrl-Z as the end of input, so the
  // copy would differ from the input.
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::array<char, 64 * 1024> buffer{};
  std::size_t got = 0;
  bool written = true;
  while (written && (got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    written = std::fwrite(buffer.data(), 1, got, file.stream) == got;
  }
  // errno is saved before fclose, which may overwrite it.
  const int readError = std::ferror(stdin) != 0 ? errno : 0;
  // fclose stands first in the condition so that the stream is closed even after a failed write; a
  // failure to flush the last bytes counts as a failed write too.
  written = std::fclose(file.stream) == 0 && written;
  file.stream = nullptr;
  if (readError != 0) {
    throw CToolFailure(kStandardStream,
                       std::string("cannot read standard input: ") + std::strerror(readError));
  }
  if (!written) {
    throw CToolFailure(kStandardStream,
                       std::string("cannot copy standard input: ") + std::strerror(errno));
  }
}

}  // namespace

CPackageInput::CPackageInput(std::string file) : m_name(std::move(file)), m_path(m_name) {
  if (m_name != kStandardStream) return;
  PrivateFile copy = CreatePrivateFile();
  m_path = copy.path;
  // A destructor does not run for an object whose constructor threw, so the copy has to be removed
  // here.
  try {
    CopyStandardInput(copy);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    throw;
  }
}

CPackageInput::~CPackageInput() {
  if (!IsStandardInput()) return;
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

std::string CPackageInput::Reported(std::string message) const {
  if (!IsStandardInput()) return message;
  // The search goes on behind the inserted name, so replaced text is not scanned again. With the
  // copy at /tmp/velkfile-a1b2c3, "/tmp/velkfile-a1b2c3: bad" becomes "-: bad".
  for (std::size_t at = message.find(m_path); at != std::string::npos;
       at = message.find(m_path, at + m_name.size())) {
    message.replace(at, m_path.size(), m_name);
  }
  return message;
}

PackageContents ReadPackageOrFail(const CPackageInput& input, int exitCode) {
  PackageContents package;
  if (!ReadPackage(input.Path(), package)) {
    Failure failure = LastFailure();
    failure.message = input.Reported(failure.message);
    throw CToolFailure(failure, exitCode);
  }
  if (input.IsStandardInput()) package.derivedName.clear();
  return package;
}

}  // namespace velkfile::tool
