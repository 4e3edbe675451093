// velkfile get, set, set-binding and set-props: single fields and the
// property list.

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "library_text.h"
#include "package_file.h"
#include "package_reader.h"
#include "package_scan.h"
#include "package_writer.h"

namespace velkfile::tool {
namespace {

enum class HeaderField { kName, kDescription, kObjectType, kFlashRoutine, kFlashDisplay };

struct FieldDefinition {
  const char* option;
  HeaderField field;
  const char* what;  // for messages
};

constexpr FieldDefinition kFields[] = {
    {"name", HeaderField::kName, "the package name"},
    {"desc", HeaderField::kDescription, "the description"},
    {"type", HeaderField::kObjectType, "the object type"},
    {"flash-routine", HeaderField::kFlashRoutine, "the flash routine"},
    {"flash-display", HeaderField::kFlashDisplay, "the flash display name"},
};

constexpr const char* kFieldHelp =
    "One of: name (the package name; when none is stored, get prints the name derived from the "
    "file name), desc (the description), type (the object type, a whole number), flash-routine "
    "and flash-display (the flash calculation's routine and display name)";

const FieldDefinition& FindField(const std::string& option) {
  for (const FieldDefinition& definition : kFields) {
    if (option == definition.option) return definition;
  }
  throw CLI::ValidationError("FIELD", "unknown field " + option);
}

std::vector<std::string> FieldOptions() {
  std::vector<std::string> options;
  for (const FieldDefinition& definition : kFields) options.emplace_back(definition.option);
  return options;
}

void AddFieldArgument(CLI::App& command, std::string& field) {
  command.add_option("FIELD", field, kFieldHelp)->required()->check(CLI::IsMember(FieldOptions()));
}

// ---------------------------------------------------------------------------
// get

struct GetOptions {
  std::string file;
  std::string field;
};

void PrintOrFail(const TextField& value, const GetOptions& options,
                 const FieldDefinition& definition) {
  if (!value.HasText() && value.state != FieldState::kEmpty) {
    throw CToolFailure(options.file, std::string(definition.what) + " is absent");
  }
  std::cout << value.text << '\n';
}

void PrintOrFail(const NumberField& value, const GetOptions& options,
                 const FieldDefinition& definition) {
  if (value.state != FieldState::kStored) {
    throw CToolFailure(options.file,
                       std::string(definition.what) +
                           (value.state == FieldState::kEmpty ? " is empty" : " is absent"));
  }
  std::cout << value.value << '\n';
}

int RunGet(const GetOptions& options) {
  const FieldDefinition& definition = FindField(options.field);
  const CPackageScan scan(ReadPackageBytes(options.file));
  CPackageReader reader(options.file, scan);
  switch (definition.field) {
    case HeaderField::kName:
      PrintOrFail(reader.Name(), options, definition);
      break;
    case HeaderField::kDescription:
      PrintOrFail(reader.Description(), options, definition);
      break;
    case HeaderField::kObjectType:
      PrintOrFail(reader.ObjectType(), options, definition);
      break;
    case HeaderField::kFlashRoutine:
      PrintOrFail(reader.FlashRoutine(), options, definition);
      break;
    case HeaderField::kFlashDisplay:
      PrintOrFail(reader.FlashDisplay(), options, definition);
      break;
  }
  return kExitSuccess;
}

void AddGetCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<GetOptions>();
  CLI::App* get = app.add_subcommand("get", "Print one header field or flash binding");
  get->footer("Prints the value as a host reads it; fails when the field is absent.");
  AddFileArgument(*get, options->file);
  AddFieldArgument(*get, options->field);
  RecordActionWhenParsed(*get, action, options->file, [options] { return RunGet(*options); });
}

// ---------------------------------------------------------------------------
// set

struct SetOptions {
  std::string file;
  std::string field;
  std::string value;
};

int ParseObjectType(const std::string& text) {
  int type = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, type);
  if (error != std::errc() || stop != end) {
    throw CLI::ValidationError("VALUE", "the object type must be a whole number: " + text);
  }
  return type;
}

int Store(CVELKFile& package, const SetOptions& options, HeaderField field) {
  const CStringA value = ToLibrary(options.value);
  switch (field) {
    case HeaderField::kName:
      return package.WritePropPkgName(value);
    case HeaderField::kDescription:
      return package.WritePropPkgDesc(value);
    case HeaderField::kObjectType:
      return package.WriteObjectType(ParseObjectType(options.value));
    case HeaderField::kFlashRoutine:
      return package.WriteFlashCalcRotnName(value);
    case HeaderField::kFlashDisplay:
      return package.WriteFlashCalcRotnObjDispName(value);
  }
  return 0;
}

