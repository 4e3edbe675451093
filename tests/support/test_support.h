#ifndef VELKFILE_TESTS_SUPPORT_TEST_SUPPORT_H_
#define VELKFILE_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "velkfile/Types.h"

namespace velkfile::testing {

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // `name` inside the directory.
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A test fixture that owns a TempDir.
class FileTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return m_dir.File(name); }
  const std::string& Dir() const { return m_dir.path(); }

 private:
  TempDir m_dir;
};

// Between arrays of the library and of the tests, element for element (zero
// bytes included).
CStringArray ToArray(const std::vector<std::string>& texts);
std::vector<std::string> FromArray(const CStringArray& array);

// Whole-file helpers that bypass the library, so tests see the exact bytes.
std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// The names in `directory`, sorted.
std::vector<std::string> DirectoryEntries(const std::string& directory);
// What tells the file at `path` apart from any file that replaces it (its
// inode; its file index on Windows), or 0 when nothing is there.
std::uint64_t FileIdentity(const std::string& path);

#if !defined(_WIN32)
// Runs `body` in a forked child and returns its exit code (or 128 + signal).
// With `fileSizeLimit` >= 0 the child may write files no larger than that
// many bytes, and SIGXFSZ is ignored so an oversized write fails with EFBIG.
// Windows can neither fork nor limit a file's size; tests there reach the
// same failures through the platform layer's fault injection.
int RunInChild(const std::function<int()>& body, long long fileSizeLimit = -1);
// As above, for a child that says what went wrong: `body` returns an empty
// text when all went well, else what failed, and that text is returned.
// A child that threw, died or exited without a word is described as such
// ("killed by signal 9").
std::string RunInChild(const std::function<std::string()>& body, long long fileSizeLimit = -1);

// Whether a process can be held to an address-space limit. Sanitizer
// runtimes reserve vast address space of their own, so under them it cannot.
bool CanLimitAddressSpace();
// Limits the calling process's address space to what it uses now plus
// `headroom` bytes, so that a larger allocation fails for real. For forked
// children only. False when the limit could not be set.
bool LimitAddressSpace(std::uint64_t headroom);
// Leaves the calling process `bytes` more memory and no more: what its heap
// holds free (left by earlier tests) is taken up first, then the address
// space is limited to what is in use plus `bytes`. For forked children only.
bool LeaveOnlyMemory(std::uint64_t bytes);
#endif

#if defined(_WIN32)
// A named pipe served by the test, with one instance that a client has not
// yet taken: the Windows counterpart of a FIFO. What a client writes waits in
// the pipe's buffer until Receive.
class NamedPipeServer {
 public:
  NamedPipeServer();
  ~NamedPipeServer();
  NamedPipeServer(const NamedPipeServer&) = delete;
  NamedPipeServer& operator=(const NamedPipeServer&) = delete;

  const std::string& name() const { return m_name; }
  // Whether a client has taken the instance (and maybe gone again).
  bool Taken();
  // What the client that took the instance wrote before it closed its end.
  // Waits for that client: call it only once the instance is Taken.
  std::string Receive();

 private:
  std::string m_name;
  void* m_pipe = nullptr;
};
#endif

// The message boxes shown while an object is alive, in order; no box reaches
// the screen or the terminal meanwhile.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  const std::vector<std::string>& texts() const { return m_texts; }

 private:
  std::vector<std::string> m_texts;
};

// The source tree, for tests that read bundled files.
std::string SourceDir();

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_TEST_SUPPORT_H_
