// velkfile get, set, unset, set-binding, unbind and set-props: single fields,
// bindings and the property list.

#include <velkfile/Package.h>
#include <velkfile/PackageLayout.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "package_access.h"
#include "package_input.h"

namespace velkfile::tool {
namespace {

// What a message calls field `id`.
const char* WhatIs(layout::FieldId id) {
  // There is no default case, so a compiler that checks enum switches can point out an id without
  // one. Such an id would otherwise be called the flash display name by the return at the end.
  switch (id) {
    case layout::FieldId::kObjectType:
      return "the object type";
    case layout::FieldId::kName:
      return "the package name";
    case layout::FieldId::kDescription:
      return "the description";
    case layout::FieldId::kPropertyCount:
      return "the property count";
    case layout::FieldId::kFlashRoutine:
      return "the flash routine";
    case layout::FieldId::kFlashDisplay:
      break;
  }
  return "the flash display name";
}

// The fields the tool reads and stores by name (the property count is
// stored only with the names, by set-props).
std::vector<const layout::FieldPlace*> NamedFields() {
  std::vector<const layout::FieldPlace*> fields;
  for (const layout::FieldPlace& place : layout::kFields) {
    // A null name marks an entry that cannot be chosen on the command line. The pointers lead into
    // the layout table itself and keep its order, which is also the order in the help.
    if (place.name != nullptr) fields.push_back(&place);
  }
  return fields;
}

// Returns a reference to the table's entry, not to the temporary list, so it stays valid after the
// call. AddFieldArgument checks FIELD against the same names during parsing, so the throw is a
// second guard.
const layout::FieldPlace& FindField(const std::string& name) {
  for (const layout::FieldPlace* place : NamedFields()) {
    if (name == place->name) return *place;
  }
  throw CLI::ValidationError("FIELD", "unknown field " + name);
}

std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  for (const layout::FieldPlace* place : NamedFields()) names.emplace_back(place->name);
  return names;
}

// The help of FIELD, from the table, so that a field added there is
// described here too.
std::string FieldHelp() {
  // Builds "One of: A (what A is), B (what B is)": the separator is a space before the first entry
  // and a comma with a space before the later ones. The name is made a std::string because two
  // character pointers cannot be added.
  std::string help = "One of:";
  const char* separator = " ";
  for (const layout::FieldPlace* place : NamedFields()) {
    help += separator + std::string(place->name) + " (" + WhatIs(place->id) + ")";
    separator = ", ";
  }
  return help +
         ". The object type is a whole number; when no name is stored, get prints the name "
         "derived from the file name";
}

void AddFieldArgument(CLI::App& command, std::string& field) {
  // The accepted names and the help both come from NamedFields, so they cannot disagree.
  command.add_option("FIELD", field, FieldHelp())->required()->check(CLI::IsMember(FieldNames()));
}

// ---------------------------------------------------------------------------
// get

struct GetOptions {
  std::string file;
  std::string field;
};

// The value as a host reads it, in the bytes stored: the object type as its
// leading integer, an absent name as the one derived from the file name.
std::string ValueOrFail(const PackageContents& package, const GetOptions& options,
                        const layout::FieldPlace& place) {
  const PackageField& field = FieldOf(package, place.id);
  // Must come before the general test for absence, which would fail for a name that can be
  // derived. Only an absent name falls back this way, not one stored empty; with no derived name
  // either, the failure below applies.
  if (place.id == layout::FieldId::kName && field.state == FieldState::kAbsent &&
      !package.derivedName.empty()) {
    return package.derivedName;
  }
  if (field.state == FieldState::kAbsent) {
    throw CToolFailure(options.file, std::string(WhatIs(place.id)) + " is absent");
  }
  if (place.id != layout::FieldId::kObjectType) return std::string(field.value);
  // An empty object type holds no number to print, so it fails, whereas an empty text field has
  // already been returned as a valid value.
  if (field.state == FieldState::kEmpty) {
    throw CToolFailure(options.file, std::string(WhatIs(place.id)) + " is empty");
  }
  // Printed from the integer the library read rather than from the stored text, so a stored 12abc,
  // read by its leading integer, prints as 12.
  return std::to_string(package.objectTypeValue);
}

int RunGet(const GetOptions& options) {
  const layout::FieldPlace& place = FindField(options.field);
  const PackageContents package = ReadPackageOrFail(CPackageInput(options.file));
  // The value is worked out before anything is written, so a failure leaves standard output empty.
  std::cout << ValueOrFail(package, options, place) << '\n';
  return kExitSuccess;
}

void AddGetCommand(CLI::App& app, Action& action) {
  // The recorded lambda shares ownership of the options, which keeps alive the strings the parser
  // fills and the file name that RecordActionWhenParsed refers to. The other commands here follow
  // the same pattern.
  auto options = std::make_shared<GetOptions>();
  CLI::App* get = app.add_subcommand("get", "Print one header field or flash binding");
  get->footer(
      "Prints the value as a host reads it, byte for byte; fails when the field is absent.");
  AddReadFileArgument(*get, options->file);
  AddFieldArgument(*get, options->field);
  RecordActionWhenParsed(*get, action, options->file, [options] { return RunGet(*options); });
}

// ---------------------------------------------------------------------------
// set and unset

struct SetOptions {
  std::string file;
  std::string field;
  std::string value;
};

int RunSet(const SetOptions& options) {
  // Looked up before the package is opened for editing, so an unknown field cannot lead to a
  // change. The table's entry supplies both the section and the key.
  const layout::FieldPlace& place = FindField(options.field);
  EditExisting(options.file,
               [&](CPackageEdit& edit) { edit.Set(place.section, place.key, options.value); });
  return kExitSuccess;
}

void AddSetCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<SetOptions>();
  CLI::App* set = app.add_subcommand("set", "Store one header field or flash binding");
  set->footer(
      "Refuses, with exit code 2 and the file as it was, a value that would not read back as "
      "given: one longer than 254 characters, one equal to Invalid, one holding a line break "
      "or a zero byte, or an object type that is not a whole number written plainly.");
  AddWrittenFileArgument(*set, options->file);
  AddFieldArgument(*set, options->field);
  // The parser puts no check on the value; a refusal comes from the edit, when the action runs.
  set->add_option("VALUE", options->value, "The new value, stored as given")->required();
  RecordActionWhenParsed(*set, action, options->file, [options] { return RunSet(*options); });
}

