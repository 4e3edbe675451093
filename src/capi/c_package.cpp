// The whole-package read, the checker and the edit transaction for C
// callers. The objects hold what the C++ calls return; what the C caller
// reads points into them.

#include <string>
#include <utility>
#include <vector>

#include "capi/c_objects.h"
#include "velkfile/Package.h"
#include "velkfile/PackageLayout.h"

// Owns everything a C caller can read from one package read. `block` repeats the backup's lines as
// a velkfile_list, so that they can be handed out as a list and read with the velkfile_list
// functions. Pointers given out go into this object and end with it.
struct velkfile_contents {
  velkfile::PackageContents contents;
  velkfile_list block;
};

// Owns the findings of one check, including the message texts that velkfile_findings_get points
// to.
struct velkfile_findings {
  std::vector<velkfile::Finding> findings;
};

// Wraps the transaction by value, so the handle and the recorded changes share one lifetime.
struct velkfile_edit {
  velkfile::CPackageEdit edit;
};

using velkfile::capi::CallOperation;
using velkfile::capi::CallUtility;
using velkfile::capi::Create;
using velkfile::capi::PathOf;
using velkfile::capi::RefuseArgument;
using velkfile::capi::TextOf;

namespace {

// The std::string counterpart of the CStringA helper used for the package operations. It throws on
// an unusable argument, so it belongs inside a lambda run by Create, Record or CallOperation.
std::string Text(const char* text, size_t length) {
  return std::string(TextOf(text, length));
}

std::string Path(const char* path, size_t length) {
  return std::string(PathOf(path, length));
}

// Copies each element through its view, so the length is carried over rather than measured again.
// The result keeps the list's order and duplicates and no longer depends on the caller's list.
std::vector<std::string> Strings(const velkfile_list& list) {
  std::vector<std::string> strings;
  strings.reserve(static_cast<size_t>(list.items.GetSize()));
  for (INT_PTR i = 0; i < list.items.GetSize(); ++i) {
    strings.emplace_back(list.items[i].View());
  }
  return strings;
}

// Copies the state, length and line but only points at the text, so `to.text` is valid only as
// long as the contents it came from. The length leaves out the closing zero byte.
void Describe(const velkfile::PackageField& from, velkfile_field& to) {
  to.state = static_cast<int>(from.state);
  // The contents end every value with a zero byte; an empty one is "".
  to.text = from.value.empty() ? "" : from.value.data();
  to.length = from.value.size();
  to.line = from.line;
}

namespace layout = velkfile::layout;

// The C caller's field numbers go to layout::FindField without translation, so the C constants
// must equal the FieldId values. A change on one side alone stops the build here instead of
// silently selecting a different field.
static_assert(static_cast<int>(layout::FieldId::kObjectType) == VELKFILE_OBJECT_TYPE);
static_assert(static_cast<int>(layout::FieldId::kName) == VELKFILE_NAME);
static_assert(static_cast<int>(layout::FieldId::kDescription) == VELKFILE_DESCRIPTION);
static_assert(static_cast<int>(layout::FieldId::kPropertyCount) == VELKFILE_PROPERTY_COUNT);
static_assert(static_cast<int>(layout::FieldId::kFlashRoutine) == VELKFILE_FLASH_ROUTINE);
static_assert(static_cast<int>(layout::FieldId::kFlashDisplay) == VELKFILE_FLASH_DISPLAY);

// Returns null for a number that names no field, which callers must check before using the result.
// Otherwise the result points into `contents`.
const velkfile::PackageField* FieldOf(const velkfile::PackageContents& contents, int which) {
  const layout::FieldPlace* place = layout::FindField(which);
  return place != nullptr ? &velkfile::FieldOf(contents, place->id) : nullptr;
}

// The overload for a single property, with its own set of selectors. The name sits directly in the
// property, while the routine and display name sit in its binding.
const velkfile::PackageField* FieldOf(const velkfile::PackageProperty& property, int which) {
  switch (which) {
    case VELKFILE_PROPERTY_NAME:
      return &property.name;
    case VELKFILE_PROPERTY_ROUTINE:
      return &property.binding.routine;
    case VELKFILE_PROPERTY_DISPLAY:
      return &property.binding.display;
    default:
      return nullptr;
  }
}

// VELKFILE_PROPERTY_NAME has no key on purpose of this mapping: only the two binding values are
// stored under a key, so asking for the name gives null and velkfile_edit_set_binding refuses it.
const char* BindingKeyOf(int which) {
  switch (which) {
    case VELKFILE_PROPERTY_ROUTINE:
      return layout::kCalcRoutineKey;
    case VELKFILE_PROPERTY_DISPLAY:
      return layout::kObjectDisplayNameKey;
    default:
      return nullptr;
  }
}

// Runs a change of the transaction, which only records it.
template <typename Change>
int Record(velkfile_edit* edit, const char* operation, const Change& change) {
  // Checked before the lambda dereferences the handle. The arguments are converted inside
  // `change`, so an unusable one gives -1 before the transaction's method is called.
  if (edit == nullptr) return RefuseArgument(std::string(operation) + ": no edit");
  return CallUtility([&] {
    change(edit->edit);
    return 1;
  });
}

}  // namespace

