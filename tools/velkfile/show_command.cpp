// velkfile show: everything in a package, as a host reads it.

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "command.h"
#include "package_file.h"
#include "package_reader.h"
#include "package_scan.h"

namespace velkfile::tool {
namespace {

using Json = nlohmann::ordered_json;

struct ShowOptions {
  std::string file;
  bool json = false;
};

std::string Describe(const TextField& field) {
  switch (field.state) {
    case FieldState::kStored:
      return field.text;
    case FieldState::kDerived:
      return field.text + " (absent; derived from the file name)";
    case FieldState::kEmpty:
      return "(empty)";
    case FieldState::kAbsent:
      return "(absent)";
    case FieldState::kNotRead:
      break;
  }
  return "(not read)";
}

std::string Describe(const NumberField& field) {
  if (field.state == FieldState::kStored) return std::to_string(field.value);
  return Describe(TextField{field.state, {}});
}

std::string DescribeName(const PropertyReading& property, unsigned listStopsAt) {
  if (property.position == listStopsAt) return "(empty; a host's read of the list stops here)";
  return Describe(property.name);
}

std::string DescribeBackup(const BackupReading& backup) {
  if (!backup.present) return "none";
  std::string text = std::to_string(backup.lines) + (backup.lines == 1 ? " line" : " lines");
  return backup.ended ? text : text + ", no end marker";
}

void PrintText(const PackageReading& package, std::ostream& out) {
  out << "name:          " << Describe(package.name) << '\n'
      << "description:   " << Describe(package.description) << '\n'
      << "object type:   " << Describe(package.objectType) << '\n'
      << "properties:    " << Describe(package.propertyCount) << '\n';
  for (const PropertyReading& property : package.properties) {
    out << "  " << property.position << ". " << DescribeName(property, package.listStopsAt) << '\n';
    if (property.name.state != FieldState::kStored) continue;
    out << "     routine:  " << Describe(property.routine) << '\n'
        << "     display:  " << Describe(property.display) << '\n';
  }
  out << "flash routine: " << Describe(package.flashRoutine) << '\n'
      << "flash display: " << Describe(package.flashDisplay) << '\n'
      << "backup block:  " << DescribeBackup(package.backup) << '\n';
}

Json ToJson(const TextField& field) {
  if (field.HasText()) return field.text;
  if (field.state == FieldState::kEmpty) return "";
  return nullptr;
}

Json ToJson(const NumberField& field) {
  if (field.state == FieldState::kStored) return field.value;
  return nullptr;
}

Json PropertiesToJson(const std::vector<PropertyReading>& properties) {
  Json list = Json::array();
  for (const PropertyReading& property : properties) {
    list.push_back({{"position", property.position},
                    {"name", ToJson(property.name)},
                    {"routine", ToJson(property.routine)},
                    {"display", ToJson(property.display)}});
  }
  return list;
}

Json ToJson(const std::string& file, const PackageReading& package) {
  return {
      {"file", file},
      {"name", ToJson(package.name)},
      {"name_derived", package.name.state == FieldState::kDerived},
      {"description", ToJson(package.description)},
      {"object_type", ToJson(package.objectType)},
      {"property_count", ToJson(package.propertyCount)},
      {"properties", PropertiesToJson(package.properties)},
      {"property_list_stops_at",
       package.listStopsAt == 0 ? Json(nullptr) : Json(package.listStopsAt)},
      {"flash",
       {{"routine", ToJson(package.flashRoutine)}, {"display", ToJson(package.flashDisplay)}}},
      {"backup",
       {{"present", package.backup.present},
        {"lines", package.backup.lines},
        {"end_marker", package.backup.ended}}},
  };
}

int RunShow(const ShowOptions& options) {
  const CPackageScan scan(ReadPackageBytes(options.file));
  const PackageReading package = CPackageReader(options.file, scan).ReadAll();
  if (options.json) {
    // Values are bytes in the host's code page; text that is not UTF-8 is
    // shown with replacement characters rather than refused.
    std::cout << ToJson(options.file, package).dump(2, ' ', false, Json::error_handler_t::replace)
              << '\n';
  } else {
    PrintText(package, std::cout);
  }
  return kExitSuccess;
}

}  // namespace

void AddShowCommand(CLI::App& app, Action& action) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* show = app.add_subcommand("show", "Print everything in the package");
  show->footer(
      "Prints what a host reads: name, description, object type, the property list with each "
      "property's routine and display name, the flash binding and the backup block's line "
      "count. Absent fields show as (absent), empty ones as (empty); a name that is absent is "
      "shown as the host derives it from the file name, saying so.");
  AddFileArgument(*show, options->file);
  show->add_flag("--json", options->json,
                 "Print one JSON object instead, with the keys file, name, name_derived, "
                 "description, object_type, property_count, properties (position, name, routine, "
                 "display), property_list_stops_at, flash (routine, display) and backup (present, "
                 "lines, end_marker); absent values are null");
  RecordActionWhenParsed(*show, action, options->file, [options] { return RunShow(*options); });
}

}  // namespace velkfile::tool
