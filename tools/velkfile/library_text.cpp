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

bool HoldsLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace velkfile::tool
