// velkfile apply: make a package hold what a JSON document of show --json's
// shape says, in one transaction.

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <velkfile/Package.h>
#include <velkfile/PackageLayout.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "package_access.h"
#include "source_file.h"

namespace velkfile::tool {
namespace {

using Value = rapidjson::Value;

struct ApplyOptions {
  std::string file;
  std::string from = "-";
  bool create = false;
};

// The keys an object of the document may hold: those that say what the
// package holds, and those that only describe a read (which apply passes
// over, so that show --json's output can be fed back as it is).
struct KeySet {
  // The lists do not own their elements. Each KeySet is therefore brace-initialised in place at
  // namespace scope, where the arrays behind the braces live as long as the object does.
  std::initializer_list<std::string_view> applied;
  std::initializer_list<std::string_view> described;

  bool Knows(std::string_view key) const {
    const auto has = [key](std::initializer_list<std::string_view> keys) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    return has(applied) || has(described);
  }
};

// A key in the second list is accepted but not necessarily ignored: RecordName reads name_derived,
// and RecordBackup reads present from kBackupKeys. A new key must be added to one of these lists,
// or the constructor refuses every document that holds it.
const KeySet kPackageKeys{
    {"name", "description", "object_type", "property_count", "properties", "flash", "backup"},
    {"file", "name_derived", "property_count_absurd", "property_list_stops_at"}};
const KeySet kPropertyKeys{{"name", "routine", "display"}, {"position"}};
const KeySet kFlashKeys{{"routine", "display"}, {}};
const KeySet kBackupKeys{{"texts"}, {"present", "lines", "end_marker"}};

// A document that cannot be applied as it is: usage, so exit 2, and
// nothing is written.
class CDocument {
 public:
  // Refuse may be called from here because m_source is already initialised by then. Every failed
  // check throws, so a finished CDocument has an object as its root, which the Member calls on
  // m_root depend on. The validating flag makes malformed UTF-8 inside strings a parse error.
  CDocument(std::string source, const std::string& text) : m_source(std::move(source)) {
    m_root.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
    if (m_root.HasParseError()) {
      Refuse(std::string("not a JSON document: ") +
             rapidjson::GetParseError_En(m_root.GetParseError()) + " (at byte " +
             std::to_string(m_root.GetErrorOffset()) + ")");
    }
    if (!m_root.IsObject()) Refuse("the document is not a JSON object");
    std::vector<std::string> unknown;
    // All unknown keys are gathered before refusing, so one run reports them together.
    CollectUnknownKeys(unknown);
    if (!unknown.empty()) Refuse(UnknownKeysMessage(unknown));
  }

  // Records in `edit` every change the document asks for, checking each
  // value's type first.
  void Record(CPackageEdit& edit) const {
    // Any of these steps can throw after earlier ones have recorded their changes. The edit is
    // then only partly filled and must be dropped, not committed.
    RecordObjectType(edit);
    RecordName(edit);
    RecordField(edit, m_root, "description", layout::FieldId::kDescription, "description");
    RecordProperties(edit);
    RecordFlash(edit);
    RecordBackup(edit);
  }

 private:
  [[noreturn]] void Refuse(const std::string& what) const {
    throw CToolFailure(m_source, what, kExitUsage);
  }

  // The object must be a JSON object, as FindMember requires one. A null pointer means the key is
  // absent, while a JSON null comes back as a pointer to a null value; the Record methods rely on
  // that difference to tell "leave alone" from "remove". If a key is repeated, the first one
  // counts.
  static const Value* Member(const Value& object, const char* key) {
    const auto member = object.FindMember(key);
    return member == object.MemberEnd() ? nullptr : &member->value;
  }

