#ifndef VELKFILE_TOOLS_VELKFILE_COMMAND_H_
#define VELKFILE_TOOLS_VELKFILE_COMMAND_H_

// What every command of the tool shares: exit codes, the failure a command
// raises, and how a command hands its work to main.

#include <velkfile/Failure.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace velkfile::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;     // the operation failed, or check found something
inline constexpr int kExitUsage = 2;       // bad usage, or a change the package cannot hold
inline constexpr int kExitUnreadable = 3;  // check could not read a file

// A failed operation. main reports it as one line, "velkfile: FILE: WHAT",
// and exits with `exitCode`.
class CToolFailure : public std::runtime_error {
 public:
  CToolFailure(const std::string& file, const std::string& what, int exitCode = kExitFailure)
      : std::runtime_error(file + ": " + what), m_exitCode(exitCode) {}
  // A failure the library recorded; its message names the file already.
  CToolFailure(const velkfile::Failure& failure, int exitCode)
      : std::runtime_error(failure.message), m_exitCode(exitCode) {}

  int ExitCode() const { return m_exitCode; }

 private:
  int m_exitCode;
};

// The work a parsed command line asks for. Commands only record it while the
// line is parsed, so that main runs it once, outside the parser, and reports
// every failure the same way. `file` names the package in reports of
// exceptions from the library.
struct Action {
  std::string file;
  std::function<int()> run;
};

// Adds the FILE argument that names the package a command reads; "-"
// reads it from standard input.
void AddReadFileArgument(CLI::App& command, std::string& file);
// Adds the FILE argument that names the package a command changes, which
// standard input cannot be.
void AddWrittenFileArgument(CLI::App& command, std::string& file);
// Makes `command`, once parsed, record `run` as the action for `file`.
// `file` must live as long as `run` (both usually belong to one options
// object that `run` holds).
void RecordActionWhenParsed(CLI::App& command, Action& action, const std::string& file,
                            std::function<int()> run);

void AddShowCommand(CLI::App& app, Action& action);
void AddFieldCommands(CLI::App& app, Action& action);
void AddBackupCommands(CLI::App& app, Action& action);
void AddCheckCommand(CLI::App& app, Action& action);
void AddNewCommand(CLI::App& app, Action& action);
void AddApplyCommand(CLI::App& app, Action& action);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_COMMAND_H_