// Each output may be NULL when the caller does not want it. An unknown number gives -1 without
// touching the outputs or the last error.
int velkfile_field_describe(int which, const char** name, const char** section, const char** key) {
  const layout::FieldPlace* place = layout::FindField(which);
  if (place == nullptr) return -1;
  if (name != nullptr) *name = place->name;
  if (section != nullptr) *section = place->section;
  if (key != nullptr) *key = place->key;
  return 1;
}

int velkfile_read_package(const char* path, size_t length, velkfile_contents** contents) {
  // Without a place to put the result the object could never be freed by the caller, so this is
  // refused before anything is allocated or read.
  if (contents == nullptr) return RefuseArgument("velkfile_read_package: no output");
  *contents = nullptr;
  // Made in a frame of its own before the read. Create clears the last error, so it has to run
  // ahead of ReadPackage, whose recorded failure must still be there when this function returns.
  velkfile_contents* made = Create<velkfile_contents>([] { return new velkfile_contents{}; });
  if (made == nullptr) return -1;
  // Three outcomes: 1 when the package was read, 0 when ReadPackage returns false, and -1 when an
  // exception was contained.
  const int result = CallOperation([&] {
    if (!velkfile::ReadPackage(Path(path, length), made->contents)) return 0;
    // The copy runs inside the same frame as the read, so running out of memory halfway gives -1,
    // and the half-filled object is deleted below.
    for (const std::string_view line : made->contents.block.lines) {
      made->block.items.Add(CStringA(line));
    }
    return 1;
  });
  // Ownership passes to the caller only with a result of 1. In the other cases the object is
  // deleted here and the caller's pointer stays NULL, as set at the start.
  if (result == 1) {
    *contents = made;
  } else {
    delete made;
  }
  return result;
}

// Also ends the list from velkfile_contents_backup and the texts handed out by the other
// velkfile_contents functions.
void velkfile_contents_free(velkfile_contents* contents) {
  delete contents;
}

int velkfile_contents_field(const velkfile_contents* contents, int which, velkfile_field* field) {
  if (contents == nullptr || field == nullptr) {
    return RefuseArgument("velkfile_contents_field: no contents or no output");
  }
  // Null means only that `which` is not a known number. A result of 1 therefore says that the
  // field exists in the layout, and what the read found for it is in the described state.
  const velkfile::PackageField* found = FieldOf(contents->contents, which);
  if (found == nullptr) return RefuseArgument("velkfile_contents_field: no such field");
  Describe(*found, *field);
  return 1;
}

// Missing contents and unknown selectors give 0 without a last error, so 0 alone does not tell a
// real zero or a false flag from a wrong call. Flags come back as 1 or 0, the rest as their stored
// numbers.
long long velkfile_contents_number(const velkfile_contents* contents, int which) {
  if (contents == nullptr) return 0;
  const velkfile::PackageContents& c = contents->contents;
  switch (which) {
    case VELKFILE_OBJECT_TYPE_VALUE:
      return c.objectTypeValue;
    case VELKFILE_PROPERTY_COUNT_VALUE:
      return c.propertyCountValue;
    case VELKFILE_COUNT_ABSURD:
      return c.countAbsurd ? 1 : 0;
    case VELKFILE_LIST_STOPS_AT:
      return c.listStopsAt;
    case VELKFILE_BACKUP_PRESENT:
      return c.block.present ? 1 : 0;
    case VELKFILE_BACKUP_ENDED:
      return c.block.ended ? 1 : 0;
    case VELKFILE_BACKUP_EMPTY:
      return c.block.empty ? 1 : 0;
    case VELKFILE_BACKUP_BEGIN_LINE:
      return c.block.beginLine;
    case VELKFILE_BACKUP_END_LINE:
      return c.block.endLine;
    default:
      return 0;
  }
}

