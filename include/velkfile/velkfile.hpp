#ifndef VELKFILE_VELKFILE_HPP_
#define VELKFILE_VELKFILE_HPP_

// C++ over the C interface, in this header alone: CVELKFile's operations,
// and the whole-package read, check and edit of Package.h, for hosts built
// with any C++17 compiler and standard library (MSVC, clang with libc++, a
// different GCC). It calls only the functions of velkfile_c.h, whose names
// and types are plain C, so it needs none of the library's C++ symbols;
// VELKFile.h and Package.h, by contrast, serve only hosts built with the
// library's own compiler and standard library.
//
//  - velkfile::File is CVELKFile with std::string for CStringA and
//    std::vector<std::string> for CStringArray: the same 22 operations under
//    the same names, with the same results, assigning exactly the outputs the
//    class assigns and leaving the others as the caller set them.
//  - velkfile::Error is thrown where the C function returns -1 (where the
//    class would throw), carrying the library's code, the system's error
//    number and the message; std::bad_alloc when memory for the C objects
//    runs out. Outputs are then as the operation left them.
//  - velkfile::c holds the whole-package read (ReadPackage), the checker
//    (CheckPackage) and the edit transaction (CPackageEdit), named as in
//    Package.h but in a namespace of their own, so that both headers can be
//    included together.

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "velkfile/cxx_standard.h"
#include "velkfile/velkfile_c.h"

namespace velkfile {

// A failure the library reported: code() is a VELKFILE_* code of
// velkfile_c.h (VELKFILE_OK for none), systemError() the system's error
// number (0 when the library decided), path() the file concerned and what()
// one line in the system's words.
class Error : public std::runtime_error {
 public:
  Error(int code, int systemError, std::string path, const std::string& message)
      : std::runtime_error(message),
        m_code(code),
        m_systemError(systemError),
        m_path(std::move(path)) {}

  // The calling thread's last error, as the library recorded it.
  static Error Last() {
    return Error(velkfile_last_error_code(), velkfile_last_system_error(),
                 velkfile_last_error_path(), velkfile_last_error_message());
  }

  int code() const noexcept { return m_code; }
  // The code's stable lower-case name, such as "not-found".
  const char* codeName() const noexcept { return velkfile_error_code_name(m_code); }
  int systemError() const noexcept { return m_systemError; }
  const std::string& path() const noexcept { return m_path; }

 private:
  int m_code;
  int m_systemError;
  std::string m_path;
};

namespace c {
namespace detail {

// The result, or Error::Last() thrown for -1.
inline int Checked(int result) {
  if (result == -1) throw Error::Last();
  return result;
}

template <typename Object>
Object* Created(Object* object) {
  if (object == nullptr) throw std::bad_alloc();
  return object;
}

// A velkfile_string for one call, holding the caller's text so that the
// operation can compare with it or leave it.
class String {
 public:
  explicit String(const std::string& text)
      : m_string(Created(velkfile_string_new(text.data(), text.size()))) {}
  ~String() { velkfile_string_free(m_string); }
  String(const String&) = delete;
  String& operator=(const String&) = delete;

  velkfile_string* get() const { return m_string; }
  std::string Text() const {
    std::size_t length = 0;
    const char* data = velkfile_string_data(m_string, &length);
    return std::string(data, length);
  }

 private:
  velkfile_string* m_string;
};

inline std::vector<std::string> Items(const velkfile_list* list) {
  std::vector<std::string> items;
  const std::ptrdiff_t count = velkfile_list_count(list);
  items.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    std::size_t length = 0;
    const char* data = velkfile_list_get(list, i, &length);
    items.emplace_back(data, length);
  }
  return items;
}

// A velkfile_list for one call, holding the caller's elements.
class List {
 public:
  explicit List(const std::vector<std::string>& items) : m_list(Created(velkfile_list_new())) {
    for (const std::string& item : items) {
      if (velkfile_list_append(m_list, item.data(), item.size()) != 1) {
        velkfile_list_free(m_list);
        throw std::bad_alloc();
      }
    }
  }
  ~List() { velkfile_list_free(m_list); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  velkfile_list* get() const { return m_list; }
  std::vector<std::string> Items() const { return detail::Items(m_list); }

 private:
  velkfile_list* m_list;
};

// Runs `operation` on a string object holding `out`, then gives `out` what
// the object holds, also when the operation fails with -1.
template <typename Operation>
int WithString(std::string& out, Operation operation) {
  const String string(out);
  const int result = operation(string.get());
  out = string.Text();
  return Checked(result);
}

template <typename Operation>
int WithList(std::vector<std::string>& out, Operation operation) {
  const List list(out);
  const int result = operation(list.get());
  out = list.Items();
  return Checked(result);
}

}  // namespace detail
}  // namespace c

// The package file at one path: CVELKFile over the C interface (see
// VELKFile.h for what each operation does and returns). Copies refer to the
// same path. Any number of threads may use one File at once.
class File {
 public:
  explicit File(std::string path)
      : m_path(std::move(path)),
        m_package(c::detail::Created(velkfile_package_new(m_path.data(), m_path.size()))) {}
  File(const File& other) : File(other.m_path) {}
  File(File&& other) noexcept
      : m_path(std::move(other.m_path)), m_package(std::exchange(other.m_package, nullptr)) {}
  File& operator=(File other) noexcept {
    std::swap(m_path, other.m_path);
    std::swap(m_package, other.m_package);
    return *this;
  }
  ~File() { velkfile_package_free(m_package); }

