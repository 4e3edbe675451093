#include "person_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace velkfile::tool {
namespace {

bool IsControl(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte < 0x20 || byte == 0x7F;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// Whether some byte of `word` is a control byte: below 0x20 (a byte keeps
// its top bit through (byte - 0x20) & ~byte only then, and borrows come only
// out of such bytes), or DEL, which is zero once 0x7F is taken from every
// byte by exclusive or.
bool HasControlByte(std::uint64_t word) {
  const std::uint64_t top = kOnes * 0x80;
  const std::uint64_t del = word ^ (kOnes * 0x7F);
  return (((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & top;
}

// Values are looked at eight bytes at a time, the last word overlapping the
// one before it: a listing asks this of every value it shows.
bool ContainsControl(std::string_view text) {
  if (text.size() < 8) return std::any_of(text.begin(), text.end(), IsControl);
  const auto wordAt = [&text](std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  };
  for (std::size_t at = 0; at + 8 < text.size(); at += 8) {
    if (HasControlByte(wordAt(at))) return true;
  }
  return HasControlByte(wordAt(text.size() - 8));
}

}  // namespace

std::string ForPerson(std::string_view text) {
  std::string shown;
  AppendForPerson(shown, text);
  return shown;
}

void AppendNumber(std::string& shown, long long value) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(std::begin(digits), std::end(digits), value);
  shown.append(digits, written.ptr);
}

void AppendForPerson(std::string& shown, std::string_view text) {
  if (!ContainsControl(text)) {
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
