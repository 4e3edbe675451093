/*
 * Starts a helper executable from the directory of the running test program and collects its exit
 * code, with separate definitions for Windows and POSIX. The constructor throws std::runtime_error
 * when the system reports that the start failed. Running polls and Wait blocks; whichever sees the
 * end first stores m_exitCode and sets m_ended, after which neither uses the process handle or id
 * again. The destructor also goes through Wait, so it blocks until the helper ends.
 */
#include "support/child_program.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <stdexcept>

#if !defined(_WIN32)
extern char** environ;
#endif

namespace velkfile::testing {
namespace {

std::string DirectoryOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  // A path without a separator gives ".", the current directory.
  return separator == std::string::npos ? "." : path.substr(0, separator);
}

#if defined(_WIN32)
std::string RunningProgramPath() {
  std::string path(MAX_PATH, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path too long for the buffer is cut and the buffer size returned, so a length equal to the
  // size is a failure too.
  if (length == 0 || length >= path.size()) throw std::runtime_error("GetModuleFileNameA failed");
  path.resize(length);
  return path;
}

HANDLE ToHandle(void* process) {
  return static_cast<HANDLE>(process);
}
#else
std::string RunningProgramPath() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) throw std::runtime_error("cannot find the running program");
  // readlink adds no terminating NUL; its return value alone tells where the path ends.
  path.resize(static_cast<std::size_t>(length));
  return path;
}

int ExitCodeOf(int status) {
  // Follows the shell's convention for a death by signal: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace

#if defined(_WIN32)
ChildProgram::ChildProgram(const std::string& name, const std::vector<std::string>& arguments) {
  const std::string program = DirectoryOf(RunningProgramPath()) + "\\" + name + ".exe";
  // The arguments of the tests hold no quotes, so quoting each is enough.
  std::string commandLine = "\"" + program + "\"";
  for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start " + program);
  }
  // Only the process handle is needed later; it stays open until Wait has read the exit code.
  CloseHandle(info.hThread);
  m_process = info.hProcess;
  m_started = true;
}

bool ChildProgram::Running() {
  if (!m_started || m_ended) return false;
  if (WaitForSingleObject(ToHandle(m_process), 0) == WAIT_TIMEOUT) return true;
  Wait();
  return false;
}

int ChildProgram::Wait() {
  if (!m_started || m_ended) return m_exitCode;
  WaitForSingleObject(ToHandle(m_process), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(ToHandle(m_process), &code);
  CloseHandle(ToHandle(m_process));
  m_exitCode = static_cast<int>(code);
  m_ended = true;
  return m_exitCode;
}
#else
ChildProgram::ChildProgram(const std::string& name, const std::vector<std::string>& arguments) {
  const std::string program = DirectoryOf(RunningProgramPath()) + "/" + name;
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of texts, which must not be changed or moved until
  // posix_spawn returns.
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const int error = posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) throw std::runtime_error("cannot start " + program);
  m_started = true;
}

bool ChildProgram::Running() {
  if (!m_started || m_ended) return false;
  int status = 0;
  if (waitpid(m_pid, &status, WNOHANG) == 0) return true;
  // waitpid has now reaped the child and its status cannot be fetched again, so it is stored here
  // for Wait.
  m_exitCode = ExitCodeOf(status);
  m_ended = true;
  return false;
}

int ChildProgram::Wait() {
  if (!m_started || m_ended) return m_exitCode;
  int status = 0;
  // A signal handled by the test program can interrupt the wait, which is then simply resumed.
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_exitCode = ExitCodeOf(status);
  m_ended = true;
  return m_exitCode;
}
#endif

ChildProgram::~ChildProgram() {
  Wait();
}

}  // namespace velkfile::testing
