#include "person_text.h"

#include <algorithm>
#include <cstdio>

namespace velkfile::tool {
namespace {

bool IsControl(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string ForPerson(std::string_view text) {
  std::string shown;
  AppendForPerson(shown, text);
  return shown;
}

void AppendForPerson(std::string& shown, std::string_view text) {
  if (std::find_if(text.begin(), text.end(), IsControl) == text.end()) {
    shown.append(text);
    return;
  }
  for (const char ch : text) {
    if (IsControl(ch)) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(ch)));
      shown += escaped;
    } else {
      shown += ch;
    }
  }
}

}  // namespace velkfile::tool
