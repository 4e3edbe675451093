/*
 * Mounts one of three kinds of file system for a test through shell commands and takes it down in
 * the destructor. The constructor makes the mount point, checks for root and calls the mount
 * method of the kind. A missing tool or failed command leaves its reason in m_unavailable and ends
 * the attempt without throwing. m_unmount is filled only after a mount succeeds, so the destructor
 * never unmounts what was not mounted.
 */
#include "support/mounted_file_system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velkfile::testing {
namespace {

std::string Quoted(const std::string& text) {
  // Keeps the shell from splitting or expanding the text, which must not contain a single quote
  // itself.
  return "'" + text + "'";
}

bool IsExecutable(const char* path) {
  return access(path, X_OK) == 0;
}

// A port on the loopback address that nothing listens on now.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The port in the address is still 0, so bind lets the kernel pick a free one and getsockname
  // reads it back. The socket is closed before returning so that the server can bind the port; 0
  // means failure.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

bool AwaitListener(int port) {
  // The server starts in the background, so it is polled for about 5 seconds: 100 tries, 50 ms
  // apart.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

const char* NameOf(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::kTmpfs:
      return "tmpfs";
    case FileSystemKind::kExt2WholeSeconds:
      return "ext2 with 128-byte inodes";
    case FileSystemKind::kSshfs:
      return "sshfs";
  }
  return "?";
}

// m_served starts out equal to the mount point, and only MountSshfs changes it. The initializers
// rely on m_dir being declared before both paths.
MountedFileSystem::MountedFileSystem(FileSystemKind kind)
    : m_mountPoint(m_dir.File("mounted")), m_served(m_mountPoint) {
  std::filesystem::create_directory(m_mountPoint);
  if (geteuid() != 0) {
    m_unavailable = std::string("mounting ") + NameOf(kind) + " takes root";
    return;
  }
  switch (kind) {
    case FileSystemKind::kTmpfs:
      MountTmpfs();
      break;
    case FileSystemKind::kExt2WholeSeconds:
      MountExt2();
      break;
    case FileSystemKind::kSshfs:
      MountSshfs();
      break;
  }
}

MountedFileSystem::~MountedFileSystem() {
  // The unmount comes before the server is stopped, since sshfs needs its server while it is
  // mounted.
  if (!m_unmount.empty()) std::system(m_unmount.c_str());
  if (m_sshdPidFile.empty()) return;
  std::ifstream pidFile(m_sshdPidFile);
  // Zero or a negative number would make kill signal a whole group of processes.
  if (pid_t pid = 0; pidFile >> pid && pid > 0) kill(pid, SIGTERM);
}

bool MountedFileSystem::Run(const std::string& command, const std::string& what) {
  // The parentheses make the redirection cover a whole chain of commands, not just its last one.
  const std::string quiet = "(" + command + ") >/dev/null 2>&1";
  if (std::system(quiet.c_str()) == 0) return true;
  m_unavailable = what + " failed";
  return false;
}

void MountedFileSystem::MountTmpfs() {
  if (!Run("mount -t tmpfs -o size=16m velkfile-test " + Quoted(m_mountPoint), "mounting tmpfs")) {
    return;
  }
  m_unmount = "umount " + Quoted(m_mountPoint);
}

void MountedFileSystem::MountExt2() {
  if (!IsExecutable("/usr/sbin/mke2fs") && !IsExecutable("/sbin/mke2fs")) {
    m_unavailable = "mke2fs (e2fsprogs) is not installed";
    return;
  }
  const std::string image = Quoted(m_dir.File("ext2.img"));
  // Inodes of 128 bytes have no room for the extra time fields, hence the whole-second times. -F
  // lets mke2fs work on a plain file.
  if (!Run("truncate -s 8M " + image + " && mke2fs -q -t ext2 -I 128 -F " + image,
           "making an ext2 image") ||
      !Run("mount -o loop " + image + " " + Quoted(m_mountPoint), "a loop mount of ext2")) {
    return;
  }
  m_unmount = "umount " + Quoted(m_mountPoint);
}

// The server runs in a mount namespace of its own, where its privilege
// separation directory lives on a tmpfs over /run: nothing of the
// machine's own is touched. Its process id is written by the shell that
// turns into it.
void MountedFileSystem::MountSshfs() {
  if (!IsExecutable("/usr/sbin/sshd") || !IsExecutable("/usr/bin/sshfs")) {
    m_unavailable = "sshfs and openssh-server are not both installed";
    return;
  }
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    m_unavailable = "there is no /dev/fuse";
    return;
  }
  const std::string ssh = m_dir.File("ssh");
  m_served = m_dir.File("served");
  std::filesystem::create_directory(ssh);
  std::filesystem::create_directory(m_served);
  // The client's public key becomes the authorized_keys file, which lets the sshfs call below log
  // in with the private one.
  if (!Run("ssh-keygen -q -t ed25519 -N '' -f " + Quoted(ssh + "/host") +
               " && ssh-keygen -q -t ed25519 -N '' -f " + Quoted(ssh + "/client") + " && cp " +
               Quoted(ssh + "/client.pub") + " " + Quoted(ssh + "/authorized_keys"),
           "making ssh keys")) {
    return;
  }
  const int port = FreeLoopbackPort();
  // The temporary stream closes at the end of the statement, so the configuration is written out
  // before the server starts.
  std::ofstream(ssh + "/sshd_config")
      << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << ssh << "/host\n"
      << "AuthorizedKeysFile " << ssh << "/authorized_keys\nPermitRootLogin prohibit-password\n"
      << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
      << "StrictModes no\nPidFile none\nSubsystem sftp internal-sftp\n";
  // Set before the start, so the destructor also stops a server whose mount failed later.
  m_sshdPidFile = ssh + "/sshd.pid";
  const std::string server =
      "mount -t tmpfs velkfile-test /run && mkdir /run/sshd && exec "
      "/usr/sbin/sshd -D -f " +
      ssh + "/sshd_config -E " + ssh + "/sshd.log";
  // The new shell gets the pid file as $0 and the server command as $1. Each exec keeps the
  // process id, so the number written by echo ends up being sshd's.
  const std::string start =
      "sh -c " + Quoted("echo $$ > \"$0\"; exec unshare --mount sh -c \"$1\"") + " " +
      Quoted(m_sshdPidFile) + " " + Quoted(server) + " </dev/null >/dev/null 2>&1 &";
  // With the trailing & the shell reports success at once, so only the listener check shows that
  // the server runs.
  if (std::system(start.c_str()) != 0 || !AwaitListener(port)) {
    m_unavailable = "the ssh server did not start";
    return;
  }
  // The host key is freshly made and unknown, so it is neither checked nor recorded. BatchMode
  // makes ssh fail instead of stopping at a prompt.
  if (!Run("sshfs -p " + std::to_string(port) + " -o IdentityFile=" + Quoted(ssh + "/client") +
               " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
               "root@127.0.0.1:" +
               Quoted(m_served) + " " + Quoted(m_mountPoint),
           "mounting sshfs")) {
    return;
  }
  m_unmount = "umount " + Quoted(m_mountPoint);
}

}  // namespace velkfile::testing