int RunSet(const SetOptions& options) {
  const FieldDefinition& definition = FindField(options.field);
  RequirePackageFile(options.file);
  CVELKFile package(ToLibrary(options.file));
  RequireStored(Store(package, options, definition.field), options.file, definition.what,
                options.value);
  return kExitSuccess;
}

void AddSetCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<SetOptions>();
  CLI::App* set = app.add_subcommand("set", "Store one header field or flash binding");
  AddFileArgument(*set, options->file);
  AddFieldArgument(*set, options->field);
  set->add_option("VALUE", options->value, "The new value, stored as given")->required();
  set->callback([options, &action] {
    if (options->field == "type") ParseObjectType(options->value);
    action = {options->file, [options] { return RunSet(*options); }};
  });
}

// ---------------------------------------------------------------------------
// set-binding

struct BindingOptions {
  std::string file;
  std::string property;
  std::string routine;
  std::string display;
  bool setsRoutine = false;
};

// A binding of a property that is not in the list is stored, as asked, but
// no host that reads the list reaches it; often the name is mistyped.
void WarnWhenUnlisted(CVELKFile& package, const BindingOptions& options) {
  CStringArray names;
  package.GetPropList(names);
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
    if (names[i] == ToLibrary(options.property)) return;
  }
  WarnUnlistedBinding(options.file, options.property);
}

int RunSetBinding(const BindingOptions& options) {
  RequirePackageFile(options.file);
  CVELKFile package(ToLibrary(options.file));
  const CStringA property = ToLibrary(options.property);
  if (options.setsRoutine) {
    RequireStored(package.WritePropCalcRotnName(property, ToLibrary(options.routine)), options.file,
                  "the routine of " + options.property, options.routine);
  } else {
    RequireStored(package.WritePropCalcRotnObjDispName(property, ToLibrary(options.display)),
                  options.file, "the display name of " + options.property, options.display);
  }
  WarnWhenUnlisted(package, options);
  return kExitSuccess;
}

void AddSetBindingCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<BindingOptions>();
  CLI::App* command =
      app.add_subcommand("set-binding", "Store a property's routine or object display name");
  command->footer(
      "The binding is stored in the section named after the property. The property need not be "
      "in the list, and is not added to it; when it is not, a warning says so on standard "
      "error.");
  AddFileArgument(*command, options->file);
  command->add_option("PROPERTY", options->property, "The property's name")->required();
  CLI::Option_group* binding = command->add_option_group("binding");
  CLI::Option* routine =
      binding->add_option("--routine", options->routine, "Store the routine (CalcRoutine)");
  binding->add_option("--display", options->display,
                      "Store the object display name (ObjectDisplayName)");
  binding->require_option(1);
  command->callback([options, routine, &action] {
    options->setsRoutine = routine->count() > 0;
    action = {options->file, [options] { return RunSetBinding(*options); }};
  });
}

// ---------------------------------------------------------------------------
// set-props

struct PropsOptions {
  std::string file;
  std::vector<std::string> names;
  bool clear = false;
};

int RunSetProps(const PropsOptions& options) {
  RequirePackageFile(options.file);
  CScratchFile scratch(options.file, CScratchFile::Start::kCopyOfTarget);
  CVELKFile package(ToLibrary(scratch.Path()));
  StorePropertyList(package, options.file, options.names);
  scratch.Commit(true);
  return kExitSuccess;
}

void AddSetPropsCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<PropsOptions>();
  CLI::App* command = app.add_subcommand("set-props", "Store the property list");
  command->footer(
      "Stores the names as Property1, Property2, ... and their number, together or not at all. "
      "Keys beyond the new number stay in the file; check lists them.");
  AddFileArgument(*command, options->file);
  command->add_option("NAME", options->names, "The property names, in order");
  command->add_flag("--clear", options->clear, "Empty the list: store no names and the number 0");
  command->callback([options, &action] {
    // An empty list is asked for by name, so that a script whose list of
    // names came out empty does not wipe a package's list by accident.
    if (options->names.empty() && !options->clear) {
      throw CLI::ValidationError("NAME", "no names given (--clear empties the list)");
    }
    if (!options->names.empty() && options->clear) {
      throw CLI::ValidationError("--clear", "empties the list, so it takes no names");
    }
    CheckPropertyNames(options->names);
    action = {options->file, [options] { return RunSetProps(*options); }};
  });
}

}  // namespace

void AddFieldCommands(CLI::App& app, Action& action) {
  AddGetCommand(app, action);
  AddSetCommand(app, action);
  AddSetBindingCommand(app, action);
  AddSetPropsCommand(app, action);
}

}  // namespace velkfile::tool
