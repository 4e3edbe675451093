#include "command.h"

#include <CLI/CLI.hpp>
#include <utility>

namespace velkfile::tool {

void AddFileArgument(CLI::App& command, std::string& file) {
  command.add_option("FILE", file, "The package file")->required();
}

void RecordActionWhenParsed(CLI::App& command, Action& action, const std::string& file,
                            std::function<int()> run) {
  command.callback([&action, &file, run = std::move(run)] { action = {file, run}; });
}

}  // namespace velkfile::tool
