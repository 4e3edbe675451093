#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <numeric>

namespace velkfile::tool {
namespace {

constexpr const char* kProgram = "velkfile";

// The commands defined under `parent`; option groups are parser entries of
// the same kind but name no command.
std::vector<const CLI::App*> CommandsOf(const CLI::App& parent) {
  return parent.get_subcommands(
      [](const CLI::App* sub) { return dynamic_cast<const CLI::Option_group*>(sub) == nullptr; });
}

std::vector<std::string> NamesOf(const std::vector<const CLI::App*>& commands) {
  std::vector<std::string> names;
  for (const CLI::App* command : commands) names.push_back(command->get_name());
  return names;
}

const CLI::App* FindCommand(const CLI::App& parent, std::string_view name) {
  for (const CLI::App* command : CommandsOf(parent)) {
    if (command->get_name() == name) return command;
  }
  return nullptr;
}

// Edits that turn `a` into `b`, counting a swap of neighbours as one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string Joined(const std::vector<std::string>& words) {
  return std::accumulate(words.begin(), words.end(), std::string(),
                         [](const std::string& text, const std::string& word) {
                           return text.empty() ? word : text + " " + word;
                         });
}

std::string UnknownCommandMessage(const std::vector<std::string>& path, const std::string& word,
                                  const CLI::App& parent) {
  std::vector<std::string> typed = path;
  typed.push_back(word);
  std::string message = "unknown command '" + Joined(typed) + "'";
  if (const auto nearest = NearestName(word, NamesOf(CommandsOf(parent)))) {
    typed.back() = *nearest;
    return message + " (did you mean '" + Joined(typed) + "'?)";
  }
  std::vector<std::string> help{kProgram, "help"};
  help.insert(help.end(), path.begin(), path.end());
  return message + "; '" + Joined(help) + "' lists the commands";
}

// The help of `command`, whose parents are named by `path`.
std::string HelpOf(const CLI::App& command, const std::string& path) {
  return command.get_formatter()->make_help(&command, path, CLI::AppFormatMode::Normal);
}

// Each command's help under a heading line of its name, with its summary
// indented below it (which the manual page makes a subsection of each).
void AppendHelpOfCommands(const CLI::App& parent, const std::string& path, std::string& text) {
  for (const CLI::App* command : CommandsOf(parent)) {
    const std::string name = path + " " + command->get_name();
    std::string help = HelpOf(*command, name);
    const std::size_t summaryEnd = help.find('\n');
    if (summaryEnd != std::string::npos) help.insert(summaryEnd, "\n");
    text += "\n" + name + ":\n  " + help;
    AppendHelpOfCommands(*command, name, text);
  }
}

struct HelpOptions {
  std::vector<std::string> words;
};

int RunHelp(const CLI::App& app, const HelpOptions& options) {
  if (const auto unknown = FindUnknownCommand(app, options.words)) {
    std::cerr << kProgram << ": " << *unknown << '\n';
    return kExitUsage;
  }
  const CLI::App* command = &app;
  std::string path = kProgram;
  for (const std::string& word : options.words) {
    command = FindCommand(*command, word);
    if (command == nullptr) break;  // arguments beyond the last command's name
    path += " " + word;
  }
  std::cout << HelpOf(command != nullptr ? *command : app, path);
  return kExitSuccess;
}

}  // namespace

std::optional<std::string> NearestName(std::string_view word,
                                       const std::vector<std::string>& names) {
  // One edit in a word of one or two letters, two in a longer one: beyond
  // that the suggestion is a guess rather than the word meant.
  const std::size_t allowed = word.size() <= 2 ? 1 : 2;
  std::optional<std::string> nearest;
  std::size_t best = allowed + 1;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(word, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return nearest;
}

std::optional<std::string> FindUnknownCommand(const CLI::App& app,
                                              const std::vector<std::string>& args) {
  const CLI::App* parent = &app;
  std::vector<std::string> path;
  for (const std::string& arg : args) {
    if (arg == "--") return std::nullopt;
    if (arg.empty() || arg.front() == '-') continue;  // the commands' options take no value
    if (CommandsOf(*parent).empty()) return std::nullopt;
    const CLI::App* command = FindCommand(*parent, arg);
    if (command == nullptr) return UnknownCommandMessage(path, arg, *parent);
    path.push_back(arg);
    parent = command;
  }
  return std::nullopt;
}

std::string HelpOfEveryCommand(const CLI::App& app) {
  std::string text = HelpOf(app, kProgram) + "\nCommands:\n";
  AppendHelpOfCommands(app, kProgram, text);
  return text;
}

void AddHelpCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<HelpOptions>();
  CLI::App* help = app.add_subcommand("help", "Print the help of the tool or of a command");
  help->add_option("COMMAND", options->words, "The command, such as show or backup extract");
  help->callback([&app, &action, options] {
    action = {"", [&app, options] { return RunHelp(app, *options); }};
  });
}

}  // namespace velkfile::tool
