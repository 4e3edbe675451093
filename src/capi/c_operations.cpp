// The 22 operations of CVELKFile for C callers: each passes its arguments
// on unchanged and its result back unchanged, turning only the exceptions
// that would pass to the caller into -1.

#include "capi/c_objects.h"

using velkfile::capi::CallOperation;
using velkfile::capi::Create;
using velkfile::capi::PathOf;
using velkfile::capi::RefuseArgument;
using velkfile::capi::TextOf;

namespace {

// Runs `body` on the handle's CVELKFile, after checking the handle and the
// outputs the operation writes to, which a reference could never leave out.
template <typename Body, typename... Outputs>
int Run(velkfile_package* package, const char* operation, const Body& body,
        const Outputs*... outputs) {
  // `operation` is the C function's own name, passed as __func__, so the message reads for example
  // "velkfile_read_backup: no package handle".
  if (package == nullptr) return RefuseArgument(std::string(operation) + ": no package handle");
  // The fold is true as soon as one output is null. With no outputs, as in the write operations, a
  // fold over || gives false and the check passes.
  if ((!outputs || ...)) {
    return RefuseArgument(std::string(operation) + ": no output to read into");
  }
  // The text arguments are converted inside `body`, thus within the frame, which is what lets an
  // unusable one end as -1 rather than as an exception in the C caller. CallOperation does not
  // clear the last error first, as that record is left to the operation.
  return CallOperation([&] { return body(package->file); });
}

// Throws CUnusableArgument, so it may be called only from a lambda that Run or Create executes,
// never directly in an extern function's body.
CStringA Text(const char* text, size_t length) {
  return CStringA(TextOf(text, length));
}

// For arguments that name a file. It has the same calling rule as Text, and also refuses a zero
// byte within the given length.
CStringA Path(const char* path, size_t length) {
  return CStringA(PathOf(path, length));
}

}  // namespace

// Converting the path is part of making the object, so a path that cannot be used gives NULL and
// no package is allocated for the caller to free.
velkfile_package* velkfile_package_new(const char* path, size_t length) {
  return Create<velkfile_package>(
      [&] { return new velkfile_package{CVELKFile(Path(path, length))}; });
}

// Strings and lists filled through the handle are separate objects of the caller's and stay valid.
// NULL is accepted, as deleting a null pointer does nothing.
void velkfile_package_free(velkfile_package* package) {
  delete package;
}

// The trailing `type` is there only for Run's null check. The lambda dereferences it
// unconditionally, so an output left out of that trailing list would still compile but would crash
// on NULL. The same holds for the other functions with outputs below.
int velkfile_read_object_type(velkfile_package* package, int* type) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.ReadObjectType(*type); }, type);
}

// No pointer is handed over, so the handle is the only thing Run has to check.
int velkfile_write_object_type(velkfile_package* package, int type) {
  return Run(package, __func__, [&](CVELKFile& file) { return file.WriteObjectType(type); });
}

// The operation gets the caller's string itself to write into, so a pointer taken earlier from
// velkfile_string_data should not be used after this call.
int velkfile_read_package_name(velkfile_package* package, velkfile_string* name) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.ReadPropPkgName(name->text); }, name);
}

// A NULL name with length 0 is not refused: TextOf turns it into empty text, and the operation is
// called with an empty name.
int velkfile_write_package_name(velkfile_package* package, const char* name, size_t length) {
  return Run(package, __func__,
             [&](CVELKFile& file) { return file.WritePropPkgName(Text(name, length)); });
}

int velkfile_read_package_description(velkfile_package* package, velkfile_string* description) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.ReadPropPkgDesc(description->text); },
      description);
}

// `description` and `length` are captured by reference, which is sound because Run executes the
// lambda before it returns.
int velkfile_write_package_description(velkfile_package* package, const char* description,
                                       size_t length) {
  return Run(package, __func__,
             [&](CVELKFile& file) { return file.WritePropPkgDesc(Text(description, length)); });
}

int velkfile_read_property_count(velkfile_package* package, unsigned int* count) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.ReadNoOfProperties(*count); }, count);
}

// Passes on the number alone. The names themselves go through velkfile_write_property_names, and
// nothing here compares the two.
int velkfile_write_property_count(velkfile_package* package, unsigned int count) {
  return Run(package, __func__, [&](CVELKFile& file) { return file.WriteNoOfProperties(count); });
}

