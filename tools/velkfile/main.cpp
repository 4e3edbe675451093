// velkfile: inspect, create and repair package files from the command line.

#include <velkfile/MessageBox.h>
#include <velkfile/Types.h>
#include <velkfile/Version.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>

#include "command.h"
#include "command_line.h"
#include "parse_errors.h"
#include "standard_output.h"

namespace velkfile::tool {
namespace {

// The library's messages have their cause code on a line of its own; one
// line per message keeps standard error readable and greppable.
std::string OnOneLine(const char* text) {
  std::string line;
  for (const char* ch = text; *ch != '\0'; ++ch) {
    if (*ch != '\n' && *ch != '\r') {
      line += *ch;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  return line;
}

void RouteMessagesToStandardError() {
  velkfile::SetMessageBoxHandler([](const char* text, unsigned int, unsigned int) {
    std::cerr << "velkfile: " << OnOneLine(text) << '\n';
    return 1;
  });
}

int ReportFailure(const std::string& what, int exitCode = kExitFailure) {
  std::cerr << "velkfile: " << what << '\n';
  return exitCode;
}

int Run(const Action& action) {
  try {
    return action.run();
  } catch (const CToolFailure& failure) {
    return ReportFailure(failure.what(), failure.ExitCode());
  } catch (CException* exception) {
    const CStringA message = exception->GetErrorMessage();
    exception->Delete();
    return ReportFailure(action.file + ": " + message.GetString());
  } catch (const std::exception& exception) {
    return ReportFailure(action.file + ": " + exception.what());
  }
}

// The tool's version is that of the headers it was built with; the library
// is the one loaded now, which may have been replaced since.
std::string VersionText() {
  return std::string("velkfile ") + VELKFILE_VERSION_STRING + "\nlibrary " + velkfile::GetVersion();
}

constexpr const char* kExitCodesHelp =
    "Exit codes: 0 success (check: no findings); 1 the operation failed, or check found "
    "something; 2 bad usage, such as an unknown command or option or a value a package cannot "
    "hold, and the file is left as it was; 3 check could not read a file (3 wins over 1). "
    "'velkfile help COMMAND' or 'velkfile COMMAND --help' shows a command's help, "
    "--help-all that of every command.";

int Main(int argc, char** argv) {
  CLI::App app("Inspect, create and repair package files.", "velkfile");
  app.require_subcommand(1);
  app.set_version_flag("--version", VersionText, "Print the tool's and the library's version");
  Action action;
  AddShowCommand(app, action);
  AddFieldCommands(app, action);
  AddBackupCommands(app, action);
  AddCheckCommand(app, action);
  AddNewCommand(app, action);
  AddApplyCommand(app, action);
  AddHelpCommand(app, action);
  // Added after the commands, which would inherit them, so that they stay the
  // tool's own.
  app.set_help_all_flag("--help-all", "Print the help of every command and exit");
  app.footer(kExitCodesHelp);
  if (const auto unknown =
          FindUnknownCommand(app, std::vector<std::string>(argv + 1, argv + argc))) {
    std::cerr << "velkfile: " << *unknown << '\n';
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForAllHelp&) {
    std::cout << HelpOfEveryCommand(app);
    return kExitSuccess;
  } catch (const CLI::Success& success) {
    return app.exit(success);
  } catch (const CLI::ParseError& error) {
    std::cerr << ParseErrorMessage(app, error) << '\n';
    return kExitUsage;
  }
  RouteMessagesToStandardError();
  return Run(action);
}

}  // namespace
}  // namespace velkfile::tool

int main(int argc, char** argv) {
  // The tool writes through the C++ streams alone; unsynchronised, they
  // buffer, which a listing of many thousand properties needs.
  std::ios::sync_with_stdio(false);
  velkfile::tool::CaptureStandardOutput();
  const int exitCode = velkfile::tool::Main(argc, argv);
  // Output that did not arrive is a failure, whatever the command thought.
  if (const auto failure = velkfile::tool::FinishStandardOutput()) {
    std::cerr << "velkfile: cannot write standard output: " << *failure << '\n';
    return std::max(exitCode, velkfile::tool::kExitFailure);
  }
  return exitCode;
}
