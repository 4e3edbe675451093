// velkfile show: everything in a package, as a host reads it.

#include <velkfile/Package.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "command.h"
#include "package_access.h"

namespace velkfile::tool {
namespace {

using Json = nlohmann::ordered_json;

struct ShowOptions {
  std::string file;
  bool json = false;
};

// Values are shown to a person on a terminal: a control byte (an escape
// sequence, a carriage return) would act on the terminal instead of being
// seen, so each is shown as \xHH. `get` prints the stored bytes.
bool IsControl(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte < 0x20 || byte == 0x7F;
}

std::string ForPerson(const std::string& text) {
  if (std::find_if(text.begin(), text.end(), IsControl) == text.end()) return text;
  std::string shown;
  for (const char ch : text) {
    if (IsControl(ch)) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(ch)));
      shown += escaped;
    } else {
      shown += ch;
    }
  }
  return shown;
}

std::string Describe(const PackageField& field) {
  switch (field.state) {
    case FieldState::kStored:
      return ForPerson(field.value);
    case FieldState::kEmpty:
      return "(empty)";
    case FieldState::kAbsent:
      break;
  }
  return "(absent)";
}

std::string DescribeName(const PackageContents& package) {
  if (package.name.state == FieldState::kAbsent && !package.derivedName.empty()) {
    return ForPerson(package.derivedName) + " (absent; derived from the file name)";
  }
  return Describe(package.name);
}

std::string DescribeNumber(const PackageField& field, long long value) {
  return field.state == FieldState::kStored ? std::to_string(value) : Describe(field);
}

std::string DescribeCount(const PackageContents& package) {
  const std::string count = DescribeNumber(package.propertyCount, package.propertyCountValue);
  if (!package.countAbsurd) return count;
  return count +
         " (more names than the file has lines: no host can read this list; only the "
         "names present are shown)";
}

// A name beyond the one at which a host's read of the list stops is never
// read by a host.
bool IsRead(const PackageContents& package, const PackageProperty& property) {
  return package.listStopsAt == 0 || property.position <= package.listStopsAt;
}

std::string DescribePropertyName(const PackageContents& package, const PackageProperty& property) {
  if (property.position == package.listStopsAt) {
    return "(empty; a host's read of the list stops here)";
  }
  if (!IsRead(package, property)) return "(not read)";
  return Describe(property.name);
}

std::string DescribeBlock(const PackageBlock& block) {
  if (!block.present) return "none";
  const std::size_t lines = block.lines.size();
  std::string text = std::to_string(lines) + (lines == 1 ? " line" : " lines");
  return block.ended ? text : text + ", no end marker";
}

void PrintText(const PackageContents& package, std::ostream& out) {
  out << "name:          " << DescribeName(package) << '\n'
      << "description:   " << Describe(package.description) << '\n'
      << "object type:   " << DescribeNumber(package.objectType, package.objectTypeValue) << '\n'
      << "properties:    " << DescribeCount(package) << '\n';
  for (const PackageProperty& property : package.properties) {
    out << "  " << property.position << ". " << DescribePropertyName(package, property) << '\n';
    if (!IsRead(package, property) || property.name.state != FieldState::kStored) continue;
    out << "     routine:  " << Describe(property.binding.routine) << '\n'
        << "     display:  " << Describe(property.binding.display) << '\n';
  }
  out << "flash routine: " << Describe(package.flash.routine) << '\n'
      << "flash display: " << Describe(package.flash.display) << '\n'
      << "backup block:  " << DescribeBlock(package.block) << '\n';
}

Json ToJson(const PackageField& field) {
  if (field.state == FieldState::kAbsent) return nullptr;
  return field.value;
}

Json NumberToJson(const PackageField& field, long long value) {
  if (field.state == FieldState::kStored) return value;
  return nullptr;
}

Json PropertiesToJson(const PackageContents& package) {
  Json list = Json::array();
  for (const PackageProperty& property : package.properties) {
    const bool read = IsRead(package, property) && property.position != package.listStopsAt;
    const bool bound = read && property.name.state == FieldState::kStored;
    list.push_back({{"position", property.position},
                    {"name", property.position == package.listStopsAt ? Json("")
                             : read                                   ? ToJson(property.name)
                                                                      : Json(nullptr)},
                    {"routine", bound ? ToJson(property.binding.routine) : Json(nullptr)},
                    {"display", bound ? ToJson(property.binding.display) : Json(nullptr)}});
  }
  return list;
}

Json NameToJson(const PackageContents& package) {
  if (package.name.state == FieldState::kAbsent && !package.derivedName.empty()) {
    return package.derivedName;
  }
  return ToJson(package.name);
}

Json ToJson(const std::string& file, const PackageContents& package) {
  return {
      {"file", file},
      {"name", NameToJson(package)},
      {"name_derived", package.name.state == FieldState::kAbsent && !package.derivedName.empty()},
      {"description", ToJson(package.description)},
      {"object_type", NumberToJson(package.objectType, package.objectTypeValue)},
      {"property_count", NumberToJson(package.propertyCount, package.propertyCountValue)},
      {"property_count_absurd", package.countAbsurd},
      {"properties", PropertiesToJson(package)},
      {"property_list_stops_at",
       package.listStopsAt == 0 ? Json(nullptr) : Json(package.listStopsAt)},
      {"flash",
       {{"routine", ToJson(package.flash.routine)}, {"display", ToJson(package.flash.display)}}},
      {"backup",
       {{"present", package.block.present},
        {"lines", package.block.lines.size()},
        {"end_marker", package.block.ended}}},
  };
}

int RunShow(const ShowOptions& options) {
  const PackageContents package = ReadPackageOrFail(options.file);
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
      "shown as the host derives it from the file name, saying so. Control bytes in values are "
      "shown as \\xHH (get prints values as stored). A property count larger than the file could "
      "hold is shown with what is wrong with it, and the other fields as usual.");
  AddFileArgument(*show, options->file);
  show->add_flag("--json", options->json,
                 "Print one JSON object instead, with the keys file, name, name_derived, "
                 "description, object_type, property_count, property_count_absurd, properties "
                 "(position, name, routine, display), property_list_stops_at, flash (routine, "
                 "display) and backup (present, lines, end_marker); absent values are null");
  RecordActionWhenParsed(*show, action, options->file, [options] { return RunShow(*options); });
}

}  // namespace velkfile::tool
