#ifndef VELKFILE_TOOLS_VELKFILE_COMMAND_LINE_H_
#define VELKFILE_TOOLS_VELKFILE_COMMAND_LINE_H_

// The command-line conventions the parser does not bring: a mistyped command
// named with the one it is closest to, `velkfile help COMMAND`, and the help
// of every command in one text (which the manual page is made from).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"

namespace CLI {
class App;
}

namespace velkfile::tool {

// Of `names`, the one closest to `word` when it is close enough to be what
// was meant (a letter or two wrong, missing, extra or swapped); nullopt when
// none is.
std::optional<std::string> NearestName(std::string_view word,
                                       const std::vector<std::string>& names);

// The message for the first word of `args` (the arguments after the program
// name) that stands where a command is expected and names none, such as
// "unknown command 'shwo' (did you mean 'show'?)"; nullopt when every
// command word names a command.
std::optional<std::string> FindUnknownCommand(const CLI::App& app,
                                              const std::vector<std::string>& args);

// The help of the tool, followed by that of each command and subcommand.
std::string HelpOfEveryCommand(const CLI::App& app);

// Adds `velkfile help [COMMAND...]`, which prints the help of the tool or of
// the command named.
void AddHelpCommand(CLI::App& app, Action& action);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_COMMAND_LINE_H_
