#include "parse_errors.h"

#include <CLI/CLI.hpp>
#include <regex>
#include <vector>

namespace velkfile::tool {
namespace {

// The command whose line failed, as "show" or "backup extract": the last
// one the parser got to; empty when it got to none.
std::string CommandPath(const CLI::App& app) {
  std::string path;
  const CLI::App* command = &app;
  while (command != nullptr) {
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : command->get_subcommands({})) {
      if (sub->parsed() && dynamic_cast<const CLI::Option_group*>(sub) == nullptr) next = sub;
    }
    if (next != nullptr) path += (path.empty() ? "" : " ") + next->get_name();
    command = next;
  }
  return path;
}

// An option the command does not know is usually what put the rest of the
// line out of place (a file named "-x.pkg" taken for an option leaves FILE
// missing), so it is named first.
std::string UnknownOption(const CLI::App& app) {
  for (const std::string& arg : app.remaining(true)) {
    if (arg.size() > 1 && arg.front() == '-') return arg;
  }
  return "";
}

std::string Listed(const std::string& names) {
  return std::regex_replace(names, std::regex(","), ", ");
}

// The parser's own wording, made a sentence about the option or argument.
std::string Reworded(const std::string& what) {
  static const struct {
    std::regex pattern;
    const char* sentence;
  } kRewordings[] = {
      {std::regex("A subcommand is required"), "a command is required"},
      {std::regex("(-\\S*) is required"), "the option $1 is required"},
      {std::regex("(\\S+) is required"), "the argument $1 is missing"},
      {std::regex("(\\S+): (\\d+) required \\S+ missing"), "$1 needs a value"},
      {std::regex("(\\S+) excludes (\\S+)"), "$1 and $2 cannot be given together"},
      {std::regex("Could not convert: (\\S+) = (.*)"), "$1 cannot take the value '$2'"},
      {std::regex("The following arguments? (was|were) not expected: (.*)"),
       "unexpected argument '$2'"},
  };
  for (const auto& rewording : kRewordings) {
    if (std::regex_match(what, rewording.pattern)) {
      return std::regex_replace(what, rewording.pattern, rewording.sentence);
    }
  }
  std::smatch match;
  // A value outside a fixed set, such as a field name.
  if (std::regex_match(what, match, std::regex("(\\S+): (.*) not in \\{(.*)\\}"))) {
    return match[1].str() + " '" + match[2].str() + "' is not one of " + Listed(match[3].str());
  }
  // A group of options of which some number must be given.
  if (std::regex_match(what, match, std::regex("(?:Requires|Exactly|At least).*\\[(.*)\\].*"))) {
    return "give at least one of " + Listed(match[1].str());
  }
  return what;
}

// Whether `arg` looks more like a file name than like a mistyped option.
bool MayBeFileName(const std::string& arg) {
  return arg.rfind("--", 0) != 0 || arg.find_first_of("./") != std::string::npos;
}

}  // namespace

std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& error) {
  const std::string path = CommandPath(app);
  const std::string where = "velkfile: " + (path.empty() ? "" : path + ": ");
  const std::string option = UnknownOption(app);
  if (option.empty()) return where + Reworded(error.what());
  std::string message = where + "unknown option '" + option + "'";
  if (!path.empty() && MayBeFileName(option)) {
    message += " (a file name that begins with '-' goes after '--', as in 'velkfile " + path +
               " -- " + option + "')";
  }
  return message;
}

}  // namespace velkfile::tool
