#ifndef VELKFILE_PLATFORM_UTF_SEQUENCES_H_
#define VELKFILE_PLATFORM_UTF_SEQUENCES_H_

// UTF-16 surrogates and the byte sequences that encode a code point in the
// UTF-8 form. The narrow-text conversions (which must not split a surrogate
// pair) and the engine's working copy of UTF-16 files both need them; the
// engine may depend on the platform layer, so the one copy lives here.

#include <string>

namespace velkfile::platform {

inline bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

inline bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

inline char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends the one to four bytes of `point`. A lone surrogate is encoded as
// any other value below U+10000; callers that need valid UTF-8 replace it
// first.
inline void AppendUtf8Sequence(char32_t point, std::string& out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace velkfile::platform

#endif  // VELKFILE_PLATFORM_UTF_SEQUENCES_H_
