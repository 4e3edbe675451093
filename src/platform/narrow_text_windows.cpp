#include <windows.h>

#include <limits>

#include "platform/narrow_text.h"

namespace velkfile::platform {
namespace {

// The system's conversions take int lengths. Wide text longer than that is
// converted in slices that never split a surrogate pair; narrow text that
// long is no name or value anyone can store, and is refused.
constexpr std::size_t kMaxLength = std::numeric_limits<int>::max();

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

bool NarrowToUtf16(std::string_view narrow, std::u16string& wide) {
  if (narrow.empty()) return true;
  if (narrow.size() > kMaxLength) return false;
  const int length = static_cast<int>(narrow.size());
  const int units =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), length, nullptr, 0);
  if (units <= 0) return false;
  const std::size_t at = wide.size();
  wide.resize(at + static_cast<std::size_t>(units));
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), length,
                             reinterpret_cast<wchar_t*>(wide.data() + at), units) == units;
}

void Utf16ToNarrow(std::u16string_view wide, std::string& narrow) {
  while (!wide.empty()) {
    std::size_t take = wide.size();
    if (take > kMaxLength) {
      take = kMaxLength;
      if (IsHighSurrogate(wide[take - 1])) --take;
    }
    const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
    const int length = static_cast<int>(take);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, units, length, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      const std::size_t at = narrow.size();
      narrow.resize(at + static_cast<std::size_t>(bytes));
      const int written =
          WideCharToMultiByte(CP_ACP, 0, units, length, narrow.data() + at, bytes, nullptr, nullptr);
      narrow.resize(at + static_cast<std::size_t>(written > 0 ? written : 0));
    }
    wide.remove_prefix(take);
  }
}

// A trail byte of a double-byte character can look like a lead byte, so the
// characters are walked from the start.
std::size_t FitNarrow(std::string_view narrow, std::size_t limit) {
  if (narrow.size() <= limit) return narrow.size();
  std::size_t length = 0;
  while (length < limit) {
    const std::size_t next = length + (IsDBCSLeadByte(static_cast<BYTE>(narrow[length])) ? 2 : 1);
    if (next > limit) break;
    length = next;
  }
  return length;
}

}  // namespace velkfile::platform
