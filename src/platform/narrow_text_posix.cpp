/*
 * Converts between UTF-8 and UTF-16 one code point at a time, appending to the caller's string.
 * Towards UTF-16, a strict decoder moves the position past each sequence, and the first malformed
 * one stops the conversion. The way back joins surrogate pairs and cannot fail.
 */
#include <cstdint>

#include "platform/narrow_text.h"
#include "platform/utf_sequences.h"

namespace velkfile::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The code point of the sequence at `at`, or nothing when it is malformed:
// a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate or a value past U+10FFFF.
bool DecodeOne(std::string_view text, std::size_t& at, char32_t& point) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  // The least value that needs this length: C0 80 decodes to 0, below 0x80, and so is refused as
  // overlong.
  char32_t smallest = 0;
  if (lead < 0x80) {
    point = lead;
    ++at;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    smallest = 0x80;
    point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    smallest = 0x800;
    point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    smallest = 0x10000;
    point = lead & 0x07;
  } else {
    return false;
  }
  // Callers pass `at` below the text's size, so the subtraction cannot wrap.
  if (text.size() - at < length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(next)) return false;
    point = (point << 6) | (next & 0x3F);
  }
  if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
  at += length;
  return true;
}

}  // namespace

bool NarrowToUtf16(std::string_view narrow, std::u16string& wide) {
  for (std::size_t at = 0; at < narrow.size();) {
    char32_t point = 0;
    if (!DecodeOne(narrow, at, point)) return false;
    if (point < 0x10000) {
      wide += static_cast<char16_t>(point);
    } else {
      point -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200,
      // give DE00.
      wide += static_cast<char16_t>(0xD800 + (point >> 10));
      wide += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    }
  }
  return true;
}

void Utf16ToNarrow(std::u16string_view wide, std::string& narrow) {
  for (std::size_t at = 0; at < wide.size(); ++at) {
    const char16_t unit = wide[at];
    if (IsHighSurrogate(unit) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1])) {
      // Steps onto the low half, so that the loop's own increment passes the whole pair.
      const char32_t low = wide[++at];
      AppendUtf8Sequence(CombineSurrogates(unit, low), narrow);
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8Sequence(kReplacement, narrow);
    } else {
      AppendUtf8Sequence(unit, narrow);
    }
  }
}

}  // namespace velkfile::platform