  const std::string& Path() const noexcept { return m_path; }

  int ReadObjectType(int& type) {
    return c::detail::Checked(velkfile_read_object_type(Handle(), &type));
  }
  int WriteObjectType(int type) {
    return c::detail::Checked(velkfile_write_object_type(Handle(), type));
  }
  // `name`'s old text decides whether a derived name is assigned, as with
  // the class.
  int ReadPropPkgName(std::string& name) {
    return c::detail::WithString(
        name, [this](velkfile_string* out) { return velkfile_read_package_name(Handle(), out); });
  }
  int WritePropPkgName(const std::string& name) {
    return c::detail::Checked(velkfile_write_package_name(Handle(), name.data(), name.size()));
  }
  int ReadPropPkgDesc(std::string& description) {
    return c::detail::WithString(description, [this](velkfile_string* out) {
      return velkfile_read_package_description(Handle(), out);
    });
  }
  int WritePropPkgDesc(const std::string& description) {
    return c::detail::Checked(
        velkfile_write_package_description(Handle(), description.data(), description.size()));
  }

  int ReadNoOfProperties(unsigned int& count) {
    return c::detail::Checked(velkfile_read_property_count(Handle(), &count));
  }
  int WriteNoOfProperties(unsigned int count) {
    return c::detail::Checked(velkfile_write_property_count(Handle(), count));
  }
  // Resizes `names` to the stored count, keeping the old text of the
  // elements that stay, and assigns the names found.
  int GetPropList(std::vector<std::string>& names) {
    return c::detail::WithList(
        names, [this](velkfile_list* out) { return velkfile_get_property_list(Handle(), out); });
  }
  int WritePropNames(const std::vector<std::string>& names) {
    const c::detail::List list(names);
    return c::detail::Checked(velkfile_write_property_names(Handle(), list.get()));
  }

  int ReadPropCalcRotnName(const std::string& property, std::string& routine) {
    return c::detail::WithString(routine, [&](velkfile_string* out) {
      return velkfile_read_property_routine(Handle(), property.data(), property.size(), out);
    });
  }
  int WritePropCalcRotnName(const std::string& property, const std::string& routine) {
    return c::detail::Checked(velkfile_write_property_routine(
        Handle(), property.data(), property.size(), routine.data(), routine.size()));
  }
  int ReadPropCalcRotnObjDispName(const std::string& property, std::string& display) {
    return c::detail::WithString(display, [&](velkfile_string* out) {
      return velkfile_read_property_display_name(Handle(), property.data(), property.size(), out);
    });
  }
  int WritePropCalcRotnObjDispName(const std::string& property, const std::string& display) {
    return c::detail::Checked(velkfile_write_property_display_name(
        Handle(), property.data(), property.size(), display.data(), display.size()));
  }
  int ReadFlashCalcRotnName(std::string& routine) {
    return c::detail::WithString(routine, [this](velkfile_string* out) {
      return velkfile_read_flash_routine(Handle(), out);
    });
  }
  int WriteFlashCalcRotnName(const std::string& routine) {
    return c::detail::Checked(
        velkfile_write_flash_routine(Handle(), routine.data(), routine.size()));
  }
  int ReadFlashCalcRotnObjDispName(std::string& display) {
    return c::detail::WithString(display, [this](velkfile_string* out) {
      return velkfile_read_flash_display_name(Handle(), out);
    });
  }
  int WriteFlashCalcRotnObjDispName(const std::string& display) {
    return c::detail::Checked(
        velkfile_write_flash_display_name(Handle(), display.data(), display.size()));
  }

  // Appends the block's lines to `lines`; where it throws, the lines read
  // so far are appended.
  int ReadBKPContents(std::vector<std::string>& lines) {
    const c::detail::List read({});
    const int result = velkfile_read_backup(Handle(), read.get());
    for (std::string& line : read.Items()) lines.push_back(std::move(line));
    return c::detail::Checked(result);
  }
  int WriteBKPContents(const std::vector<std::string>& lines) {
    const c::detail::List list(lines);
    return c::detail::Checked(velkfile_embed_backup(Handle(), list.get()));
  }
  int IsBKPStuffEmpty() { return c::detail::Checked(velkfile_is_backup_empty(Handle())); }
  int CreateBKPFile(const std::string& backupPath) {
    return c::detail::Checked(
        velkfile_extract_backup(Handle(), backupPath.data(), backupPath.size()));
  }