// Gives NULL with length 0 for missing contents and records no error. The pointer otherwise goes
// into the contents.
const char* velkfile_contents_derived_name(const velkfile_contents* contents, size_t* length) {
  if (contents == nullptr) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  if (length != nullptr) *length = contents->contents.derivedName.size();
  return contents->contents.derivedName.c_str();
}

// Counts the properties held in the contents. It is not the number available as
// VELKFILE_PROPERTY_COUNT_VALUE, which is stored separately, so loops over
// velkfile_contents_property must use this one.
ptrdiff_t velkfile_contents_listed_properties(const velkfile_contents* contents) {
  if (contents == nullptr) return -1;
  return static_cast<ptrdiff_t>(contents->contents.properties.size());
}

// Success returns the property's stored position, not 1, so callers should compare with -1 to
// detect failure. `index` counts from 0: with 3 properties, 0 to 2 are accepted.
long long velkfile_contents_property(const velkfile_contents* contents, ptrdiff_t index, int which,
                                     velkfile_field* field) {
  // The negative test has to come before the cast to size_t, which would turn -1 into a huge
  // value.
  if (contents == nullptr || field == nullptr || index < 0 ||
      static_cast<size_t>(index) >= contents->contents.properties.size()) {
    return RefuseArgument("velkfile_contents_property: no such property");
  }
  const velkfile::PackageProperty& property =
      contents->contents.properties[static_cast<size_t>(index)];
  const velkfile::PackageField* found = FieldOf(property, which);
  if (found == nullptr) return RefuseArgument("velkfile_contents_property: no such field");
  Describe(*found, *field);
  return property.position;
}

// The list is a member of the contents and not an allocation of its own, so it must never be
// passed to velkfile_list_free.
const velkfile_list* velkfile_contents_backup(const velkfile_contents* contents) {
  return contents != nullptr ? &contents->block : nullptr;
}

int velkfile_check_package(const char* path, size_t length, velkfile_findings** findings) {
  if (findings == nullptr) return RefuseArgument("velkfile_check_package: no output");
  *findings = nullptr;
  // Allocated ahead of the check for the same reason as in velkfile_read_package: Create clears
  // the last error that CheckPackage may later set.
  velkfile_findings* made = Create<velkfile_findings>([] { return new velkfile_findings{}; });
  if (made == nullptr) return -1;
  const int result = CallOperation(
      [&] { return velkfile::CheckPackage(Path(path, length), made->findings) ? 1 : 0; });
  // With 0 or -1, findings gathered so far are dropped together with the object, and the caller is
  // left with NULL.
  if (result == 1) {
    *findings = made;
  } else {
    delete made;
  }
  return result;
}

void velkfile_findings_free(velkfile_findings* findings) {
  delete findings;
}

// 0 means a check without findings, -1 a missing object.
ptrdiff_t velkfile_findings_count(const velkfile_findings* findings) {
  return findings != nullptr ? static_cast<ptrdiff_t>(findings->findings.size()) : -1;
}

// A refused call leaves `line` and `kind` as they were, so the caller must look at the returned
// pointer before reading them. Either may be NULL if it is not wanted.
const char* velkfile_findings_get(const velkfile_findings* findings, ptrdiff_t index, int* line,
                                  int* kind) {
  if (findings == nullptr || index < 0 || static_cast<size_t>(index) >= findings->findings.size()) {
    RefuseArgument("velkfile_findings_get: no such finding");
    return nullptr;
  }
  const velkfile::Finding& finding = findings->findings[static_cast<size_t>(index)];
  if (line != nullptr) *line = finding.line;
  if (kind != nullptr) *kind = static_cast<int>(finding.kind);
  return finding.message.c_str();
}

const char* velkfile_finding_kind_name(int kind) {
  return velkfile::FindingKindName(static_cast<velkfile::FindingKind>(kind));
}

// Path runs within Create, so an unusable path gives NULL with the last error set instead of an
// edit.
velkfile_edit* velkfile_edit_new(const char* path, size_t length) {
  return Create<velkfile_edit>(
      [&] { return new velkfile_edit{velkfile::CPackageEdit(Path(path, length))}; });
}

void velkfile_edit_free(velkfile_edit* edit) {
  delete edit;
}

int velkfile_edit_start_empty(velkfile_edit* edit) {
  return Record(edit, __func__, [](velkfile::CPackageEdit& e) { e.StartEmpty(); });
}

