/*
 * Reads whole files and replaces a package by way of a scratch copy beside it. The constructor
 * resolves the target and fills the scratch file, either with the target's bytes or with nothing;
 * the caller then changes that file, and Commit renames it over the target. Until a rename
 * succeeds the target is untouched, and the destructor removes the scratch file.
 */
#include "package_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <system_error>

#include "command.h"

namespace velkfile::tool {
namespace fs = std::filesystem;
namespace {

constexpr int kScratchNameAttempts = 16;

// A path that cannot be examined passes, leaving the caller's next step to report it.
void RequireNotDirectory(const std::string& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw CToolFailure(path, "is a directory, not a package file");
}

// Padded to 16 digits, the full width of a 64-bit number: 0x2a ends a run of fourteen zeros.
std::string RandomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  std::ostringstream suffix;
  suffix << std::hex << std::setw(16) << std::setfill('0') << generator();
  return suffix.str();
}

// Follows links, so that the final rename replaces the file a link leads to and not the link. A
// target that does not exist yet has nothing to follow and is only made absolute.
fs::path ResolveTarget(const std::string& target) {
  std::error_code error;
  if (!fs::exists(target, error)) return fs::absolute(target, error);
  const fs::path resolved = fs::canonical(target, error);
  if (error) throw CToolFailure(target, "cannot resolve the path: " + error.message());
  return resolved;
}

// Opens a new file at `path` for writing, failing if anything is there.
std::FILE* CreateExclusively(const fs::path& path) {
  return std::fopen(path.string().c_str(), "wbx");
}

void WriteAll(std::FILE* file, const std::string& bytes, const std::string& target) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Kept because fclose may overwrite errno. The close comes first in the test below, so the file
  // is closed even after a short write, and a failure to flush counts as a failed write.
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    throw CToolFailure(target, std::string("cannot write a scratch copy: ") +
                                   std::strerror(written ? errno : writeError));
  }
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
  std::ostringstream bytes;
  // A path of "-" means standard input, read to its end.
  if (path == "-") {
    bytes << std::cin.rdbuf();
    if (std::cin.bad()) throw CToolFailure("standard input", "cannot read it");
    return bytes.str();
  }
  RequireNotDirectory(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CToolFailure(path, std::string("cannot open: ") + std::strerror(errno));
  bytes << in.rdbuf();
  if (in.bad()) throw CToolFailure(path, "cannot read the file");
  return bytes.str();
}

std::string ReadPackageBytes(const std::string& path) {
  RequirePackageFile(path);
  return ReadFileBytes(path);
}

void RequirePackageFile(const std::string& path) {
  std::error_code error;
  // A missing file leaves `error` clear; when it is set, the path could not be examined at all.
  if (!fs::exists(path, error)) {
    throw CToolFailure(path, error ? "cannot reach the file: " + error.message()
                                   : std::string("no such file (velkfile new creates one)"));
  }
  RequireNotDirectory(path);
  // Reading a FIFO or a device would wait for a writer, or never end.
  if (!fs::is_regular_file(path, error)) throw CToolFailure(path, "is not a regular file");
}

CScratchFile::CScratchFile(const std::string& target, Start start)
    : m_target(target), m_resolved(ResolveTarget(target)) {
  // Read before the scratch file is created, so a failure here leaves nothing to remove.
  if (start == Start::kCopyOfTarget) m_originalBytes = ReadPackageBytes(target);
  std::FILE* file = CreateNextToTarget();
  try {
    WriteAll(file, m_originalBytes.value_or(""), target);
    if (start == Start::kCopyOfTarget) CopyPermissions();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the scratch file is
    // removed here.
    std::error_code ignored;
    fs::remove(m_path, ignored);
    throw;
  }
}

std::FILE* CScratchFile::CreateNextToTarget() {
  for (int attempt = 0; attempt < kScratchNameAttempts; ++attempt) {
    // For a.pkg the name is .a.pkg.velkfile-, 16 hex digits and .tmp. Sharing the target's
    // directory keeps the rename within one file system.
    const fs::path candidate = m_resolved.parent_path() / ("." + m_resolved.filename().string() +
                                                           ".velkfile-" + RandomSuffix() + ".tmp");
    std::FILE* file = CreateExclusively(candidate);
    if (file != nullptr) {
      m_path = candidate.string();
      return file;
    }
    // Only a name already taken is worth another try; any other error would meet the next name
    // too.
    if (errno != EEXIST) break;
  }
  throw CToolFailure(
      m_target, std::string("cannot create a scratch copy next to it: ") + std::strerror(errno));
}

void CScratchFile::CopyPermissions() const {
  std::error_code error;
  const fs::file_status status = fs::status(m_resolved, error);
  if (!error) fs::permissions(m_path, status.permissions(), error);
  if (error) throw CToolFailure(m_target, "cannot copy its permissions: " + error.message());
}

CScratchFile::~CScratchFile() {
  if (m_committed || m_path.empty()) return;
  std::error_code ignored;
  fs::remove(m_path, ignored);
}

void CScratchFile::Commit(bool replaceExisting) {
  // The library synced what it saved; a copy it never saved over is the
  // tool's own unsynced one, and renaming it into place would gain nothing
  // and risk an empty file after a crash.
  if (m_originalBytes.has_value() && ReadFileBytes(m_path) == *m_originalBytes) return;
  std::error_code error;
  // Checked just before the rename: a file that appears in between is
  // replaced, which a tool run by hand can live with.
  if (!replaceExisting && fs::exists(fs::symlink_status(m_resolved, error))) {
    throw CToolFailure(m_target, "already exists (--force replaces it)");
  }
  fs::rename(m_path, m_resolved, error);
  if (error) throw CToolFailure(m_target, "cannot put the new file in place: " + error.message());
  // Set only after the rename, so that every throw above still leaves the scratch file to the
  // destructor.
  m_committed = true;
}

}  // namespace velkfile::tool
