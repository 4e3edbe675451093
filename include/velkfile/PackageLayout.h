#ifndef VELKFILE_PACKAGELAYOUT_H_
#define VELKFILE_PACKAGELAYOUT_H_

// Every section, key and marker of the package file, in one place, for the
// library and for tools that read package files line by line.
//
//   [Property Package Details]
//   Object Type=<signed decimal>
//   Property Package Name=<text>
//   Property Package Description=<text>
//   [Properties]
//   Number of Properties=<unsigned decimal>
//   Property1=<name of the first property>   ... PropertyN
//   [<property name>]                        one per bound property
//   CalcRoutine=<routine>
//   ObjectDisplayName=<display name>
//   [Flash]
//   CalcRoutine=<routine>
//   ObjectDisplayName=<display name>
//   [Begin BKP File]                         the embedded backup block,
//   <raw line>                               always at the end of the file
//   [End BKP File]

#include "velkfile/cxx_standard.h"

namespace velkfile::layout {

inline constexpr const char* kDetailsSection = "Property Package Details";
inline constexpr const char* kObjectTypeKey = "Object Type";
inline constexpr const char* kPackageNameKey = "Property Package Name";
inline constexpr const char* kPackageDescriptionKey = "Property Package Description";

inline constexpr const char* kPropertiesSection = "Properties";
inline constexpr const char* kPropertyCountKey = "Number of Properties";
// Property names are stored under this prefix followed by their 1-based
// position in "%u" form: Property1, Property2, ...
inline constexpr const char* kPropertyKeyPrefix = "Property";

inline constexpr const char* kFlashSection = "Flash";
inline constexpr const char* kCalcRoutineKey = "CalcRoutine";
inline constexpr const char* kObjectDisplayNameKey = "ObjectDisplayName";

// The words of the backup block's marker lines; each marker line is "[",
// the words and "]".
inline constexpr const char* kBlockBeginWords = "Begin BKP File";
inline constexpr const char* kBlockEndWords = "End BKP File";

// Every profile read passes this default; a stored value equal to it
// (case-sensitively) cannot be told from an absent one.
inline constexpr const char* kAbsentSentinel = "Invalid";

}  // namespace velkfile::layout

#endif  // VELKFILE_PACKAGELAYOUT_H_
