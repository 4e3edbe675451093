#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_LAYOUT_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_LAYOUT_H_

// The library's names of sections, keys and markers, plus the whole lines and
// keys that the tool's own line scan compares with.

#include <velkfile/PackageLayout.h>

#include <string>

namespace velkfile::tool::layout {

using namespace velkfile::layout;  // NOLINT(google-build-using-namespace)

inline const std::string kBlockBeginLine = std::string("[") + kBlockBeginWords + "]";
inline const std::string kBlockEndLine = std::string("[") + kBlockEndWords + "]";

// The key of the name at 1-based `position`: Property1, Property2, ...
inline std::string PropertyKey(unsigned position) {
  return kPropertyKeyPrefix + std::to_string(position);
}

}  // namespace velkfile::tool::layout

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_LAYOUT_H_
