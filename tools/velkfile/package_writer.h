#ifndef VELKFILE_TOOLS_VELKFILE_PACKAGE_WRITER_H_
#define VELKFILE_TOOLS_VELKFILE_PACKAGE_WRITER_H_

// The library's writes, each turned into a CToolFailure that names what could
// not be stored, so that every command reports a refused write alike.

#include <velkfile/VELKFile.h>

#include <string>
#include <string_view>
#include <vector>

namespace velkfile::tool {

// Raises CToolFailure for `file` unless `result` is nonzero. `what` names the
// field; `value` is what was to be stored, to explain a refusal.
void RequireStored(int result, const std::string& file, const std::string& what,
                   std::string_view value);

// Stores the number of `names` as the count and the names as Property1,
// Property2, ...: two saves, which callers make one with a scratch copy.
void StorePropertyList(CVELKFile& package, const std::string& file,
                       const std::vector<std::string>& names);

// Says on standard error that the binding stored for `property` is not
// reached by hosts that read the list, since the property is not in it.
void WarnUnlistedBinding(const std::string& file, const std::string& property);

// Raises CLI::ValidationError for a name that cannot come back from a read of
// the list: an empty one ends the list, and "Invalid" reads as absent.
void CheckPropertyNames(const std::vector<std::string>& names);

}  // namespace velkfile::tool

#endif  // VELKFILE_TOOLS_VELKFILE_PACKAGE_WRITER_H_