int velkfile_edit_require_new(velkfile_edit* edit) {
  return Record(edit, __func__, [](velkfile::CPackageEdit& e) { e.RequireNew(); });
}

int velkfile_edit_require_existing(velkfile_edit* edit) {
  return Record(edit, __func__, [](velkfile::CPackageEdit& e) { e.RequireExisting(); });
}

// All three texts are converted before Set is called, so one unusable text leaves the transaction
// without this change. A NULL value with length 0 sets an empty value; removing the key is the job
// of velkfile_edit_remove_key.
int velkfile_edit_set(velkfile_edit* edit, const char* section, size_t sectionLength,
                      const char* key, size_t keyLength, const char* value, size_t valueLength) {
  return Record(edit, __func__, [&](velkfile::CPackageEdit& e) {
    e.Set(Text(section, sectionLength), Text(key, keyLength), Text(value, valueLength));
  });
}

int velkfile_edit_remove_key(velkfile_edit* edit, const char* section, size_t sectionLength,
                             const char* key, size_t keyLength) {
  return Record(edit, __func__, [&](velkfile::CPackageEdit& e) {
    e.RemoveKey(Text(section, sectionLength), Text(key, keyLength));
  });
}

int velkfile_edit_remove_section(velkfile_edit* edit, const char* section, size_t sectionLength) {
  return Record(edit, __func__,
                [&](velkfile::CPackageEdit& e) { e.RemoveSection(Text(section, sectionLength)); });
}

// The field number is looked up before the handle is checked, so with both wrong the last error
// names the field. The layout supplies section and key, and the caller only the value.
int velkfile_edit_set_field(velkfile_edit* edit, int which, const char* value, size_t valueLength) {
  const layout::FieldPlace* place = layout::FindField(which);
  if (place == nullptr) return RefuseArgument("velkfile_edit_set_field: no such field");
  return Record(edit, __func__, [&](velkfile::CPackageEdit& e) {
    e.Set(place->section, place->key, Text(value, valueLength));
  });
}

// Removes the key itself, which differs from setting the field to an empty value with
// velkfile_edit_set_field.
int velkfile_edit_unset_field(velkfile_edit* edit, int which) {
  const layout::FieldPlace* place = layout::FindField(which);
  if (place == nullptr) return RefuseArgument("velkfile_edit_unset_field: no such field");
  return Record(edit, __func__,
                [&](velkfile::CPackageEdit& e) { e.RemoveKey(place->section, place->key); });
}

// The property's name serves as the section. For a property "Width" and VELKFILE_PROPERTY_ROUTINE,
// the change recorded is Set("Width", layout::kCalcRoutineKey, value).
int velkfile_edit_set_binding(velkfile_edit* edit, const char* property, size_t propertyLength,
                              int which, const char* value, size_t valueLength) {
  const char* key = BindingKeyOf(which);
  if (key == nullptr) return RefuseArgument("velkfile_edit_set_binding: no such field");
  return Record(edit, __func__, [&](velkfile::CPackageEdit& e) {
    e.Set(Text(property, propertyLength), key, Text(value, valueLength));
  });
}

// The names are copied by Strings during this call, so the caller may change or free the list
// before the commit.
int velkfile_edit_set_property_list(velkfile_edit* edit, const velkfile_list* names) {
  if (names == nullptr) return RefuseArgument("velkfile_edit_set_property_list: no list");
  return Record(edit, __func__,
                [&](velkfile::CPackageEdit& e) { e.SetPropertyList(Strings(*names)); });
}

// The lines are copied in the same way. The list is checked first, because Strings would otherwise
// be given a null reference.
int velkfile_edit_embed_backup(velkfile_edit* edit, const velkfile_list* lines) {
  if (lines == nullptr) return RefuseArgument("velkfile_edit_embed_backup: no list");
  return Record(edit, __func__, [&](velkfile::CPackageEdit& e) { e.EmbedBackup(Strings(*lines)); });
}

int velkfile_edit_clear_backup(velkfile_edit* edit) {
  return Record(edit, __func__, [](velkfile::CPackageEdit& e) { e.ClearBackup(); });
}

// Uses CallOperation and not Record, because Commit is a library operation that records its own
// failures. It gives 1 when Commit returns true, 0 when it returns false and -1 for a missing edit
// or a contained exception. The edit remains the caller's to free in each case.
int velkfile_edit_commit(velkfile_edit* edit) {
  if (edit == nullptr) return RefuseArgument("velkfile_edit_commit: no edit");
  return CallOperation([&] { return edit->edit.Commit() ? 1 : 0; });
}
