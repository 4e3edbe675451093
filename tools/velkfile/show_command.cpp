// velkfile show: everything in a package, as a host reads it.

#include <velkfile/Package.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "command.h"
#include "json_output.h"
#include "package_access.h"
#include "package_input.h"
#include "person_text.h"
#include "standard_output.h"

namespace velkfile::tool {
namespace {

using namespace std::string_view_literals;

struct ShowOptions {
  std::string file;
  bool json = false;
};

// Each state of a field gives visible text, so a label never stands before nothing. Only stored
// values need the control-byte escaping; the two placeholders are fixed text.
void AppendDescribed(std::string& text, const PackageField& field) {
  switch (field.state) {
    case FieldState::kStored:
      AppendForPerson(text, field.value);
      return;
    case FieldState::kEmpty:
      text.append("(empty)"sv);
      return;
    case FieldState::kAbsent:
      break;
  }
  text.append("(absent)"sv);
}

// The derived name stands in only for an absent name; a name stored as empty shows as (empty).
// PrintJson tests the same condition, and the two must change together or the two outputs will
// disagree.
void AppendName(std::string& text, const PackageContents& package) {
  if (package.name.state == FieldState::kAbsent && !package.derivedName.empty()) {
    AppendForPerson(text, package.derivedName);
    text.append(" (absent; derived from the file name)"sv);
    return;
  }
  AppendDescribed(text, package.name);
}

// The field's state decides whether `value` means anything: the number is printed only for a
// stored field, and otherwise `value` is ignored in favour of (empty) or (absent).
void AppendNumberField(std::string& text, const PackageField& field, long long value) {
  if (field.state == FieldState::kStored) {
    AppendNumber(text, value);
  } else {
    AppendDescribed(text, field);
  }
}

void AppendCount(std::string& text, const PackageContents& package) {
  AppendNumberField(text, package.propertyCount, package.propertyCountValue);
  if (!package.countAbsurd) return;
  text.append(
      " (more names than the file has lines: no host can read this list; only the "
      "names present are shown)");
}

// A name beyond the one at which a host's read of the list stops is never
// read by a host.
bool IsRead(const PackageContents& package, const PackageProperty& property) {
  // 0 stands for a list that never stops. The stopping position itself counts as read: with
  // listStopsAt 3, positions 1 to 3 give true and 4 gives false. Callers that treat the stop
  // differently must test for it themselves.
  return package.listStopsAt == 0 || property.position <= package.listStopsAt;
}

void AppendPropertyName(std::string& text, const PackageContents& package,
                        const PackageProperty& property) {
  // Tested before IsRead, which is also true at the stop. The comparison needs positions that
  // start above 0, as 0 in listStopsAt means no stop.
  if (property.position == package.listStopsAt) {
    text.append("(empty; a host's read of the list stops here)"sv);
  } else if (!IsRead(package, property)) {
    text.append("(not read)"sv);
  } else {
    AppendDescribed(text, property.name);
  }
}

// A block with one line and no end marker gives "1 line, no end marker"; a present block without
// lines gives "0 lines", which keeps it distinct from "none".
void AppendBlock(std::string& text, const PackageBlock& block) {
  if (!block.present) {
    text.append("none"sv);
    return;
  }
  const std::size_t lines = block.lines.size();
  AppendNumber(text, static_cast<long long>(lines));
  text.append(lines == 1 ? " line"sv : " lines"sv);
  if (!block.ended) text.append(", no end marker"sv);
}

void AppendProperty(std::string& text, const PackageContents& package,
                    const PackageProperty& property) {
  text.append("  "sv);
  AppendNumber(text, property.position);
  text.append(". "sv);
  AppendPropertyName(text, package, property);
  text += '\n';
  // A binding is shown only under a name that a host gets to and that is stored; other entries end
  // after their first line.
  if (!IsRead(package, property) || property.name.state != FieldState::kStored) return;
  text.append("     routine:  "sv);
  AppendDescribed(text, property.binding.routine);
  text.append("\n     display:  "sv);
  AppendDescribed(text, property.binding.display);
  text += '\n';
}

// Labels are padded to 15 columns so that the values line up. `text` refers to the string inside
// `blocks`, which is emptied but not replaced when a block goes out, so the reference holds
// throughout.
void PrintText(const PackageContents& package, std::ostream& out) {
  COutputBlocks blocks(out);
  std::string& text = blocks.Text();
  text.append("name:          "sv);
  AppendName(text, package);
  text.append("\ndescription:   "sv);
  AppendDescribed(text, package.description);
  text.append("\nobject type:   "sv);
  AppendNumberField(text, package.objectType, package.objectTypeValue);
  text.append("\nproperties:    "sv);
  AppendCount(text, package);
  text += '\n';
  for (const PackageProperty& property : package.properties) {
    AppendProperty(text, package, property);
    // Output leaves only between properties, once 64 KiB or more has gathered. What remains,
    // including the lines after the loop, is written when `blocks` is destroyed.
    blocks.PieceDone();
  }
  text.append("flash routine: "sv);
  AppendDescribed(text, package.flash.routine);
  text.append("\nflash display: "sv);
  AppendDescribed(text, package.flash.display);
  text.append("\nbackup block:  "sv);
  AppendBlock(text, package.block);
  text += '\n';
}

// Only absence becomes null; an empty field is still written as text, so a reader of the JSON can
// tell the two apart.
void WriteField(JsonWriter& json, std::string_view key, const PackageField& field) {
  WriteKey(json, key);
  if (field.state == FieldState::kAbsent) {
    json.Null();
  } else {
    WriteText(json, field.value);
  }
}

// Unlike in WriteField, an empty field is null here too, since it holds no number to write.
void WriteNumber(JsonWriter& json, std::string_view key, const PackageField& field,
                 long long value) {
  WriteKey(json, key);
  if (field.state == FieldState::kStored) {
    json.Int64(value);
  } else {
    json.Null();
  }
}

// Writes the same four keys for each entry, whatever a host makes of it. With listStopsAt 3 and
// stored names, position 2 gets its name and binding, position 3 gets the name "" and a null
// binding, and position 4 gets null for all but its position.
void WriteProperty(JsonWriter& json, const PackageContents& package,
                   const PackageProperty& property) {
  const bool stops = property.position == package.listStopsAt;
  const bool read = IsRead(package, property) && !stops;
  const bool bound = read && property.name.state == FieldState::kStored;
  // Stands in for what a host does not get to. It is written as null, which relies on a
  // default-constructed PackageField being absent.
  const PackageField unread;
  json.StartObject();
  WriteKey(json, "position");
  json.Uint(property.position);
  if (stops) {
    WriteText(json, "name", "");
  } else {
    WriteField(json, "name", read ? property.name : unread);
  }
  WriteField(json, "routine", bound ? property.binding.routine : unread);
  WriteField(json, "display", bound ? property.binding.display : unread);
  json.EndObject();
}

void WriteProperties(JsonWriter& json, const PackageContents& package) {
  WriteKey(json, "properties");
  json.StartArray();
  for (const PackageProperty& property : package.properties) {
    WriteProperty(json, package, property);
  }
  json.EndArray();
}

// `name_derived` is written in both cases, as the name alone does not tell whether it was stored
// or worked out from the file name.
void WriteName(JsonWriter& json, const PackageContents& package, bool derived) {
  if (derived) {
    WriteText(json, "name", package.derivedName);
  } else {
    WriteField(json, "name", package.name);
  }
  WriteKey(json, "name_derived");
  json.Bool(derived);
}

void WriteFlash(JsonWriter& json, const PackageBinding& flash) {
  WriteKey(json, "flash");
  json.StartObject();
  WriteField(json, "routine", flash.routine);
  WriteField(json, "display", flash.display);
  json.EndObject();
}

// The object has the same keys when there is no block; `present` tells that case from a block
// without lines. The text listing gives only the line count, so the lines themselves come out here
// alone.
void WriteBlock(JsonWriter& json, const PackageBlock& block) {
  WriteKey(json, "backup");
  json.StartObject();
  WriteKey(json, "present");
  json.Bool(block.present);
  WriteKey(json, "lines");
  json.Uint64(block.lines.size());
  WriteKey(json, "end_marker");
  json.Bool(block.ended);
  WriteKey(json, "texts");
  json.StartArray();
  for (const std::string_view line : block.lines) WriteText(json, line);
  json.EndArray();
  json.EndObject();
}

void PrintJson(const std::string& file, const PackageContents& package, std::ostream& out) {
  CJsonOutput output(out);
  JsonWriter& json = output.Writer();
  json.StartObject();
  WriteText(json, "file", file);
  WriteName(json, package,
            package.name.state == FieldState::kAbsent && !package.derivedName.empty());
  WriteField(json, "description", package.description);
  WriteNumber(json, "object_type", package.objectType, package.objectTypeValue);
  WriteNumber(json, "property_count", package.propertyCount, package.propertyCountValue);
  WriteKey(json, "property_count_absurd");
  json.Bool(package.countAbsurd);
  WriteProperties(json, package);
  WriteKey(json, "property_list_stops_at");
  // 0 is the internal mark for no stop and must not reach the reader as a position.
  if (package.listStopsAt == 0) {
    json.Null();
  } else {
    json.Uint(package.listStopsAt);
  }
  WriteFlash(json, package.flash);
  WriteBlock(json, package.block);
  json.EndObject();
  out << '\n';
}

// The package is read before anything is printed, so a read that throws leaves standard output
// untouched. The result does not cover the printing: with CaptureStandardOutput in effect, a
// failed write is kept for FinishStandardOutput to return.
int RunShow(const ShowOptions& options) {
  const CPackageInput input(options.file);
  const PackageContents package = ReadPackageOrFail(input);
  if (options.json) {
    PrintJson(input.Name(), package, std::cout);
  } else {
    PrintText(package, std::cout);
  }
  return kExitSuccess;
}

}  // namespace

void AddShowCommand(CLI::App& app, Action& action) {
  // The parser keeps references to these members and fills them after this function has returned,
  // so they cannot be locals. The action's copy of the pointer keeps them alive until it runs.
  auto options = std::make_shared<ShowOptions>();
  CLI::App* show = app.add_subcommand("show", "Print everything in the package");
  show->footer(
      "Prints what a host reads: name, description, object type, the property list with each "
      "property's routine and display name, the flash binding and the backup block's line "
      "count. Absent fields show as (absent), empty ones as (empty); a name that is absent is "
      "shown as the host derives it from the file name, saying so. Control bytes in values are "
      "shown as \\xHH (get prints values as stored). A property count larger than the file could "
      "hold is shown with what is wrong with it, and the other fields as usual.");
  AddReadFileArgument(*show, options->file);
  show->add_flag("--json", options->json,
                 "Print one JSON object instead, with the keys file, name, name_derived, "
                 "description, object_type, property_count, property_count_absurd, properties "
                 "(position, name, routine, display), property_list_stops_at, flash (routine, "
                 "display) and backup (present, lines, end_marker, texts: the lines themselves); "
                 "absent values are null");
  // Captures the pointer, not the options: at this point they still hold their defaults, and
  // RunShow must see the parsed values.
  RecordActionWhenParsed(*show, action, options->file, [options] { return RunShow(*options); });
}

}  // namespace velkfile::tool
