#ifndef VELKFILE_TOOLS_VELKFILE_LIBRARY_TEXT_H_
#define VELKFILE_TOOLS_VELKFILE_LIBRARY_TEXT_H_

// The tool's strings at the library's boundary, byte for byte.

#include <velkfile/Types.h>

#include <string>
#include <string_view>
#include <vector>

namespace velkfile::tool {

CStringA ToLibrary(std::string_view text);
CStringArray ToLibrary(const std::vector<std::string>& texts);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_LIBRARY_TEXT_H_
