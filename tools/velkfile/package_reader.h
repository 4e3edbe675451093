#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_READER_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_READER_H_

// Reads a package through the library, the way a host reads it, and says for
// every field whether it is stored, empty or absent. The library reports
// absence by leaving a preset output untouched; where its results leave
// absent and empty alike, the line scan tells them apart.

#include <velkfile/VELKFile.h>

#include <cstddef>
#include <string>
#include <vector>

#include "package_scan.h"

namespace velkfile::tool {

enum class FieldState {
  kAbsent,
  kEmpty,
  kStored,
  kDerived,  // the package name, absent and derived from the file name
  kNotRead,  // a host's read stops before it
};

struct TextField {
  FieldState state = FieldState::kNotRead;
  std::string text;

  bool HasText() const { return state == FieldState::kStored || state == FieldState::kDerived; }
};

struct NumberField {
  FieldState state = FieldState::kNotRead;
  long long value = 0;
};

struct PropertyReading {
  unsigned position = 0;  // 1-based, as in the key Property<position>
  TextField name;
  TextField routine;
  TextField display;
};

struct BackupReading {
  bool present = false;
  bool ended = false;  // an end marker closes it
  std::size_t lines = 0;
};

struct PackageReading {
  TextField name;
  TextField description;
  NumberField objectType;
  NumberField propertyCount;
  std::vector<PropertyReading> properties;
  // The position of the empty name at which a host's read of the list stops
  // and fails; 0 when it does not.
  unsigned listStopsAt = 0;
  TextField flashRoutine;
  TextField flashDisplay;
  BackupReading backup;
};

// More positions than this are not listed: a count that large is broken, and
// reading it would only make the library allocate.
inline constexpr unsigned kMaxListedProperties = 100000;

class CPackageReader {
 public:
  // `scan` must outlive the reader.
  CPackageReader(const std::string& path, const CPackageScan& scan);

  TextField Name();
  TextField Description();
  NumberField ObjectType();
  NumberField PropertyCount();
  // The list as GetPropList reads it, with each stored name's bindings.
  // Raises CToolFailure for a count beyond kMaxListedProperties.
  std::vector<PropertyReading> Properties(unsigned& listStopsAt);
  TextField Routine(const std::string& property);
  TextField Display(const std::string& property);
  TextField FlashRoutine();
  TextField FlashDisplay();
  // The block's lines; raises CToolFailure when the file cannot be opened.
  std::vector<std::string> BackupLines();

  PackageReading ReadAll();

 private:
  std::string m_path;
  CVELKFile m_file;
  const CPackageScan& m_scan;
};

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_READER_H_
