// velkfile backup embed, extract and show: the embedded backup block.

#include <velkfile/PackageLayout.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "library_text.h"
#include "package_file.h"
#include "package_reader.h"
#include "package_scan.h"

namespace velkfile::tool {
namespace {

struct BackupOptions {
  std::string file;
  std::string other;  // the source to embed, or the backup file to write
};

std::string ExplainRefusedBlock(const std::vector<std::string>& lines, const std::string& source) {
  const auto marker = std::find(lines.begin(), lines.end(), layout::kBlockEndLine);
  if (marker == lines.end()) return "";
  return " (line " + std::to_string(marker - lines.begin() + 1) + " of " + source +
         " is the end marker, which would end the block there)";
}

int RunEmbed(const BackupOptions& options) {
  RequirePackageFile(options.file);
  const std::string bytes = ReadFileBytes(options.other);
  const std::vector<std::string_view> views = SplitLines(bytes);
  const std::vector<std::string> lines(views.begin(), views.end());
  CVELKFile package(ToLibrary(options.file));
  if (package.WriteBKPContents(ToLibrary(lines)) == 0) {
    throw CToolFailure(options.file,
                       "cannot write the backup block" + ExplainRefusedBlock(lines, options.other));
  }
  return kExitSuccess;
}

// The block as the library reads it, each line ending in CR LF as in a
// backup file, for a pipe or a terminal.
int ExtractToStandardOutput(const BackupOptions& options) {
  CVELKFile package(ToLibrary(options.file));
  CStringArray lines;
  if (package.ReadBKPContents(lines) == 0) throw CToolFailure(options.file, "cannot be read");
#if defined(_WIN32)
  // The line ends are written as they are, not doubled by a text-mode stream.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::cout.exceptions(std::ios::badbit | std::ios::failbit);
  for (INT_PTR i = 0; i < lines.GetSize(); ++i) {
    const CStringA& line = lines[i];
    std::cout.write(line.GetString(), static_cast<std::streamsize>(line.GetLength())) << "\r\n";
  }
  std::cout.flush();
  return kExitSuccess;
}

int RunExtract(const BackupOptions& options) {
  RequirePackageFile(options.file);
  if (options.other == "-") return ExtractToStandardOutput(options);
  CVELKFile package(ToLibrary(options.file));
  if (package.CreateBKPFile(ToLibrary(options.other)) == 0) {
    throw CToolFailure(options.file, "cannot write the backup block to " + options.other);
  }
  return kExitSuccess;
}

int RunShowBlock(const BackupOptions& options) {
  const CPackageScan scan(ReadPackageBytes(options.file));
  for (const std::string& line : CPackageReader(options.file, scan).BackupLines()) {
    std::cout << line << '\n';
  }
  return kExitSuccess;
}

struct BlockCommand {
  const char* name;
  const char* summary;
  const char* details;
  const char* otherName;  // the second argument, or nullptr
  const char* otherHelp;
  int (*run)(const BackupOptions&);
};

constexpr BlockCommand kBlockCommands[] = {
    {"embed", "Write lines into the block",
     "Replaces the block's lines with the lines of SOURCE; a package without a block gets one at "
     "its end. Every other byte of the package stays as it was.",
     "SOURCE", "The file whose lines to embed; - reads standard input", RunEmbed},
    {"extract", "Copy the block into a backup file",
     "Writes the block's lines to DEST, each ending in CR LF; DEST ends up empty when the "
     "package has no block.",
     "DEST", "The backup file to write; an existing one is replaced; - writes to standard output",
     RunExtract},
    {"show", "Print the block's lines", "Prints the block's lines, one per line.", nullptr, nullptr,
     RunShowBlock},
};

void AddBlockCommand(CLI::App& backup, Action& action, const BlockCommand& definition) {
  auto options = std::make_shared<BackupOptions>();
  CLI::App* command = backup.add_subcommand(definition.name, definition.summary);
  command->footer(definition.details);
  AddFileArgument(*command, options->file);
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
