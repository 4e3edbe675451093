#ifndef VELKFILE_TOOLS_VELKFILE_PARSE_ERRORS_H_
#define VELKFILE_TOOLS_VELKFILE_PARSE_ERRORS_H_

// What the tool says when its command line cannot be parsed: one line that
// starts "velkfile:", names the command and the option or argument at
// fault, and reads as a sentence.

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace velkfile::tool {

std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& error);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PARSE_ERRORS_H_
