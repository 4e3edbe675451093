// velkfile check: what in a package is inconsistent, the way the library
// reads it, with the library's own checker.

#include <velkfile/Failure.h>
#include <velkfile/Package.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "json_output.h"
#include "package_input.h"
#include "person_text.h"
#include "standard_output.h"

namespace velkfile::tool {
namespace {

// Filled while the command line is parsed and only read afterwards. --json and --quiet exclude
// each other, so at most one of the two flags is true.
struct CheckOptions {
  std::vector<std::string> files;
  bool json = false;
  bool quiet = false;
};

// Where the findings go: lines of text, or the elements of one JSON array
// written as the files are checked.
class CFindingReport {
 public:
  // The array opens here, before any file is checked, and closes in Finish, so a run without
  // findings still prints a valid empty array.
  explicit CFindingReport(const CheckOptions& options) : m_options(options) {
    if (!m_options.json) return;
    m_json.emplace(std::cout);
    m_json->Writer().StartArray();
  }

  void Add(const std::string& file, const std::vector<Finding>& findings) {
    if (findings.empty()) return;
    // Set before the quiet test below: with --quiet the exit code is all that tells of a finding.
    m_found = true;
    if (m_options.quiet) return;
    if (m_json) {
      for (const Finding& finding : findings) WriteFinding(file, finding);
    } else {
      WriteLines(file, findings);
    }
  }

  // Named on standard error in every mode; in JSON also as an entry, so that
  // a script reading only the array does not take the file for clean.
  void AddUnreadable(const std::string& file, const Failure& failure) {
    m_unreadable = true;
    std::cerr << "velkfile: " << failure.message << '\n';
    if (!m_json) return;
    JsonWriter& json = m_json->Writer();
    json.StartObject();
    WriteText(json, "file", file);
    json.Key("line");
    // The key is written although there is no line to give, so that readable and unreadable files
    // yield entries with the same basic keys.
    json.Null();
    WriteText(json, "kind", "unreadable");
    WriteText(json, "code", ErrorCodeName(failure.code));
    WriteText(json, "message", failure.message);
    json.EndObject();
  }

  // Call once, after the last file: it closes the JSON array and turns the two flags into the exit
  // code. The unreadable flag is tested first, so one file with findings and another that cannot
  // be read give 3, not 1.
  int Finish() {
    if (m_json) {
      m_json->Writer().EndArray();
      std::cout << '\n';
    }
    if (m_unreadable) return kExitUnreadable;
    return m_found ? kExitFailure : kExitSuccess;
  }

 private:
  static void WriteLines(const std::string& file, const std::vector<Finding>& findings) {
    const std::string shownFile = ForPerson(file);
    COutputBlocks blocks(std::cout);
    std::string& text = blocks.Text();
    for (const Finding& finding : findings) {
      text.append(shownFile);
      if (finding.line != 0) {
        text.push_back(':');
        AppendNumber(text, finding.line);
      }
      text.append(": ");
      AppendForPerson(text, finding.message);
      text.push_back('\n');
      blocks.PieceDone();
    }
  }

  void WriteFinding(const std::string& file, const Finding& finding) {
    JsonWriter& json = m_json->Writer();
    json.StartObject();
    WriteText(json, "file", file);
    json.Key("line");
    if (finding.line != 0) {
      json.Int(finding.line);
    } else {
      json.Null();
    }
    WriteText(json, "kind", FindingKindName(finding.kind));
    // Messages quote the file's bytes, which need not be UTF-8.
    WriteText(json, "message", finding.message);
    json.EndObject();
  }

  // Held by reference, so the options must outlive the report.
  const CheckOptions& m_options;
  // Engaged only in JSON mode; the other methods test it to choose the output form.
  std::optional<CJsonOutput> m_json;
  bool m_found = false;
  bool m_unreadable = false;
};

// A file that cannot be read is recorded, not thrown, so the files after it are still checked. The
// failure's message goes through the input before it is shown, while `file` stays the name given
// on the command line.
void CheckOne(const std::string& file, CFindingReport& report) {
  const CPackageInput input(file);
  std::vector<Finding> findings;
  if (!CheckPackage(input.Path(), findings)) {
    Failure failure = LastFailure();
    failure.message = input.Reported(failure.message);
    report.AddUnreadable(file, failure);
    return;
  }
  report.Add(file, findings);
}

int RunCheck(const CheckOptions& options) {
  CFindingReport report(options);
  // One report serves all files, in command-line order; that is what puts their findings into a
  // single array and a single exit code.
  for (const std::string& file : options.files) CheckOne(file, report);
  return report.Finish();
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
      "3 wins over 1). Control bytes in findings are shown as \\xHH, as show shows them.");
  check->add_option("FILE", options->files, "The package files; - reads one from standard input")
      ->required();
  CLI::Option* json = check->add_flag(
      "--json", options->json,
      "Print one JSON array of the findings of every file instead, each an object with the keys "
      "file, line (null for the file as a whole), kind (a stable name such as missing-binding) "
      "and message; a file that could not be read is an entry too, with line null, kind "
      "unreadable, code (the library's stable failure name, such as not-found) and message");
  check->add_flag("--quiet,-q", options->quiet, "Print no findings: the exit code tells")
      ->excludes(json);
  // An action names one file, so the first stands for all of them. It exists because FILE is
  // required, and the parser enforces that before this callback runs.
  check->callback([options, &action] {
    action = {options->files.front(), [options] { return RunCheck(*options); }};
  });
}

}  // namespace velkfile::tool
