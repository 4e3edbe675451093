#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_LAYOUT_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_LAYOUT_H_

// The sections, keys and markers of a package file, as the tool's own line
// scan needs them. The library keeps its copy private, so the tool names them
// once here:
//
//   [Property Package Details]
//   Object Type=<signed decimal>
//   Property Package Name=<text>
//   Property Package Description=<text>
//   [Properties]
//   Number of Properties=<unsigned decimal>
//   Property1=<name>          ... PropertyN
//   [<property name>]         one per bound property
//   CalcRoutine=<routine>
//   ObjectDisplayName=<display name>
//   [Flash]
//   CalcRoutine=<routine>
//   ObjectDisplayName=<display name>
//   [Begin BKP File]          raw lines of the embedded backup
//   [End BKP File]

#include <string>

namespace velkfile::tool::layout {

inline constexpr const char* kDetailsSection = "Property Package Details";
inline constexpr const char* kObjectTypeKey = "Object Type";
inline constexpr const char* kPackageNameKey = "Property Package Name";
inline constexpr const char* kPackageDescriptionKey = "Property Package Description";

inline constexpr const char* kPropertiesSection = "Properties";
inline constexpr const char* kPropertyCountKey = "Number of Properties";
inline constexpr const char* kPropertyKeyPrefix = "Property";
// The key of the name at 1-based `position`: Property1, Property2, ...
inline std::string PropertyKey(unsigned position) {
  return kPropertyKeyPrefix + std::to_string(position);
}

inline constexpr const char* kFlashSection = "Flash";
inline constexpr const char* kCalcRoutineKey = "CalcRoutine";
inline constexpr const char* kObjectDisplayNameKey = "ObjectDisplayName";

inline constexpr const char* kBlockBeginLine = "[Begin BKP File]";
inline constexpr const char* kBlockEndLine = "[End BKP File]";

// Reads cannot tell a stored value equal to this text from an absent one.
inline constexpr const char* kAbsentSentinel = "Invalid";

}  // namespace velkfile::tool::layout

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_LAYOUT_H_
