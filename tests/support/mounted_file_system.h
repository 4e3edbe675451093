#ifndef VELKFILE_TESTS_SUPPORT_MOUNTED_FILE_SYSTEM_H_
#define VELKFILE_TESTS_SUPPORT_MOUNTED_FILE_SYSTEM_H_

// A real file system of a given kind, mounted for one test in a directory of
// its own and unmounted, with everything in it removed, when the object goes.
// Mounting takes root and the kind's tools; where either is missing nothing
// is mounted and Unavailable() says why, for the test to skip with.

#include <string>

#include "support/test_support.h"

namespace velkfile::testing {

enum class FileSystemKind {
  kTmpfs,  // memory, nanosecond times
  // ext2 on a loop-mounted image with 128-byte inodes: whole-second times
  kExt2WholeSeconds,
  // sshfs (FUSE) over an sshd on this machine's loopback address
  kSshfs,
};

const char* NameOf(FileSystemKind kind);

class MountedFileSystem {
 public:
  explicit MountedFileSystem(FileSystemKind kind);
  ~MountedFileSystem();
  MountedFileSystem(const MountedFileSystem&) = delete;
  MountedFileSystem& operator=(const MountedFileSystem&) = delete;

  // Empty when the file system is mounted; otherwise why it is not.
  const std::string& Unavailable() const { return m_unavailable; }
  // `name` as readers of the file system reach it.
  std::string File(const std::string& name) const { return m_mountPoint + "/" + name; }
  // `name` as the machine that keeps the file reaches it: for sshfs the
  // server's own directory, whose writes the mount learns of only by asking;
  // for the others the same as File.
  std::string ServerFile(const std::string& name) const { return m_served + "/" + name; }

 private:
  void MountTmpfs();
  void MountExt2();
  void MountSshfs();
  // Runs `command` in the shell; false, with Unavailable() naming `what`,
  // when it fails.
  bool Run(const std::string& command, const std::string& what);

  TempDir m_dir;
  std::string m_mountPoint;
  std::string m_served;
  std::string m_unavailable;
  std::string m_unmount;      // the command that unmounts, once mounted
  std::string m_sshdPidFile;  // for sshfs, the server's process id
};

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_MOUNTED_FILE_SYSTEM_H_