int velkfile_get_property_list(velkfile_package* package, velkfile_list* names) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.GetPropList(names->items); }, names);
}

// The list is an input, but it is also passed as an output argument so that Run refuses NULL
// before the lambda dereferences it.
int velkfile_write_property_names(velkfile_package* package, const velkfile_list* names) {
  return Run(
      package, __func__,
      [&](CVELKFile& file) {
        // The class takes the array by reference but never changes it.
        return file.WritePropNames(const_cast<CStringArray&>(names->items));
      },
      names);
}

// The property name is converted before the library's method is entered, so an unusable name
// leaves `routine` with the text it had.
int velkfile_read_property_routine(velkfile_package* package, const char* property,
                                   size_t propertyLength, velkfile_string* routine) {
  return Run(
      package, __func__,
      [&](CVELKFile& file) {
        return file.ReadPropCalcRotnName(Text(property, propertyLength), routine->text);
      },
      routine);
}

int velkfile_write_property_routine(velkfile_package* package, const char* property,
                                    size_t propertyLength, const char* routine,
                                    size_t routineLength) {
  // Both texts are converted before the operation starts, so if either is unusable nothing is
  // written. C++ does not fix the order of the two conversions, so when both are unusable either
  // may be the one reported.
  return Run(package, __func__, [&](CVELKFile& file) {
    return file.WritePropCalcRotnName(Text(property, propertyLength), Text(routine, routineLength));
  });
}

int velkfile_read_property_display_name(velkfile_package* package, const char* property,
                                        size_t propertyLength, velkfile_string* displayName) {
  return Run(
      package, __func__,
      [&](CVELKFile& file) {
        return file.ReadPropCalcRotnObjDispName(Text(property, propertyLength), displayName->text);
      },
      displayName);
}

// Each text carries its own length, so one may be terminated and the other counted.
int velkfile_write_property_display_name(velkfile_package* package, const char* property,
                                         size_t propertyLength, const char* displayName,
                                         size_t displayNameLength) {
  return Run(package, __func__, [&](CVELKFile& file) {
    return file.WritePropCalcRotnObjDispName(Text(property, propertyLength),
                                             Text(displayName, displayNameLength));
  });
}

// There is no property argument here, in contrast to velkfile_read_property_routine: the handle
// and the output are all the call needs.
int velkfile_read_flash_routine(velkfile_package* package, velkfile_string* routine) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.ReadFlashCalcRotnName(routine->text); },
      routine);
}

int velkfile_write_flash_routine(velkfile_package* package, const char* routine, size_t length) {
  return Run(package, __func__,
             [&](CVELKFile& file) { return file.WriteFlashCalcRotnName(Text(routine, length)); });
}

int velkfile_read_flash_display_name(velkfile_package* package, velkfile_string* displayName) {
  return Run(
      package, __func__,
      [&](CVELKFile& file) { return file.ReadFlashCalcRotnObjDispName(displayName->text); },
      displayName);
}

int velkfile_write_flash_display_name(velkfile_package* package, const char* displayName,
                                      size_t length) {
  return Run(package, __func__, [&](CVELKFile& file) {
    return file.WriteFlashCalcRotnObjDispName(Text(displayName, length));
  });
}

// The operation fills the caller's list directly, so element pointers obtained earlier from
// velkfile_list_get should not be used afterwards.
int velkfile_read_backup(velkfile_package* package, velkfile_list* lines) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.ReadBKPContents(lines->items); },
      lines);
}

// As with the property names, the input list is named again at the end for the null check. An
// empty list is not refused here but passed on to the operation.
int velkfile_embed_backup(velkfile_package* package, const velkfile_list* lines) {
  return Run(
      package, __func__, [&](CVELKFile& file) { return file.WriteBKPContents(lines->items); },
      lines);
}

// The result is not a plain yes or no: a missing handle or a contained exception gives -1, which a
// C caller testing only for non-zero would take for a yes.
int velkfile_is_backup_empty(velkfile_package* package) {
  return Run(package, __func__, [&](CVELKFile& file) { return file.IsBKPStuffEmpty(); });
}

// Uses Path and not Text, so a target name with a zero byte is refused before the operation can
// create anything. A NULL path with length 0 still goes through as an empty one.
int velkfile_extract_backup(velkfile_package* package, const char* backupPath, size_t length) {
  return Run(package, __func__,
             [&](CVELKFile& file) { return file.CreateBKPFile(Path(backupPath, length)); });
}
