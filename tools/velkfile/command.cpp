/*
 * Defines the FILE arguments that commands share, and makes a parsed command store its work in the
 * Action instead of running it.
 */
#include "command.h"

#include <CLI/CLI.hpp>
#include <utility>

namespace velkfile::tool {

void AddReadFileArgument(CLI::App& command, std::string& file) {
  command.add_option("FILE", file, "The package file; - reads it from standard input")->required();
}

void AddWrittenFileArgument(CLI::App& command, std::string& file) {
  // An empty string accepts the value; other text is the error shown.
  const CLI::Validator notStandardInput(
      [](const std::string& value) {
        return value == "-" ? std::string("standard input cannot be changed; name the package file")
                            : std::string();
      },
      "", "not -");
  command.add_option("FILE", file, "The package file")->required()->check(notStandardInput);
}

void RecordActionWhenParsed(CLI::App& command, Action& action, const std::string& file,
                            std::function<int()> run) {
  // `file` is still empty when the command is defined, so it is captured by reference and copied
  // once parsing has filled it.
  command.callback([&action, &file, run = std::move(run)] { action = {file, run}; });
}

}  // namespace velkfile::tool
