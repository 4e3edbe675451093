// Calculation routine bindings: the routine and the serving object's display
// name of each property (in the section named after it) and of the flash
// calculation (in section "Flash").

#include "package/field_read.h"
#include "package/operation.h"
#include "profile/profile_store.h"
#include "profile/store_failures.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace velkfile {
namespace {

// Two of the four reads report an absent value as success and the other two
// as failure; callers tell absence apart by that, so it is kept.
enum class Absence { kSucceeds, kFails };

int ReadBinding(const CStringA& path, const CStringA& section, const char* key, CStringA& output,
                Absence absence) {
  // A name the store would refuse as a section reads as absent, even where a
  // hand-edited file holds a header that trims or folds to it; and one with a
  // zero byte would otherwise reach the store cut short, naming another.
  const bool nameable = profile::IsStorableEntry(section.View(), key, {});
  if (!nameable) profile::RecordRefusedEntry(section.View(), key, {}, path.GetString());
  const FieldRead read = nameable ? ReadField(path, section, key) : AbsentRead();
  if (read.HasValue()) {
    output = read.text;
    return static_cast<int>(read.count);
  }
  if (read.count == 0 || absence == Absence::kFails) return 0;
  return static_cast<int>(read.count);
}

int WriteBinding(const CStringA& path, const CStringA& section, const char* key,
                 const CStringA& value) {
  if (RefusesPath(path.View())) return 0;
  // Handed over with their lengths, so that the store refuses a zero byte
  // inside them instead of seeing the text end there.
  return profile::WritePrivateProfileStringA(section.View(), key, value.View(), path) != 0 ? 1 : 0;
}

}  // namespace
}  // namespace velkfile

using velkfile::Absence;
using velkfile::ReadBinding;
using velkfile::WriteBinding;
namespace layout = velkfile::layout;

int CVELKFile::ReadPropCalcRotnName(CStringA propertyName, CStringA& routineName) {
  return velkfile::RunOperation([&] {
    return ReadBinding(m_strFilePath, propertyName, layout::kCalcRoutineKey, routineName,
                       Absence::kSucceeds);
  });
}

int CVELKFile::WritePropCalcRotnName(CStringA propertyName, CStringA routineName) {
  return velkfile::RunOperation([&] {
    return WriteBinding(m_strFilePath, propertyName, layout::kCalcRoutineKey, routineName);
  });
}

int CVELKFile::ReadPropCalcRotnObjDispName(CStringA propertyName, CStringA& displayName) {
  return velkfile::RunOperation([&] {
    return ReadBinding(m_strFilePath, propertyName, layout::kObjectDisplayNameKey, displayName,
                       Absence::kFails);
  });
}

int CVELKFile::WritePropCalcRotnObjDispName(CStringA propertyName, CStringA displayName) {
  return velkfile::RunOperation([&] {
    return WriteBinding(m_strFilePath, propertyName, layout::kObjectDisplayNameKey, displayName);
  });
}

int CVELKFile::ReadFlashCalcRotnName(CStringA& routineName) {
  return velkfile::RunOperation([&] {
    return ReadBinding(m_strFilePath, layout::kFlashSection, layout::kCalcRoutineKey, routineName,
                       Absence::kFails);
  });
}

int CVELKFile::WriteFlashCalcRotnName(CStringA routineName) {
  return velkfile::RunOperation([&] {
    return WriteBinding(m_strFilePath, layout::kFlashSection, layout::kCalcRoutineKey, routineName);
  });
}

int CVELKFile::ReadFlashCalcRotnObjDispName(CStringA& displayName) {
  return velkfile::RunOperation([&] {
    return ReadBinding(m_strFilePath, layout::kFlashSection, layout::kObjectDisplayNameKey,
                       displayName, Absence::kSucceeds);
  });
}

int CVELKFile::WriteFlashCalcRotnObjDispName(CStringA displayName) {
  return velkfile::RunOperation([&] {
    return WriteBinding(m_strFilePath, layout::kFlashSection, layout::kObjectDisplayNameKey,
                        displayName);
  });
}
