// Header fields: object type, package name and package description.

#include "package/field_read.h"
#include "package/operation.h"
#include "profile/profile_store.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace velkfile {
namespace {

// Returns the profile write's own result, or 0 for a refused path, whose cause RefusesPath has
// already recorded.
int WriteDetail(const CStringA& path, const char* key, const CStringA& value) {
  if (RefusesPath(path.View())) return 0;
  return profile::WritePrivateProfileStringA(layout::kDetailsSection, key, value.View(), path);
}

}  // namespace
}  // namespace velkfile

using velkfile::FieldRead;
using velkfile::ReadField;
namespace layout = velkfile::layout;

// Leaves type unchanged unless a value is stored. The return is the length of the text read, not
// the number: "12abc" sets type to 12 and returns 5.
int CVELKFile::ReadObjectType(int& type) {
  return velkfile::RunOperation([&] {
    const FieldRead read =
        ReadField(m_strFilePath, layout::kDetailsSection, layout::kObjectTypeKey);
    if (read.HasValue()) type = velkfile::LeadingInteger(read.text);
    return static_cast<int>(read.count);
  });
}

int CVELKFile::WriteObjectType(int type) {
  return velkfile::RunOperation([&] {
    CStringA text;
    text.Format("%d", type);
    return velkfile::WriteDetail(m_strFilePath, layout::kObjectTypeKey, text);
  });
}

int CVELKFile::ReadPropPkgName(CStringA& name) {
  return velkfile::RunOperation([&] {
    const FieldRead read =
        ReadField(m_strFilePath, layout::kDetailsSection, layout::kPackageNameKey);
    if (read.HasValue()) {
      name = read.text;
    } else if (read.count != 0) {
      // A non-zero count without a value means the sentinel came back, so the path supplies the
      // name. A stored empty value has count 0, skips this and leaves name as it was.
      const CStringA derived = velkfile::NameFromPath(m_strFilePath);
      if (!derived.IsEmpty() && derived != name) name = derived;
    }
    // When the name came from the path, this is still the sentinel's length, not the derived
    // name's.
    return static_cast<int>(read.count);
  });
}

int CVELKFile::WritePropPkgName(CStringA name) {
  return velkfile::RunOperation(
      [&] { return velkfile::WriteDetail(m_strFilePath, layout::kPackageNameKey, name); });
}

// Unlike the name, a description that is absent or empty has no fallback: the caller's text stays
// as it was.
int CVELKFile::ReadPropPkgDesc(CStringA& description) {
  return velkfile::RunOperation([&] {
    const FieldRead read =
        ReadField(m_strFilePath, layout::kDetailsSection, layout::kPackageDescriptionKey);
    if (read.HasValue()) description = read.text;
    return static_cast<int>(read.count);
  });
}

int CVELKFile::WritePropPkgDesc(CStringA description) {
  return velkfile::RunOperation([&] {
    return velkfile::WriteDetail(m_strFilePath, layout::kPackageDescriptionKey, description);
  });
}
