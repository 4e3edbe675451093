#include <windows.h>

#include <limits>

#include "platform/file_system.h"
#include "platform/narrow_text.h"
#include "platform/utf_sequences.h"

namespace velkfile::platform {
namespace {

// The system's conversions take int lengths. Wide text longer than that is
// converted in slices that never split a surrogate pair; narrow text that
// long is no name or value anyone can store, and is refused.
constexpr std::size_t kMaxLength = std::numeric_limits<int>::max();

bool ConversionFails() {
  return faults::Check(faults::Op::kTextConversion) != 0;
}

// A run of units without ASCII in it, converted with the system's best fit.
// A run the system cannot convert comes out as one '?' for each unit, as
// characters it cannot hold do: the text keeps its lines and its length.
void AppendConverted(std::u16string_view run, std::string& narrow) {
  const auto* units = reinterpret_cast<const wchar_t*>(run.data());
  const int length = static_cast<int>(run.size());
  const int bytes = ConversionFails() ? 0
                                      : WideCharToMultiByte(CP_ACP, 0, units, length, nullptr, 0,
                                                            nullptr, nullptr);
  if (bytes <= 0) {
    narrow.append(run.size(), '?');
    return;
  }
  const std::size_t at = narrow.size();
  narrow.resize(at + static_cast<std::size_t>(bytes));
  const int written =
      WideCharToMultiByte(CP_ACP, 0, units, length, narrow.data() + at, bytes, nullptr, nullptr);
  narrow.resize(at + static_cast<std::size_t>(written > 0 ? written : 0));
  // The best fit shows some characters as ASCII punctuation or blanks (a
  // full-width '=' as '='), which would split the line they stand in
  // differently from the file's own text.
  for (std::size_t i = at; i < narrow.size(); ++i) {
    const auto byte = static_cast<unsigned char>(narrow[i]);
    if (IsDBCSLeadByte(byte)) {
      ++i;
    } else if (byte < 0x80 && !IsCharAlphaNumericA(static_cast<CHAR>(byte))) {
      narrow[i] = '?';
    }
  }
}

}  // namespace

bool NarrowToUtf16(std::string_view narrow, std::u16string& wide) {
  if (narrow.empty()) return true;
  if (narrow.size() > kMaxLength) return false;
  const int length = static_cast<int>(narrow.size());
  // Text the system cannot convert is refused as text it cannot read.
  if (ConversionFails()) return false;
  const int units =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), length, nullptr, 0);
  if (units <= 0) return false;
  const std::size_t at = wide.size();
  wide.resize(at + static_cast<std::size_t>(units));
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), length,
                             reinterpret_cast<wchar_t*>(wide.data() + at), units) == units;
}

void Utf16ToNarrow(std::u16string_view wide, std::string& narrow) {
  narrow.reserve(narrow.size() + wide.size());
  while (!wide.empty()) {
    std::size_t run = 0;
    if (wide[0] < 0x80) {
      while (run < wide.size() && wide[run] < 0x80) narrow += static_cast<char>(wide[run++]);
    } else {
      while (run < wide.size() && wide[run] >= 0x80 && run < kMaxLength) ++run;
      if (run < wide.size() && IsHighSurrogate(wide[run - 1])) --run;
      if (run == 0) run = 1;
      AppendConverted(wide.substr(0, run), narrow);
    }
    wide.remove_prefix(run);
  }
}

}  // namespace velkfile::platform