struct UnsetOptions {
  std::string file;
  std::string field;
};

int RunUnset(const UnsetOptions& options) {
  const layout::FieldPlace& place = FindField(options.field);
  // Once the name is removed this way, get prints the derived name if there is one, because the
  // key then reads as absent.
  EditExisting(options.file, [&](CPackageEdit& edit) { edit.RemoveKey(place.section, place.key); });
  return kExitSuccess;
}

void AddUnsetCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<UnsetOptions>();
  CLI::App* unset = app.add_subcommand("unset", "Remove one header field or flash binding");
  unset->footer(
      "Removes every line of the field from the section hosts read it from, so that it reads as "
      "absent afterwards.");
  AddWrittenFileArgument(*unset, options->file);
  AddFieldArgument(*unset, options->field);
  RecordActionWhenParsed(*unset, action, options->file, [options] { return RunUnset(*options); });
}

// ---------------------------------------------------------------------------
// set-binding and unbind

struct BindingOptions {
  std::string file;
  std::string property;
  // Has a value only when its option was given; without one, RunSetBinding leaves the matching key
  // alone.
  std::optional<std::string> routine;
  std::optional<std::string> display;
};

int RunSetBinding(const BindingOptions& options) {
  // Both halves in one transaction: a refusal of either leaves both as
  // they were.
  EditExisting(options.file, [&](CPackageEdit& edit) {
    if (options.routine) edit.Set(options.property, layout::kCalcRoutineKey, *options.routine);
    if (options.display) {
      edit.Set(options.property, layout::kObjectDisplayNameKey, *options.display);
    }
  });
  // Read after the change: a warning about the list as it is now.
  if (!IsListed(ReadPackageOrFail(options.file), options.property)) {
    WarnUnlistedBinding(options.file, options.property);
  }
  return kExitSuccess;
}

void AddSetBindingCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<BindingOptions>();
  CLI::App* command =
      app.add_subcommand("set-binding", "Store a property's routine, object display name or both");
  command->footer(
      "The binding is stored in the section named after the property; given both --routine and "
      "--display, both are stored together or neither is. The property need not be "
      "in the list, and is not added to it; when it is not, a warning says so on standard "
      "error.");
  AddWrittenFileArgument(*command, options->file);
  command->add_option("PROPERTY", options->property, "The property's name")->required();
  // A group of their own makes the option count cover just these two, not FILE or PROPERTY; giving
  // neither is a parse error.
  CLI::Option_group* binding = command->add_option_group("binding");
  binding->add_option("--routine", options->routine, "Store the routine (CalcRoutine)");
  binding->add_option("--display", options->display,
                      "Store the object display name (ObjectDisplayName)");
  // One of the two, or both.
  binding->require_option(1, 2);
  RecordActionWhenParsed(*command, action, options->file,
                         [options] { return RunSetBinding(*options); });
}

struct UnbindOptions {
  std::string file;
  std::string property;
};

int RunUnbind(const UnbindOptions& options) {
  // Works on the section set-binding writes to, but removes it whole rather than key by key, so
  // other keys in it go too.
  EditExisting(options.file, [&](CPackageEdit& edit) { edit.RemoveSection(options.property); });
  return kExitSuccess;
}

void AddUnbindCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<UnbindOptions>();
  CLI::App* command = app.add_subcommand("unbind", "Remove a property's bindings");
  command->footer(
      "Removes every section named after the property, with its routine and display name. The "
      "property stays in the list.");
  AddWrittenFileArgument(*command, options->file);
  command->add_option("PROPERTY", options->property, "The property's name")->required();
  RecordActionWhenParsed(*command, action, options->file,
                         [options] { return RunUnbind(*options); });
}

// ---------------------------------------------------------------------------
// set-props

struct PropsOptions {
  std::string file;
  std::vector<std::string> names;
  // Only confirms that an empty list is meant. RunSetProps does not look at it, since the names
  // are then empty anyway.
  bool clear = false;
};

int RunSetProps(const PropsOptions& options) {
  // The names replace the whole list. Storing three over a list of five leaves Property1 to
  // Property3 and the number 3, and removes Property4 and Property5.
  EditExisting(options.file, [&](CPackageEdit& edit) { edit.SetPropertyList(options.names); });
  return kExitSuccess;
}

void AddSetPropsCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<PropsOptions>();
  CLI::App* command = app.add_subcommand("set-props", "Store the property list");
  command->footer(
      "Stores the names as Property1, Property2, ... and their number, together or not at all, "
      "and removes the name keys beyond the new number.");
  AddWrittenFileArgument(*command, options->file);
  command->add_option("NAME", options->names, "The property names, in order");
  command->add_flag("--clear", options->clear, "Empty the list: store no names and the number 0");
  // Written out instead of using RecordActionWhenParsed because names and --clear have to be
  // compared after both are parsed and before an action is recorded. Exactly one of them must be
  // given.
  command->callback([options, &action] {
    // An empty list is asked for by name, so that a script whose list of
    // names came out empty does not wipe a package's list by accident.
    if (options->names.empty() && !options->clear) {
      throw CLI::ValidationError("NAME", "no names given (--clear empties the list)");
    }
    if (!options->names.empty() && options->clear) {
      throw CLI::ValidationError("--clear", "empties the list, so it takes no names");
    }
    action = {options->file, [options] { return RunSetProps(*options); }};
  });
}

}  // namespace

void AddFieldCommands(CLI::App& app, Action& action) {
  // The help lists the commands in the order they are added here.
  AddGetCommand(app, action);
  AddSetCommand(app, action);
  AddUnsetCommand(app, action);
  AddSetBindingCommand(app, action);
  AddUnbindCommand(app, action);
  AddSetPropsCommand(app, action);
}

}  // namespace velkfile::tool
