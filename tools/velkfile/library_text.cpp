/*
 * Converts the tool's strings and string lists to the library's types, keeping a list's order and
 * duplicates.
 */
#include "library_text.h"

namespace velkfile::tool {

CStringA ToLibrary(std::string_view text) {
  return CStringA(text);
}

CStringArray ToLibrary(const std::vector<std::string>& texts) {
  CStringArray array;
  for (const std::string& text : texts) array.Add(ToLibrary(text));
  return array;
}

}  // namespace velkfile::tool
