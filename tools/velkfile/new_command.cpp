// velkfile new: a package with its header fields, property list and bindings.

#include <velkfile/Package.h>
#include <velkfile/PackageLayout.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "package_access.h"

namespace velkfile::tool {
namespace {

// A routine and, when given, a display name, as --bind and --flash take them.
struct Binding {
  std::string property;  // empty for the flash calculation
  std::string routine;
  std::optional<std::string> display;
};

struct NewOptions {
  std::string file;
  std::string name;
  std::string description;
  std::string objectType;
  std::vector<std::string> properties;
  std::vector<std::string> bindTexts;
  std::string flashText;
  std::vector<Binding> bindings;
  std::optional<Binding> flash;
  bool force = false;
  bool hasDescription = false;
  bool hasObjectType = false;
};

// "ROUTINE[,DISPLAY]": the routine ends at the first comma; the display name
// is the rest, commas and all.
// `whole` is the option's value, for the message.
Binding ParseRoutineAndDisplay(const std::string& option, const std::string& text,
                               const std::string& whole) {
  Binding binding;
  const std::size_t comma = text.find(',');
  binding.routine = text.substr(0, comma);
  if (comma != std::string::npos) binding.display = text.substr(comma + 1);
  if (binding.routine.empty()) throw CLI::ValidationError(option, "no routine in " + whole);
  return binding;
}

// "PROPERTY=ROUTINE[,DISPLAY]": the property ends at the first '='.
Binding ParseBinding(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw CLI::ValidationError("--bind", "expected PROPERTY=ROUTINE[,DISPLAY]: " + text);
  }
  Binding binding = ParseRoutineAndDisplay("--bind", text.substr(equals + 1), text);
  binding.property = text.substr(0, equals);
  return binding;
}

void AddBinding(CPackageEdit& edit, const std::string& section, const Binding& binding) {
  edit.Set(section, layout::kCalcRoutineKey, binding.routine);
  if (binding.display) edit.Set(section, layout::kObjectDisplayNameKey, *binding.display);
}

void WarnOfUnlistedBindings(const NewOptions& options) {
  for (const Binding& binding : options.bindings) {
    if (std::find(options.properties.begin(), options.properties.end(), binding.property) ==
        options.properties.end()) {
      WarnUnlistedBinding(options.file, binding.property);
    }
  }
}

void SetField(CPackageEdit& edit, layout::FieldId id, std::string value) {
  const layout::FieldPlace& place = layout::PlaceOf(id);
  edit.Set(place.section, place.key, std::move(value));
}

// The fields go in the order a host's editor writes them, so that a new
// package reads like the ones in the field.
void AddFields(CPackageEdit& edit, const NewOptions& options) {
  if (options.hasObjectType) {
    SetField(edit, layout::FieldId::kObjectType, options.objectType);
  }
  SetField(edit, layout::FieldId::kName, options.name);
  if (options.hasDescription) SetField(edit, layout::FieldId::kDescription, options.description);
  // The count stands above the names, as in the packages hosts write.
  SetField(edit, layout::FieldId::kPropertyCount, std::to_string(options.properties.size()));
  edit.SetPropertyList(options.properties);
  for (const Binding& binding : options.bindings) AddBinding(edit, binding.property, binding);
  if (options.flash) AddBinding(edit, layout::kFlashSection, *options.flash);
}

int RunNew(const NewOptions& options) {
  // One transaction from an empty start: no half-made package is ever seen
  // under the name, and a replaced one stays whole until the save.
  CPackageEdit edit(options.file);
  edit.StartEmpty();
  if (!options.force) edit.RequireNew();
  AddFields(edit, options);
  if (!edit.Commit()) {
    if (edit.CommitFailure().code == ErrorCode::kAlreadyExists) {
      throw CToolFailure(options.file, "already exists (--force replaces it)");
    }
    throw CToolFailure(edit.CommitFailure(), ExitCodeFor(edit.CommitFailure()));
  }
  WarnOfUnlistedBindings(options);
  return kExitSuccess;
}

}  // namespace

void AddNewCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<NewOptions>();
  CLI::App* command = app.add_subcommand("new", "Create a package");
  command->footer(
      "Creates the package with its header fields, property list and bindings, in one step. "
      "Refuses to replace an existing file unless --force.");
  AddWrittenFileArgument(*command, options->file);
  command->add_option("--name", options->name, "The package name")->required();
  CLI::Option* description =
      command->add_option("--description", options->description, "The package description");
  CLI::Option* objectType =
      command->add_option("--object-type", options->objectType, "The object type, a whole number");
  command->add_option("--prop", options->properties,
                      "A property name; repeat for each property, in order");
  command->add_option("--bind", options->bindTexts,
                      "Bind a property: PROPERTY=ROUTINE[,DISPLAY] stores its routine and, when "
                      "given, its object display name (the routine ends at the first comma); "
                      "repeat for each property");
  CLI::Option* flash =
      command->add_option("--flash", options->flashText,
                          "Bind the flash calculation: ROUTINE[,DISPLAY], as for --bind");
  command->add_flag("--force", options->force, "Replace an existing file");
  command->callback([options, description, objectType, flash, &action] {
    for (const std::string& text : options->bindTexts) {
      options->bindings.push_back(ParseBinding(text));
    }
    if (flash->count() > 0) {
      options->flash = ParseRoutineAndDisplay("--flash", options->flashText, options->flashText);
    }
    options->hasDescription = description->count() > 0;
    options->hasObjectType = objectType->count() > 0;
    action = {options->file, [options] { return RunNew(*options); }};
  });
}

}  // namespace velkfile::tool
