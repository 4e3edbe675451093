// velkfile new: a package with its header fields and property list.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "library_text.h"
#include "package_file.h"
#include "package_writer.h"

namespace velkfile::tool {
namespace {

struct NewOptions {
  std::string file;
  std::string name;
  std::string description;
  int objectType = 0;
  std::vector<std::string> properties;
  bool force = false;
  bool hasDescription = false;
  bool hasObjectType = false;
};

void RefuseExisting(const NewOptions& options) {
  std::error_code error;
  if (!options.force &&
      std::filesystem::exists(std::filesystem::symlink_status(options.file, error))) {
    throw CToolFailure(options.file, "already exists (--force replaces it)");
  }
}

// The fields go in the order a host's editor writes them, so that a new
// package reads like the ones in the field.
void StoreFields(CVELKFile& package, const NewOptions& options) {
  if (options.hasObjectType) {
    RequireStored(package.WriteObjectType(options.objectType), options.file, "the object type", "");
  }
  RequireStored(package.WritePropPkgName(ToLibrary(options.name)), options.file, "the package name",
                options.name);
  if (options.hasDescription) {
    RequireStored(package.WritePropPkgDesc(ToLibrary(options.description)), options.file,
                  "the description", options.description);
  }
  StorePropertyList(package, options.file, options.properties);
}

int RunNew(const NewOptions& options) {
  RefuseExisting(options);
  // Built aside and renamed into place, so that no half-made package is
  // ever seen under the name, and a replaced one stays whole until then.
  CScratchFile scratch(options.file, CScratchFile::Start::kEmpty);
  CVELKFile package(ToLibrary(scratch.Path()));
  StoreFields(package, options);
  scratch.Commit(options.force);
  return kExitSuccess;
}

}  // namespace

void AddNewCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<NewOptions>();
  CLI::App* command = app.add_subcommand("new", "Create a package");
  command->footer(
      "Creates the package with its header fields and property list, in one step. Refuses to "
      "replace an existing file unless --force.");
  AddFileArgument(*command, options->file);
  command->add_option("--name", options->name, "The package name")->required();
  CLI::Option* description =
      command->add_option("--desc", options->description, "The package description");
  CLI::Option* objectType =
      command->add_option("--type", options->objectType, "The object type, a whole number");
  command->add_option("--prop", options->properties,
                      "A property name; repeat for each property, in order");
  command->add_flag("--force", options->force, "Replace an existing file");
  command->callback([options, description, objectType, &action] {
    CheckPropertyNames(options->properties);
    options->hasDescription = description->count() > 0;
    options->hasObjectType = objectType->count() > 0;
    action = {options->file, [options] { return RunNew(*options); }};
  });
}

}  // namespace velkfile::tool
