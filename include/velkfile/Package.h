#ifndef VELKFILE_PACKAGE_H_
#define VELKFILE_PACKAGE_H_

// The whole package at once: read every field in one load, check a package
// for what hosts would trip over, and edit it in one transaction.
//
// CVELKFile reads and writes one field per call, as hosts expect. What is
// here serves callers that want the whole package (the tool, scripts,
// editors): one load of the file instead of one per field, and any number of
// changes in one locked load and one atomic save. Both follow exactly the
// rules of CVELKFile's operations: on an unchanging file every value read
// here equals what the corresponding operation returns, and a transaction
// saves through the same write path as every other write (the same lock,
// permission and owner keeping, and refusal of links, non-regular files and
// faults).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velkfile/Failure.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/export.h"

namespace velkfile {

// --- Reading a whole package -------------------------------------------------

enum class FieldState {
  kAbsent,  // no such key, or a value of exactly "Invalid": reads leave their output alone
  kEmpty,   // the key holds an empty value: reads return 0
  kStored,  // the key holds a value: reads assign it
};

// The texts of a read package are views into the contents' own copy of the
// file's text (PackageContents::storage): valid while the contents, or a
// copy of them, live.
// Its members stand in this order so that a field takes three words: a
// list holds three for every property.
struct PackageField {
  // As a read returns it (at most 254 characters); empty unless kStored.
  // A zero byte follows it, so that it can be handed on as a C string.
  std::string_view value;
  // 1-based line of the entry a read finds (also one holding "Invalid", or
  // a line with only the key); 0 when there is none. Lines are counted after
  // a byte-order mark, as reads split them (at LF, and at a lone CR outside
  // the backup block).
  int line = 0;
  FieldState state = FieldState::kAbsent;
};

struct PackageBinding {
  PackageField routine;  // "CalcRoutine"
  PackageField display;  // "ObjectDisplayName"
};

struct PackageProperty {
  unsigned position = 0;  // 1-based: the key is Property<position>
  PackageField name;
  // Read from the section named after the property when its name is stored;
  // absent for a name that can never be a section (the binding reads
  // report it absent too).
  PackageBinding binding;
};

struct PackageBlock {
  bool present = false;                 // a line is exactly "[Begin BKP File]"
  bool ended = false;                   // an "[End BKP File]" line closes it
  bool empty = true;                    // what IsBKPStuffEmpty says (1: true)
  std::vector<std::string_view> lines;  // as ReadBKPContents appends them
  int beginLine = 0;                    // 1-based line of the begin marker; 0 when there is none
  int endLine = 0;                      // 1-based line of the end marker; 0 when there is none
};

struct PackageContents {
  PackageField objectType;          // "Object Type"
  int objectTypeValue = 0;          // its leading integer when stored, as ReadObjectType gives it
  PackageField name;                // "Property Package Name"
  std::string derivedName;          // what ReadPropPkgName derives from the path when the name
                                    // is absent; empty when it derives nothing
  PackageField description;         // "Property Package Description"
  PackageField propertyCount;       // "Number of Properties"
  unsigned propertyCountValue = 0;  // as ReadNoOfProperties gives it when stored
  // Positions 1 to the count, each name as GetPropList reads it and, when
  // stored, with its binding. GetPropList assigns the names before
  // listStopsAt only; the names from there on are listed as the file holds
  // them. When the count is absurd (more names than the file has lines, so
  // that no file could hold them), only the positions whose key is present
  // are listed and countAbsurd is set; GetPropList refuses such a count.
  std::vector<PackageProperty> properties;
  bool countAbsurd = false;
  // The position of the empty name at which GetPropList stops and returns 0;
  // 0 when it does not stop.
  unsigned listStopsAt = 0;
  PackageBinding flash;  // section "Flash"
  PackageBlock block;
  // What the views above point into, shared by copies of the contents.
  std::shared_ptr<const std::string> storage;
};

// Field `id` of `contents` (the fields of PackageLayout.h's kFields).
inline const PackageField& FieldOf(const PackageContents& contents, layout::FieldId id) {
  switch (id) {
    case layout::FieldId::kObjectType:
      return contents.objectType;
    case layout::FieldId::kName:
      return contents.name;
    case layout::FieldId::kDescription:
      return contents.description;
    case layout::FieldId::kPropertyCount:
      return contents.propertyCount;
    case layout::FieldId::kFlashRoutine:
      return contents.flash.routine;
    case layout::FieldId::kFlashDisplay:
      break;
  }
  return contents.flash.display;
}

// Reads the package at `path` in one load. Returns true and fills
// `contents`, every value equal to what the corresponding CVELKFile
// operation returns on the same, unchanging file. Returns false with
// `contents` untouched when the file cannot be read (missing, not a regular
// file, refused, failing, or larger than memory allows; a path holding a
// zero byte, with kInvalidArgument), LastFailure() saying why. (To the operations a missing file
// reads as a package with every field absent: a default PackageContents, with the name derived from
// the path.) Linear in the size of the file.
VELKFILE_API bool ReadPackage(const std::string& path, PackageContents& contents);

// --- Checking a package --------------------------------------------------------

// What a finding is about. The numbers and names are stable (see
// FindingKindName); new kinds are added at the end.
enum class FindingKind : int {
  kCountMissingNames = 1,     // the count says more names than are stored
  kNameBeyondCount = 2,       // a Property<n> key beyond the count, which reads ignore
  kNameEmpty = 3,             // an empty name, at which GetPropList stops
  kNameAbsent = 4,            // a listed position whose name reads as absent
  kCountUnreadable = 5,       // the count is empty, not a plain number, or absent beside names
  kMissingBinding = 6,        // a listed property without a CalcRoutine or ObjectDisplayName
  kDuplicateSection = 7,      // a section that repeats an earlier one; reads never see it
  kDuplicateKey = 8,          // a key that repeats an earlier one in its section
  kSentinelValue = 9,         // a value of "Invalid", which reads as absent
  kUnreadableLine = 10,       // a line that is neither section, entry, comment nor blank
  kEntryOutsideSection = 11,  // an entry that belongs to no section a read can find
  kBlockNotEnded = 12,        // a begin marker without an end marker
  kTextAfterBlock = 13,       // text after the block's end marker
  kObjectTypeNotNumber = 14,  // "Object Type" is empty or not a plain decimal number
  kEmptyFile = 15,            // the file holds no byte
  kNoHeaderSection = 16,      // no "Property Package Details" section
  kKeyWithoutValue = 17,      // a line that holds only a key name, with no '='
  kMarkerLookalike = 18,      // a section header that only resembles a block marker line
  kPositionNeverRead = 19,    // a Property<n> key spelt so that no read asks for it
};

// The kind's stable lower-case name, such as "missing-binding"; "unknown"
// for a number that is no kind.
VELKFILE_API const char* FindingKindName(FindingKind kind);

struct Finding {
  int line = 0;  // 1-based; 0 for the file as a whole
  FindingKind kind = FindingKind::kUnreadableLine;
  std::string message;  // one line, for a person
};

// Checks the package at `path` with the library's own reader. Returns true
// and sets `findings` (in line order; empty for a clean package); returns
// false with `findings` untouched when the file cannot be read (a missing
// file, or a path holding a zero byte, among them), LastFailure() saying why.
VELKFILE_API bool CheckPackage(const std::string& path, std::vector<Finding>& findings);

// --- Editing a package in one transaction --------------------------------------

// Changes recorded one by one and applied together by Commit, in one locked
// load and one atomic save. Nothing touches the file before Commit. A
// transaction is for one thread at a time. A path holding a zero byte names
// no file: Commit fails with kInvalidArgument, touching nothing. Its members
// are exported one by one, so that its private state stays inside the
// library.
class CPackageEdit {
 public:
  VELKFILE_API explicit CPackageEdit(std::string path);
  VELKFILE_API ~CPackageEdit();
  CPackageEdit(const CPackageEdit&) = delete;
  CPackageEdit& operator=(const CPackageEdit&) = delete;