 private:
  // Moved from, a File has no handle, and every operation then throws
  // (velkfile::Error, VELKFILE_INVALID_ARGUMENT) rather than touch a path.
  velkfile_package* Handle() const { return m_package; }

  std::string m_path;
  velkfile_package* m_package;
};

namespace c {

// --- Reading a whole package (Package.h's ReadPackage) ---------------------

enum class FieldState {
  kAbsent = VELKFILE_FIELD_ABSENT,
  kEmpty = VELKFILE_FIELD_EMPTY,
  kStored = VELKFILE_FIELD_STORED
};

struct PackageField {
  FieldState state = FieldState::kAbsent;
  std::string value;  // as a read returns it; empty unless kStored
  int line = 0;       // 1-based line of the entry a read finds; 0 for none
};

struct PackageBinding {
  PackageField routine;  // "CalcRoutine"
  PackageField display;  // "ObjectDisplayName"
};

struct PackageProperty {
  unsigned position = 0;  // 1-based: the key is Property<position>
  PackageField name;
  PackageBinding binding;
};

struct PackageBlock {
  bool present = false;
  bool ended = false;
  bool empty = true;  // what IsBKPStuffEmpty says
  std::vector<std::string> lines;
  int beginLine = 0;
  int endLine = 0;
};

// The members mean what those of Package.h's PackageContents mean.
struct PackageContents {
  PackageField objectType;
  int objectTypeValue = 0;
  PackageField name;
  std::string derivedName;
  PackageField description;
  PackageField propertyCount;
  unsigned propertyCountValue = 0;
  std::vector<PackageProperty> properties;
  bool countAbsurd = false;
  unsigned listStopsAt = 0;
  PackageBinding flash;
  PackageBlock block;
};

namespace detail {

inline PackageField ToField(const velkfile_field& field) {
  return {static_cast<FieldState>(field.state), std::string(field.text, field.length), field.line};
}

inline PackageField Field(const velkfile_contents* contents, int which) {
  velkfile_field field{};
  Checked(velkfile_contents_field(contents, which, &field));
  return ToField(field);
}

inline PackageProperty Property(const velkfile_contents* contents, std::ptrdiff_t index) {
  PackageProperty property;
  velkfile_field field{};
  const long long position =
      velkfile_contents_property(contents, index, VELKFILE_PROPERTY_NAME, &field);
  property.position = static_cast<unsigned>(position);
  property.name = ToField(field);
  velkfile_contents_property(contents, index, VELKFILE_PROPERTY_ROUTINE, &field);
  property.binding.routine = ToField(field);
  velkfile_contents_property(contents, index, VELKFILE_PROPERTY_DISPLAY, &field);
  property.binding.display = ToField(field);
  return property;
}

inline PackageContents Contents(const velkfile_contents* contents) {
  const auto number = [contents](int which) { return velkfile_contents_number(contents, which); };
  PackageContents read;
  read.objectType = Field(contents, VELKFILE_OBJECT_TYPE);
  read.objectTypeValue = static_cast<int>(number(VELKFILE_OBJECT_TYPE_VALUE));
  read.name = Field(contents, VELKFILE_NAME);
  std::size_t length = 0;
  const char* derived = velkfile_contents_derived_name(contents, &length);
  read.derivedName.assign(derived, length);
  read.description = Field(contents, VELKFILE_DESCRIPTION);
  read.propertyCount = Field(contents, VELKFILE_PROPERTY_COUNT);
  read.propertyCountValue = static_cast<unsigned>(number(VELKFILE_PROPERTY_COUNT_VALUE));
  const std::ptrdiff_t listed = velkfile_contents_listed_properties(contents);
  for (std::ptrdiff_t i = 0; i < listed; ++i) read.properties.push_back(Property(contents, i));
  read.countAbsurd = number(VELKFILE_COUNT_ABSURD) != 0;
  read.listStopsAt = static_cast<unsigned>(number(VELKFILE_LIST_STOPS_AT));
  read.flash.routine = Field(contents, VELKFILE_FLASH_ROUTINE);
  read.flash.display = Field(contents, VELKFILE_FLASH_DISPLAY);
  read.block.present = number(VELKFILE_BACKUP_PRESENT) != 0;
  read.block.ended = number(VELKFILE_BACKUP_ENDED) != 0;
  read.block.empty = number(VELKFILE_BACKUP_EMPTY) != 0;
  read.block.lines = Items(velkfile_contents_backup(contents));
  read.block.beginLine = static_cast<int>(number(VELKFILE_BACKUP_BEGIN_LINE));
  read.block.endLine = static_cast<int>(number(VELKFILE_BACKUP_END_LINE));
  return read;
}

}  // namespace detail

// Reads the package at `path` in one load. Returns true and fills
// `contents`; returns false with `contents` untouched when the file cannot
// be read (a missing one among them), Error::Last() saying why.
inline bool ReadPackage(const std::string& path, PackageContents& contents) {
  velkfile_contents* read = nullptr;
  if (detail::Checked(velkfile_read_package(path.data(), path.size(), &read)) == 0) return false;
  try {
    contents = detail::Contents(read);
  } catch (...) {
    velkfile_contents_free(read);
    throw;
  }
  velkfile_contents_free(read);
  return true;
}

// --- Checking a package (Package.h's CheckPackage) ---------------------------

struct Finding {
  int line = 0;  // 1-based; 0 for the file as a whole
  int kind = 0;  // the stable number of Package.h's FindingKind
  std::string message;

