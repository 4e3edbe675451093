#ifndef VELKFILE_TESTS_SUPPORT_CHILD_PROGRAM_H_
#define VELKFILE_TESTS_SUPPORT_CHILD_PROGRAM_H_

#include <string>
#include <vector>

namespace velkfile::testing {

// A helper program of the test suite, run as a process of its own: it shares
// nothing with the test but the files, as a second host would. It lies
// beside the running test program. Works where fork does not (Windows).
class ChildProgram {
 public:
  // Starts `name` (without the system's program suffix) with `arguments`.
  ChildProgram(const std::string& name, const std::vector<std::string>& arguments);
  // Waits for the program, so that none outlives its test.
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // False once it has ended (or never started); does not wait.
  bool Running();
  // Waits until it ends and returns its exit code; -1 if it never started.
  int Wait();

 private:
  bool m_started = false;
  bool m_ended = false;
  int m_exitCode = -1;
#if defined(_WIN32)
  void* m_process = nullptr;
#else
  int m_pid = -1;
#endif
};

}  // namespace velkfile::testing

#endif  // VELKFILE_TESTS_SUPPORT_CHILD_PROGRAM_H_