  // Start from an empty file instead of the file's content (the file's
  // permissions and owner are still kept when it exists).
  VELKFILE_API CPackageEdit& StartEmpty();
  // Commit fails with kAlreadyExists, the file untouched, when it exists.
  VELKFILE_API CPackageEdit& RequireNew();
  // Commit fails with kNotFound, creating nothing, when the file is missing
  // (also behind a dangling link). Decided under the update lock, so a file
  // removed after the caller last looked is not made anew with the changes
  // alone.
  VELKFILE_API CPackageEdit& RequireExisting();

  // Sets `key` in `section` to `value`, adding the section or key when
  // missing. Header fields and bindings alike (see PackageLayout.h).
  VELKFILE_API CPackageEdit& Set(std::string section, std::string key, std::string value);
  // Removes every line of `key` in the section that reads use, so that reads
  // find nothing afterwards.
  VELKFILE_API CPackageEdit& RemoveKey(std::string section, std::string key);
  // Removes every section named `section`, header and entries.
  VELKFILE_API CPackageEdit& RemoveSection(std::string section);
  // Replaces the property list: Property1 to PropertyN and
  // "Number of Properties" = N, removing Property<n> keys beyond N.
  VELKFILE_API CPackageEdit& SetPropertyList(std::vector<std::string> names);
  // Sets the backup block's lines, as WriteBKPContents writes them: in place
  // of the old block's lines, or appended at the end of the file.
  VELKFILE_API CPackageEdit& EmbedBackup(std::vector<std::string> lines);
  // Removes the block: from the begin marker line through the end marker's
  // line end (or the end of the file when no end marker closes it).
  VELKFILE_API CPackageEdit& ClearBackup();

  // Applies every change in order and saves once. Returns true when the file
  // holds them all (a transaction that changes no byte saves nothing).
  // Returns false with the file byte-identical when a change is refused (a
  // value longer than 254 characters, one equal to "Invalid", one holding a
  // line end or zero byte; an "Object Type" that is not a whole number
  // written as WriteObjectType writes it, an optional minus and digits
  // without a leading zero, within int, since reads give only its leading
  // integer; a name that can never be a section or key) or the save fails; LastFailure() and
  // CommitFailure() then say why. Changes are checked before the file is locked or read. A
  // committed transaction starts over with no changes; a failed one keeps them, so that Commit can
  // be tried again. One failure leaves the file changed: kNotDurable, when the file's directory
  // could not be flushed to disk after the rename; the file then holds the changes, not yet
  // durable (a power cut may still bring the old file back), and trying Commit again is safe.
  VELKFILE_API bool Commit();
  // The failure of the last Commit; code kNone when it succeeded.
  VELKFILE_API const velkfile::Failure& CommitFailure() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace velkfile

#endif  // VELKFILE_PACKAGE_H_