  static void CollectUnknown(const Value& object, const KeySet& keys, const std::string& where,
                             std::vector<std::string>& unknown) {
    for (const auto& member : object.GetObject()) {
      // The length is passed along because a JSON key may contain an escaped zero byte, which
      // would otherwise cut it short and could make it look like a known key.
      const std::string_view key(member.name.GetString(), member.name.GetStringLength());
      if (!keys.Knows(key)) unknown.push_back(where + std::string(key));
    }
  }

  void CollectUnknownKeys(std::vector<std::string>& unknown) const {
    CollectUnknown(m_root, kPackageKeys, "", unknown);
    // Only the keys are checked here. A flash, backup or properties value of the wrong type is
    // skipped and refused later by its Record method, so an unknown key elsewhere is reported
    // before such a type error.
    if (const Value* flash = Member(m_root, "flash"); flash != nullptr && flash->IsObject()) {
      CollectUnknown(*flash, kFlashKeys, "flash.", unknown);
    }
    if (const Value* backup = Member(m_root, "backup"); backup != nullptr && backup->IsObject()) {
      CollectUnknown(*backup, kBackupKeys, "backup.", unknown);
    }
    const Value* properties = Member(m_root, "properties");
    if (properties == nullptr || !properties->IsArray()) return;
    for (rapidjson::SizeType i = 0; i < properties->Size(); ++i) {
      const Value& property = (*properties)[i];
      if (property.IsObject()) {
        CollectUnknown(property, kPropertyKeys, "properties[" + std::to_string(i) + "].", unknown);
      }
    }
  }

  static std::string UnknownKeysMessage(const std::vector<std::string>& unknown) {
    std::string message = unknown.size() == 1 ? "unknown key " : "unknown keys ";
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      // Each key is shown with its path, for example: unknown keys 'nam', 'flash.colour',
      // 'properties[2].size'.
      message += (i == 0 ? "" : ", ") + ("'" + unknown[i] + "'");
    }
    return message + "; apply takes the keys show --json prints";
  }

  std::string Text(const Value& value, const std::string& where) const {
    // Callers deal with null before they come here, so a null reaching this line would be refused
    // like a number. The length is used so that zero bytes within the string are kept.
    if (!value.IsString()) Refuse(where + " must be a string or null");
    return std::string(value.GetString(), value.GetStringLength());
  }

  // A key that is present sets the field; null removes it.
  void RecordField(CPackageEdit& edit, const Value& object, const char* key, layout::FieldId id,
                   const std::string& where) const {
    const Value* value = Member(object, key);
    if (value == nullptr) return;
    const layout::FieldPlace& place = layout::PlaceOf(id);
    if (value->IsNull()) {
      edit.RemoveKey(place.section, place.key);
    } else {
      // An empty string is set like any other text; only null takes the key away.
      edit.Set(place.section, place.key, Text(*value, where));
    }
  }

  void RecordObjectType(CPackageEdit& edit) const {
    const Value* value = Member(m_root, "object_type");
    if (value == nullptr) return;
    const layout::FieldPlace& place = layout::PlaceOf(layout::FieldId::kObjectType);
    if (value->IsNull()) {
      edit.RemoveKey(place.section, place.key);
    } else if (value->IsInt()) {
      edit.Set(place.section, place.key, std::to_string(value->GetInt()));
    } else {
      Refuse("object_type must be a whole number a host can read, or null");
    }
  }

  // A name that show derived from the file name is not stored.
  void RecordName(CPackageEdit& edit) const {
    const Value* derived = Member(m_root, "name_derived");
    if (derived != nullptr && !derived->IsBool()) Refuse("name_derived must be true or false");
    // Returning here keeps the derived name out of the package: with name "Water" and name_derived
    // true, the stored name is removed and "Water" is not written. With name_derived false or
    // absent, name is treated as an ordinary field.
    if (derived != nullptr && derived->GetBool()) {
      const layout::FieldPlace& place = layout::PlaceOf(layout::FieldId::kName);
      edit.RemoveKey(place.section, place.key);
      return;
    }
    RecordField(edit, m_root, "name", layout::FieldId::kName, "name");
  }

