#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_FILE_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_FILE_H_

// The tool's own file handling around the library: reading a package's bytes
// for the line scan, and building multi-step changes in a scratch copy.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace velkfile::tool {

// The whole of the file at `path`; "-" reads standard input. Raises
// CToolFailure when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// The whole of the package file at `path`. Raises CToolFailure when it is
// missing, a directory, or cannot be read.
std::string ReadPackageBytes(const std::string& path);

// Raises CToolFailure unless `path` names an existing regular file (or a
// symbolic link to one). Commands that change a package call this first, so that a typo
// in the path does not create a new file.
void RequirePackageFile(const std::string& path);

// A file next to a target that a command fills in full before it takes the
// target's place in one rename, so that a command of several library writes
// leaves the target as it was when any of them fails. The library's writes
// are each atomic; this makes a series of them atomic too.
class CScratchFile {
 public:
  enum class Start { kEmpty, kCopyOfTarget };

  // Creates the scratch file, exclusively, in the target's directory (that
  // of the file a symbolic link points to). Raises CToolFailure.
  CScratchFile(const std::string& target, Start start);
  // Removes the scratch file unless it took the target's place.
  ~CScratchFile();
  CScratchFile(const CScratchFile&) = delete;
  CScratchFile& operator=(const CScratchFile&) = delete;

  const std::string& Path() const { return m_path; }
  // Renames the scratch file over the target; a copy of the target that no
  // write changed is dropped instead. Without `replaceExisting` an existing
  // target is refused. Raises CToolFailure, the target unchanged.
  void Commit(bool replaceExisting);

 private:
  std::FILE* CreateNextToTarget();
  void CopyPermissions() const;

  std::string m_target;  // as the caller named it, for messages
  std::filesystem::path m_resolved;
  std::string m_path;
  std::optional<std::string> m_originalBytes;  // with Start::kCopyOfTarget
  bool m_committed = false;
};

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_FILE_H_
