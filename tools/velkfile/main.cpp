// velkfile: inspect, create and repair package files from the command line.

#include <velkfile/MessageBox.h>
#include <velkfile/Types.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "command.h"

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

int ReportFailure(const std::string& what) {
  std::cerr << "velkfile: " << what << '\n';
  return kExitFailure;
}

int Run(const Action& action) {
  try {
    return action.run();
  } catch (const CToolFailure& failure) {
    return ReportFailure(failure.what());
  } catch (CException* exception) {
    const CStringA message = exception->GetErrorMessage();
    exception->Delete();
    return ReportFailure(action.file + ": " + message.GetString());
  } catch (const std::exception& exception) {
    return ReportFailure(action.file + ": " + exception.what());
  }
}

int Main(int argc, char** argv) {
  CLI::App app("Inspect, create and repair package files.", "velkfile");
  app.require_subcommand(1);
  Action action;
  AddShowCommand(app, action);
  AddFieldCommands(app, action);
  AddBackupCommands(app, action);
  AddCheckCommand(app, action);
  AddNewCommand(app, action);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& success) {
    return app.exit(success);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  }
  RouteMessagesToStandardError();
  return Run(action);
}

}  // namespace
}  // namespace velkfile::tool

int main(int argc, char** argv) {
  return velkfile::tool::Main(argc, argv);
}