  // Entry i of the result belongs to properties[i], which RecordProperties relies on when it pairs
  // names with bindings. The name is tested here and not left to Text, because a property name may
  // be neither absent nor null.
  std::vector<std::string> PropertyNames(const Value& properties) const {
    std::vector<std::string> names;
    for (rapidjson::SizeType i = 0; i < properties.Size(); ++i) {
      const std::string where = "properties[" + std::to_string(i) + "]";
      const Value& property = properties[i];
      if (!property.IsObject()) Refuse(where + " must be an object");
      const Value* name = Member(property, "name");
      if (name == nullptr || !name->IsString()) Refuse(where + ".name must be a string");
      names.push_back(Text(*name, where + ".name"));
    }
    return names;
  }

  // The count is stored with the names, as set-props stores it; a document
  // may give it only as the number of names, or as null for an empty list
  // without a count.
  void CheckCount(const Value* count, std::size_t names) const {
    if (count == nullptr) return;
    if (count->IsNull() && names == 0) return;
    // With three names listed, only 3 passes. 2, -3, 3.0 and "3" are refused, the last three
    // because IsUint64 is false for them.
    if (count->IsUint64() && count->GetUint64() == names) return;
    Refuse("property_count must be the number of properties listed (" + std::to_string(names) +
           ")" + (names == 0 ? " or null" : ""));
  }

  // The binding must be an object. A key that is absent leaves the stored value untouched, so a
  // property given with its name alone keeps its routine and display. The where text already ends
  // in a dot, giving messages such as "properties[2].routine must be a string or null".
  void RecordBinding(CPackageEdit& edit, const Value& binding, const std::string& section,
                     const std::string& where) const {
    for (const auto& [key, stored] : {std::pair{"routine", layout::kCalcRoutineKey},
                                      std::pair{"display", layout::kObjectDisplayNameKey}}) {
      const Value* value = Member(binding, key);
      if (value == nullptr) continue;
      if (value->IsNull()) {
        edit.RemoveKey(section, stored);
      } else {
        edit.Set(section, stored, Text(*value, where + key));
      }
    }
  }

  void RecordProperties(CPackageEdit& edit) const {
    const Value* count = Member(m_root, "property_count");
    const Value* properties = Member(m_root, "properties");
    if (properties == nullptr) {
      // A count alone is refused, even null, as there is no list to check it against.
      if (count != nullptr) Refuse("property_count is stored with properties, which is missing");
      return;
    }
    if (!properties->IsArray()) Refuse("properties must be an array");
    // Names and count are both checked before the first property change is recorded.
    std::vector<std::string> names = PropertyNames(*properties);
    CheckCount(count, names.size());
    // The count stands above the names, as in the packages hosts write.
    edit.Set(layout::kPropertiesSection, layout::kPropertyCountKey, std::to_string(names.size()));
    edit.SetPropertyList(names);
    // CheckCount lets null through only for an empty list, so what is taken back here is the "0"
    // set above. The removal has to follow that Set.
    if (count != nullptr && count->IsNull()) {
      edit.RemoveKey(layout::kPropertiesSection, layout::kPropertyCountKey);
    }
    for (rapidjson::SizeType i = 0; i < properties->Size(); ++i) {
      // A property's routine and display are stored in the section that bears its name.
      // PropertyNames has already made sure that each entry is an object, as RecordBinding needs.
      RecordBinding(edit, (*properties)[i], names[i], "properties[" + std::to_string(i) + "].");
    }
  }

  void RecordFlash(CPackageEdit& edit) const {
    const Value* flash = Member(m_root, "flash");
    if (flash == nullptr) return;
    // Null removes both keys, whereas an empty object records nothing, since RecordBinding passes
    // over absent keys.
    if (flash->IsNull()) {
      edit.RemoveKey(layout::kFlashSection, layout::kCalcRoutineKey);
      edit.RemoveKey(layout::kFlashSection, layout::kObjectDisplayNameKey);
      return;
    }
    if (!flash->IsObject()) Refuse("flash must be an object or null");
    RecordBinding(edit, *flash, layout::kFlashSection, "flash.");
  }

