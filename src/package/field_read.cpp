#include "package/field_read.h"

#include <climits>
#include <string>

#include "package/layout.h"
#include "platform/profile_store.h"

namespace velkfile {

bool FieldRead::HasValue() const {
  return count != 0 && text != layout::kAbsentSentinel;
}

namespace {

template <typename Read>
FieldRead CaptureRead(const Read& read) {
  char buffer[platform::kProfileBufferChars + 1];
  FieldRead result;
  result.count = read(buffer);
  result.text = CStringA(buffer);
  return result;
}

}  // namespace

FieldRead ReadField(const CStringA& path, const char* section, const char* key) {
  return CaptureRead([&](char* buffer) {
    return platform::GetPrivateProfileStringA(section, key, layout::kAbsentSentinel, buffer,
                                              platform::kProfileBufferChars, path);
  });
}

FieldRead ReadField(const platform::CProfileSnapshot& snapshot, const char* section,
                    const char* key) {
  return CaptureRead([&](char* buffer) {
    return snapshot.GetPrivateProfileStringA(section, key, layout::kAbsentSentinel, buffer,
                                             platform::kProfileBufferChars);
  });
}

FieldRead AbsentRead() {
  return {static_cast<unsigned>(std::char_traits<char>::length(layout::kAbsentSentinel)),
          layout::kAbsentSentinel};
}

int LeadingInteger(const char* text) {
  const auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (isBlank(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace velkfile
