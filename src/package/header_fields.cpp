// Header fields: object type, package name and package description.

#include <algorithm>

#include "package/field_read.h"
#include "package/operation.h"
#include "profile/profile_store.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace velkfile {
namespace {

int WriteDetail(const CStringA& path, const char* key, const CStringA& value) {
  return profile::WritePrivateProfileStringA(layout::kDetailsSection, key, value.View(), path);
}

// The package name a path implies: its file name without the last extension.
// The name must follow a directory separator that is not the path's first
// character, and the extension's dot must not be the file name's first
// character. Both '\' and '/' separate directories, so that POSIX paths
// work as Windows paths do.
CStringA NameFromPath(const CStringA& path) {
  if (path.IsEmpty()) return {};
  const int separator = std::max(path.ReverseFind('\\'), path.ReverseFind('/'));
  if (separator <= 0) return {};
  CStringA candidate = path.Mid(separator + 1);
  const int dot = candidate.ReverseFind('.');
  if (dot <= 0) return {};
  return candidate.Left(dot);
}

}  // namespace
}  // namespace velkfile

using velkfile::FieldRead;
using velkfile::ReadField;
namespace layout = velkfile::layout;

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
      const CStringA derived = velkfile::NameFromPath(m_strFilePath);
      if (!derived.IsEmpty() && derived != name) name = derived;
    }
    return static_cast<int>(read.count);
  });
}

int CVELKFile::WritePropPkgName(CStringA name) {
  return velkfile::RunOperation(
      [&] { return velkfile::WriteDetail(m_strFilePath, layout::kPackageNameKey, name); });
}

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