  // show --json says that there is no block with present false; an empty
  // block has present true and no texts.
  void RecordBackup(CPackageEdit& edit) const {
    const Value* backup = Member(m_root, "backup");
    if (backup == nullptr) return;
    if (backup->IsNull()) {
      edit.ClearBackup();
      return;
    }
    if (!backup->IsObject()) Refuse("backup must be an object or null");
    const Value* texts = Member(*backup, "texts");
    const Value* present = Member(*backup, "present");
    // This check stands before the return for missing texts, so a present of the wrong type is
    // refused even when there are no texts to apply.
    if (present != nullptr && !present->IsBool()) Refuse("backup.present must be true or false");
    if (texts == nullptr) return;
    if (!texts->IsArray()) Refuse("backup.texts must be an array of strings");
    std::vector<std::string> lines;
    for (rapidjson::SizeType i = 0; i < texts->Size(); ++i) {
      const Value& line = (*texts)[i];
      if (!line.IsString()) Refuse("backup.texts[" + std::to_string(i) + "] must be a string");
      lines.push_back(Text(line, "backup.texts"));
    }
    // Both conditions are needed to clear the block. Texts that hold lines are embedded even if
    // present is false, and an empty array with present true or absent embeds an empty block.
    if (lines.empty() && present != nullptr && !present->GetBool()) {
      edit.ClearBackup();
    } else {
      edit.EmbedBackup(lines);
    }
  }

  std::string m_source;
  rapidjson::Document m_root;
};

int RunApply(const ApplyOptions& options) {
  const std::string source = options.from == "-" ? "standard input" : options.from;
  // The document is read, parsed and checked for unknown keys before the package is opened for
  // editing. Value types are checked later, while the changes are being recorded.
  const CDocument document(source, ReadSourceBytes(options.from));
  // The lambda refers to the local document, so it must not be kept beyond this function.
  const auto change = [&document](CPackageEdit& edit) { document.Record(edit); };
  if (!options.create) {
    EditExisting(options.file, change);
    return kExitSuccess;
  }
  CPackageEdit edit(options.file);
  change(edit);
  CommitOrFail(edit);
  return kExitSuccess;
}

}  // namespace

void AddApplyCommand(CLI::App& app, Action& action) {
  // The parser writes into these options after this function has returned, so they cannot be a
  // local object. The action's lambda holds a copy of the shared pointer, which keeps them alive
  // until it runs.
  auto options = std::make_shared<ApplyOptions>();
  CLI::App* command =
      app.add_subcommand("apply", "Make the package hold what a JSON document says");
  command->footer(
      "Reads a JSON object of the shape show --json prints and changes the package to match, in "
      "one transaction: each key present sets its field and null removes it; properties "
      "replaces the property list (names beyond it are removed, as set-props removes them) and "
      "sets or removes each listed property's routine and display; flash does the same for the "
      "flash binding; backup.texts replaces the backup block's lines (backup.present false with "
      "no texts, or backup null, removes the block). property_count, when given, must be the "
      "number of properties. A name with name_derived true is not stored. Keys that only "
      "describe a read (file, name_derived, property_count_absurd, property_list_stops_at, "
      "position, backup.present, backup.lines, backup.end_marker) are passed over; any other "
      "key is refused. Every refusal exits 2 with the file as it was.");
  AddWrittenFileArgument(*command, options->file);
  command->add_option("--from", options->from,
                      "The file holding the JSON document; - (the default) reads standard input");
  command->add_flag("--create", options->create, "Create the package when it does not exist");
  RecordActionWhenParsed(*command, action, options->file, [options] { return RunApply(*options); });
}

}  // namespace velkfile::tool
