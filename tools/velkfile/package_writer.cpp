/*
 * Stores values through the library and turns its zero results into a CToolFailure that says what
 * was refused. StorePropertyList saves the count, then the names, and on failure looks for the
 * name to blame. CheckPropertyNames refuses unusable names with a command-line error, while
 * WarnUnlistedBinding just prints.
 */
#include "package_writer.h"

#include <velkfile/PackageLayout.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <iostream>

#include "command.h"
#include "library_text.h"

namespace velkfile::tool {

void RequireStored(int result, const std::string& file, const std::string& what,
                   std::string_view value) {
  if (result != 0) return;
  const std::string reason =
      HoldsLineBreakOrZero(value) ? " (a value cannot hold a line break or a zero byte)" : "";
  throw CToolFailure(file, "cannot store " + what + reason);
}

void StorePropertyList(CVELKFile& package, const std::string& file,
                       const std::vector<std::string>& names) {
  // The count goes first so that a list new to the file stands below it,
  // as hosts lay it out; the caller makes the two saves one.
  RequireStored(package.WriteNoOfProperties(static_cast<unsigned>(names.size())), file,
                "the number of properties", "");
  CStringArray array = ToLibrary(names);
  if (package.WritePropNames(array) != 0) return;
  // The result 0 does not say which name was refused, so the first one that holds a line break or
  // a zero byte is taken as the cause; when none does, the error stays general.
  const auto refused = std::find_if(names.begin(), names.end(), [](const std::string& name) {
    return HoldsLineBreakOrZero(name);
  });
  if (refused == names.end()) throw CToolFailure(file, "cannot store the property names");
  const auto position = static_cast<std::uint32_t>(refused - names.begin() + 1);
  // The 0 makes RequireStored throw, with the reason added because the name holds such a byte. A
  // refused second name is reported as Property2.
  RequireStored(0, file, layout::PropertyKey(position), *refused);
}

void WarnUnlistedBinding(const std::string& file, const std::string& property) {
  std::cerr << "velkfile: " << file << ": warning: property \"" << property
            << "\" is not in the property list, so hosts that read the list do not reach its "
               "binding\n";
}

void CheckPropertyNames(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty()) throw CLI::ValidationError("NAME", "a property name cannot be empty");
    if (name == layout::kAbsentSentinel) {
      throw CLI::ValidationError("NAME", "a property named Invalid cannot be read back");
    }
  }
}

}  // namespace velkfile::tool