  // The kind's stable lower-case name, such as "missing-binding".
  const char* KindName() const noexcept { return velkfile_finding_kind_name(kind); }
};

// Checks the package at `path`. Returns true and sets `findings` (in line
// order; empty for a clean package); returns false with `findings`
// untouched when the file cannot be read, Error::Last() saying why.
inline bool CheckPackage(const std::string& path, std::vector<Finding>& findings) {
  velkfile_findings* found = nullptr;
  if (detail::Checked(velkfile_check_package(path.data(), path.size(), &found)) == 0) {
    return false;
  }
  std::vector<Finding> listed;
  try {
    for (std::ptrdiff_t i = 0; i < velkfile_findings_count(found); ++i) {
      Finding finding;
      finding.message = velkfile_findings_get(found, i, &finding.line, &finding.kind);
      listed.push_back(std::move(finding));
    }
  } catch (...) {
    velkfile_findings_free(found);
    throw;
  }
  velkfile_findings_free(found);
  findings = std::move(listed);
  return true;
}

// --- Editing a package in one transaction (Package.h's CPackageEdit) ---------

// Changes recorded one by one and applied together by Commit, in one locked
// load and one atomic save; nothing touches the file before Commit. For one
// thread at a time.
class CPackageEdit {
 public:
  explicit CPackageEdit(const std::string& path)
      : m_edit(detail::Created(velkfile_edit_new(path.data(), path.size()))) {}
  ~CPackageEdit() { velkfile_edit_free(m_edit); }
  CPackageEdit(const CPackageEdit&) = delete;
  CPackageEdit& operator=(const CPackageEdit&) = delete;

  CPackageEdit& StartEmpty() { return Recorded(velkfile_edit_start_empty(m_edit)); }
  CPackageEdit& RequireNew() { return Recorded(velkfile_edit_require_new(m_edit)); }
  CPackageEdit& RequireExisting() { return Recorded(velkfile_edit_require_existing(m_edit)); }
  CPackageEdit& Set(const std::string& section, const std::string& key, const std::string& value) {
    return Recorded(velkfile_edit_set(m_edit, section.data(), section.size(), key.data(),
                                      key.size(), value.data(), value.size()));
  }
  CPackageEdit& RemoveKey(const std::string& section, const std::string& key) {
    return Recorded(
        velkfile_edit_remove_key(m_edit, section.data(), section.size(), key.data(), key.size()));
  }
  CPackageEdit& RemoveSection(const std::string& section) {
    return Recorded(velkfile_edit_remove_section(m_edit, section.data(), section.size()));
  }
  CPackageEdit& SetPropertyList(const std::vector<std::string>& names) {
    const detail::List list(names);
    return Recorded(velkfile_edit_set_property_list(m_edit, list.get()));
  }
  CPackageEdit& EmbedBackup(const std::vector<std::string>& lines) {
    const detail::List list(lines);
    return Recorded(velkfile_edit_embed_backup(m_edit, list.get()));
  }
  CPackageEdit& ClearBackup() { return Recorded(velkfile_edit_clear_backup(m_edit)); }

  // Applies every change and saves once. Returns true when the file holds
  // them all; false, with the file byte-identical and CommitFailure() saying
  // why, when a change is refused or the save fails (the changes are kept
  // for another try).
  bool Commit() {
    const int result = detail::Checked(velkfile_edit_commit(m_edit));
    m_failure = Error::Last();
    return result == 1;
  }
  // The failure of the last Commit; code() VELKFILE_OK when it succeeded.
  const Error& CommitFailure() const noexcept { return m_failure; }

 private:
  CPackageEdit& Recorded(int result) {
    detail::Checked(result);
    return *this;
  }

  velkfile_edit* m_edit;
  Error m_failure{VELKFILE_OK, 0, "", ""};
};

}  // namespace c
}  // namespace velkfile

#endif  // VELKFILE_VELKFILE_HPP_
