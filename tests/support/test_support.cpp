/*
 * Gives tests directories of their own, byte-exact file access, forked children with resource
 * limits, and captured message boxes, with separate Windows and POSIX forms where the systems
 * differ. Both forms of RunInChild build on ForkChild and WaitForChild; the one that returns text
 * adds a pipe for the child's report, so that a failure over there comes back as words.
 * LimitAddressSpace and LeaveOnlyMemory change the calling process itself and so belong inside
 * such a child.
 */
#include "support/test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "velkfile/MessageBox.h"

namespace velkfile::testing {

#if defined(_WIN32)
// The system's temporary directory in its ANSI form, as the library takes
// paths; CreateDirectoryA fails on a name that is taken, which makes the
// directory this test's alone.
TempDir::TempDir() {
  char base[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
  std::random_device source;
  for (int attempt = 0; attempt < 16 && m_path.empty(); ++attempt) {
    const std::string candidate = base + ("velkfile-test-" + std::to_string(source()));
    if (CreateDirectoryA(candidate.c_str(), nullptr)) m_path = candidate;
  }
  if (m_path.empty()) throw std::runtime_error("cannot create a temporary directory");
}
#else
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/velkfile-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so it gets the string's own buffer, which holds the
  // real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}
#endif

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor; what cannot be
  // removed stays.
  std::filesystem::remove_all(m_path, ignored);
}

CStringArray ToArray(const std::vector<std::string>& texts) {
  CStringArray array;
  // Going through string_view passes the length along, so a zero byte inside a text is not taken
  // for its end.
  for (const std::string& text : texts) array.Add(CStringA(std::string_view(text)));
  return array;
}

std::vector<std::string> FromArray(const CStringArray& array) {
  std::vector<std::string> texts;
  for (INT_PTR i = 0; i < array.GetSize(); ++i) texts.emplace_back(array[i].View());
  return texts;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> DirectoryEntries(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#if defined(_WIN32)
bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint64_t FileIdentity(const std::string& path) {
  // Asks for no access rights, which is enough to query the file's index;
  // FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on a directory too.
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return 0;
  return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
}
#else
bool Exists(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a dangling symbolic link exists here, while FileIdentity's
  // stat follows it and gives 0.
  return lstat(path.c_str(), &info) == 0;
}

std::uint64_t FileIdentity(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_ino);
}

bool CanLimitAddressSpace() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

namespace {

// Read without the heap, which may have nothing left to give.
std::uint64_t AddressSpaceInUse() {
  char text[64] = {};
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  // The first number in statm is the total size in pages: 2500 pages of 4096 bytes give 10240000.
  return std::strtoull(text, nullptr, 10) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

bool SetSoftAddressSpaceLimit(std::uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return false;
  // Only the soft limit moves, so LeaveOnlyMemory can raise it again after holding it at the bare
  // use.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Where the blocks that take up the heap's free memory are kept, so that
// the allocations cannot be optimised away.
void* volatile g_heldBlock = nullptr;

}  // namespace

bool LimitAddressSpace(std::uint64_t headroom) {
  const std::uint64_t inUse = AddressSpaceInUse();
  const rlimit limit{static_cast<rlim_t>(inUse + headroom), static_cast<rlim_t>(inUse + headroom)};
  return inUse > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

bool LeaveOnlyMemory(std::uint64_t bytes) {
  const std::uint64_t inUse = AddressSpaceInUse();
  if (inUse == 0 || !SetSoftAddressSpaceLimit(inUse)) return false;
  // With no address space to grow into, every block that can still be had
  // comes from memory the heap holds free; they are never given back. Small
  // blocks are kept by exact size, so every small size is asked for.
  const auto takeAll = [](std::size_t size) {
    while (void* block = std::malloc(size)) g_heldBlock = block;
  };
  // Halves from 1 MiB down to 2048; the next loop steps from 1024 down to 8 by eights.
  for (std::size_t size = std::size_t{1} << 20; size > 1024; size /= 2) takeAll(size);
  for (std::size_t size = 1024; size > 0; size -= 8) takeAll(size);
  return SetSoftAddressSpaceLimit(AddressSpaceInUse() + bytes);
}

namespace {

// Forks a child that runs `body` under the file-size limit, if any, and ends
// with the code it returns; returns the child's pid to the parent.
pid_t ForkChild(const std::function<int()>& body, long long fileSizeLimit) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child != 0) return child;
  if (fileSizeLimit >= 0) {
    // An ignored signal stays ignored across exec and the limit is inherited too, so a program
    // that the body executes is held the same way.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  int code = 126;
  try {
    code = body();
  } catch (...) {
    code = 127;
  }
  // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
  // otherwise run or be flushed twice.
  _exit(code);
}

int WaitForChild(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 128 + 9 = 137, which the text form of RunInChild turns back
  // into 9.
  return 128 + WTERMSIG(status);
}

void WriteAllTo(int fd, const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t count = write(fd, rest.data(), rest.size());
    if (count <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(count));
  }
}

std::string ReadAllFrom(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t count = 0;
  while ((count = read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<std::size_t>(count));
  return text;
}

}  // namespace

int RunInChild(const std::function<int()>& body, long long fileSizeLimit) {
  return WaitForChild(ForkChild(body, fileSizeLimit));
}

std::string RunInChild(const std::function<std::string()>& body, long long fileSizeLimit) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ForkChild(
      [&] {
        close(ends[0]);
        std::string report;
        try {
          report = body();
        } catch (const std::exception& e) {
          report = std::string("threw: ") + e.what();
        } catch (...) {
          report = "threw something that is no std::exception";
        }
        WriteAllTo(ends[1], report);
        return report.empty() ? 0 : 1;
      },
      fileSizeLimit);
  // The parent's copy of the write end must go first: while it is open, the read below does not
  // see the end of the pipe.
  close(ends[1]);
  // Read before waiting: a report larger than the pipe holds would block the child in write, and
  // it would not exit.
  const std::string report = ReadAllFrom(ends[0]);
  close(ends[0]);
  const int code = WaitForChild(child);
  // A report comes with code 1, so it is looked at before the code.
  if (!report.empty()) return report;
  if (code > 128) return "killed by signal " + std::to_string(code - 128);
  if (code != 0) return "exited with code " + std::to_string(code) + " and no report";
  return {};
}
#endif

#if defined(_WIN32)
NamedPipeServer::NamedPipeServer()
    : m_name("\\\\.\\pipe\\velkfile-test-" + std::to_string(std::random_device()())) {
  constexpr DWORD kBufferBytes = 1 << 16;
  m_pipe = CreateNamedPipeA(m_name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_WAIT, 1, kBufferBytes, kBufferBytes, 0, nullptr);
  if (m_pipe == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + m_name);
}

NamedPipeServer::~NamedPipeServer() {
  CloseHandle(m_pipe);
}

// Asks whether the instance could be had, which takes nothing.
bool NamedPipeServer::Taken() {
  // The wait of one millisecond fails when the single instance is in use, and that failure is the
  // answer.
  return !WaitNamedPipeA(m_name.c_str(), 1);
}

std::string NamedPipeServer::Receive() {
  std::string received;
  char chunk[4096];
  DWORD got = 0;
  // ReadFile fails once the client has closed its end and the buffer is empty, which ends the
  // loop.
  while (ReadFile(m_pipe, chunk, sizeof chunk, &got, nullptr) && got > 0)
    received.append(chunk, got);
  return received;
}
#endif

MessageBoxRecorder::MessageBoxRecorder() {
  // The handler keeps a pointer to this object, which must therefore stay where it is; the
  // destructor takes the handler out before m_texts goes.
  velkfile::SetMessageBoxHandler([this](const char* text, unsigned int, unsigned int) {
    m_texts.emplace_back(text);
    return 1;
  });
}

MessageBoxRecorder::~MessageBoxRecorder() {
  velkfile::SetMessageBoxHandler(nullptr);
}

std::string SourceDir() {
  const char* dir = std::getenv("VELKFILE_SOURCE_DIR");
  // Without the variable, the tests have to run from the root of the source tree.
  return dir != nullptr ? dir : ".";
}

}  // namespace velkfile::testing
