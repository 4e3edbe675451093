// velkfile backup embed, extract, show and clear: the embedded backup block.

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <velkfile/Failure.h>
#include <velkfile/Package.h>
#include <velkfile/VELKFile.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "library_text.h"
#include "package_access.h"
#include "package_input.h"
#include "person_text.h"
#include "source_file.h"
#include "standard_output.h"

namespace velkfile::tool {
namespace {

struct BackupOptions {
  std::string file;
  std::string other;  // the source to embed, or the backup file to write
};

// The library refuses a line by its number in the block, which is its line
// number in the source: the only value an embed stores is the source's lines.
std::string ExplainRefusedBlock(const std::string& source) {
  if (LastFailure().code != ErrorCode::kValueRefused) return "";
  return " (the block's lines are those of " + source + ", in order)";
}

int RunEmbed(const BackupOptions& options) {
  EditExisting(
      options.file, [&](CPackageEdit& edit) { edit.EmbedBackup(ReadSourceLines(options.other)); },
      [&] { return ExplainRefusedBlock(options.other); });
  return kExitSuccess;
}

int RunClear(const BackupOptions& options) {
  EditExisting(options.file, [](CPackageEdit& edit) { edit.ClearBackup(); });
  return kExitSuccess;
}

// The block as the library reads it, each line ending in CR LF as in a
// backup file, for a pipe or a terminal.
int ExtractToStandardOutput(const CPackageInput& input) {
  const PackageContents package = ReadPackageOrFail(input);
#if defined(_WIN32)
  // The line ends are written as they are, not doubled by a text-mode stream.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  for (const std::string_view line : package.block.lines) std::cout << line << "\r\n";
  return kExitSuccess;
}

int RunExtract(const BackupOptions& options) {
  const CPackageInput input(options.file);
  if (options.other == kStandardStream) return ExtractToStandardOutput(input);
  if (!input.IsStandardInput()) RequireExisting(options.file);
  CVELKFile package(ToLibrary(input.Path()));
  if (package.CreateBKPFile(ToLibrary(options.other)) == 0) {
    // The library refuses a destination that is the package itself (under
    // any name): asking for that is a usage error, not a failed write.
    if (LastFailure().code == ErrorCode::kSameFile) {
      throw CToolFailure(options.other, "is the package itself; extracting would replace it",
                         kExitUsage);
    }
    // The library's message says which of the two files failed, and how.
    if (Failure failure = LastFailure()) {
      failure.message = input.Reported(failure.message);
      throw CToolFailure(failure, ExitCodeFor(failure));
    }
    throw CToolFailure(options.file, "cannot write the backup block to " + options.other);
  }
  return kExitSuccess;
}

// Raw into a pipe or a file, where the lines are data; escaped on a
// terminal, where a control byte would act on it instead of being seen.
int RunShowBlock(const BackupOptions& options) {
  const bool forPerson = StandardOutputIsTerminal();
  for (const std::string_view line : ReadPackageOrFail(CPackageInput(options.file)).block.lines) {
    std::cout << (forPerson ? ForPerson(line) : std::string(line)) << '\n';
  }
  return kExitSuccess;
}

struct BlockCommand {
  const char* name;
  const char* summary;
  const char* details;
  const char* otherName;  // the second argument, or nullptr
  const char* otherHelp;
  bool writes;  // whether it changes the package
  int (*run)(const BackupOptions&);
};

constexpr BlockCommand kBlockCommands[] = {
    {"embed", "Write lines into the block",
     "Replaces the block's lines with the lines of SOURCE; a package without a block gets one at "
     "its end. Every other byte of the package stays as it was.",
     "SOURCE", "The file whose lines to embed; - reads standard input", true, RunEmbed},
    {"extract", "Copy the block into a backup file",
     "Writes the block's lines to DEST, each ending in CR LF; DEST ends up empty when the "
     "package has no block. Refuses a DEST that is the package itself.",
     "DEST", "The backup file to write; an existing one is replaced; - writes to standard output",
     false, RunExtract},
    {"show", "Print the block's lines",
     "Prints the block's lines, one per line, as stored; on a terminal control bytes are shown "
     "as \\xHH, as show shows them.",
     nullptr, nullptr, false, RunShowBlock},
    {"clear", "Remove the block",
     "Removes the block from its begin marker line through its end marker (or the end of the "
     "file when no end marker closes it).",
     nullptr, nullptr, true, RunClear},
};

void AddBlockCommand(CLI::App& backup, Action& action, const BlockCommand& definition) {
  auto options = std::make_shared<BackupOptions>();
  CLI::App* command = backup.add_subcommand(definition.name, definition.summary);
  command->footer(definition.details);
  if (definition.writes) {
    AddWrittenFileArgument(*command, options->file);
  } else {
    AddReadFileArgument(*command, options->file);
  }
  if (definition.otherName != nullptr) {
    command->add_option(definition.otherName, options->other, definition.otherHelp)->required();
  }
  RecordActionWhenParsed(*command, action, options->file,
                         [options, run = definition.run] { return run(*options); });
}

}  // namespace

void AddBackupCommands(CLI::App& app, Action& action) {
  CLI::App* backup = app.add_subcommand("backup", "Embed, extract or print the backup block");
  backup->footer(
      "The backup block is the run of raw lines between [Begin BKP File] and [End BKP File] at "
      "the end of the package.");
  backup->require_subcommand(1);
  for (const BlockCommand& definition : kBlockCommands)
    AddBlockCommand(*backup, action, definition);
}

}  // namespace velkfile::tool
