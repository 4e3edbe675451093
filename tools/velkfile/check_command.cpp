// velkfile check: what in a package is inconsistent, the way the library
// reads it, with the library's own checker.

#include <velkfile/Failure.h>
#include <velkfile/Package.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command.h"

namespace velkfile::tool {
namespace {

using Json = nlohmann::ordered_json;

struct CheckOptions {
  std::vector<std::string> files;
  bool json = false;
  bool quiet = false;
};

// What the checks of all files came to.
struct CheckTally {
  bool found = false;
  bool unreadable = false;
  Json findings = Json::array();

  int ExitCode() const {
    if (unreadable) return kExitUnreadable;
    return found ? kExitFailure : kExitSuccess;
  }
};

void Print(const std::string& file, const Finding& finding) {
  std::cout << file;
  if (finding.line != 0) std::cout << ':' << finding.line;
  std::cout << ": " << finding.message << '\n';
}

Json ToJson(const std::string& file, const Finding& finding) {
  return {{"file", file},
          {"line", finding.line != 0 ? Json(finding.line) : Json(nullptr)},
          {"kind", FindingKindName(finding.kind)},
          {"message", finding.message}};
}

void CheckOne(const std::string& file, const CheckOptions& options, CheckTally& tally) {
  std::vector<Finding> findings;
  if (!CheckPackage(file, findings)) {
    std::cerr << "velkfile: " << LastFailure().message << '\n';
    tally.unreadable = true;
    return;
  }
  tally.found = tally.found || !findings.empty();
  if (options.quiet) return;
  for (const Finding& finding : findings) {
    if (options.json) {
      tally.findings.push_back(ToJson(file, finding));
    } else {
      Print(file, finding);
    }
  }
}

int RunCheck(const CheckOptions& options) {
  CheckTally tally;
  for (const std::string& file : options.files) CheckOne(file, options, tally);
  if (options.json) {
    // Messages quote the file's bytes, which need not be UTF-8.
    std::cout << tally.findings.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  return tally.ExitCode();
}

}  // namespace

void AddCheckCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* check = app.add_subcommand("check", "Report inconsistencies, one per line");
  check->footer(
      "Reports, as FILE:LINE: message (FILE: message for the file as a whole), what is "
      "inconsistent in each package as the library reads it: a property count that disagrees "
      "with the name keys, listed properties without bindings, repeated sections and keys (only "
      "the first counts), values that read as absent, lines readers skip, a backup block without "
      "an end marker, text after the block, an object type that is not a number, an empty file "
      "or one without the header section. Exits 0 when every file is clean, 1 when something "
      "was found, 3 when a file could not be read (named on standard error, also with --quiet; "
      "3 wins over 1).");
  check->add_option("FILE", options->files, "The package files")->required();
  CLI::Option* json = check->add_flag(
      "--json", options->json,
      "Print one JSON array of the findings of every file instead, each an object with the keys "
      "file, line (null for the file as a whole), kind (a stable name such as missing-binding) "
      "and message");
  check->add_flag("--quiet,-q", options->quiet, "Print no findings: the exit code tells")
      ->excludes(json);
  check->callback([options, &action] {
    action = {options->files.front(), [options] { return RunCheck(*options); }};
  });
}

}  // namespace velkfile::tool
