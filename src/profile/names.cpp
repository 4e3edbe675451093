#include "profile/names.h"

#include <algorithm>
#include <cstring>

#include "profile/byte_words.h"
#include "velkfile/PackageLayout.h"

namespace velkfile::profile {
namespace {

// Measured once rather than on every check of a section name.
constexpr std::string_view kBlockBeginWords = layout::kBlockBeginWords;
constexpr std::string_view kBlockEndWords = layout::kBlockEndWords;

using words::BytesBelow;
using words::kOnes;
using words::LoadWord;
using words::ZeroBytes;

// A text shorter than a word, padded with zeros.
std::uint64_t LoadShortText(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

// Whether `check` holds at every place of an eight-byte word that covers a
// text of `size` bytes, eight or more: whole words from the start, then the
// last eight bytes, which may overlap the word before. Texts of one length
// are covered alike, so their words can be compared and hashed place by
// place, and bytes looked at twice change no answer.
template <typename Check>
bool EveryWordPlace(std::size_t size, const Check& check) {
  for (std::size_t at = 0; at + 8 < size; at += 8) {
    if (!check(at)) return false;
  }
  return check(size - 8);
}

// Adds 0x20 to every byte of `word` that is an ASCII capital: its low seven
// bits lie in 'A'..'Z' and its top bit is clear. No byte's sum carries into
// the next one. This is layout::detail::LowerAscii eight bytes at a time, the
// fold of every name comparison; a test holds the two equal on every byte.
std::uint64_t FoldWord(std::uint64_t word) {
  const std::uint64_t low = word & (kOnes * 0x7F);
  const std::uint64_t fromA = low + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
  const std::uint64_t capital = (fromA ^ pastZ) & ~word & (kOnes * 0x80);
  return word | (capital >> 2);
}

bool IsLineBreakOrZero(char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

// Whether `text` holds a CR, LF or zero byte, or any of `kAlso`; every name
// and value of a list is checked here. Control bytes up to CR and the bytes
// of `kAlso` are looked for in every word at once, the findings gathered
// without a branch per word; only a text where one turned up, which is
// rare, is looked at byte by byte. The words are the ones EveryWordPlace
// takes, in a loop of their own: through EveryWordPlace the check cost
// eight instructions more a name. A text shorter than a word is looked at
// byte by byte, since padding it would add zero bytes.
template <char... kAlso>
bool ContainsLineBreakOrZeroOr(std::string_view text) {
  const auto isSuspect = [](char c) { return IsLineBreakOrZero(c) || ((c == kAlso) || ...); };
  const auto bytesOnly = [&] { return std::any_of(text.begin(), text.end(), isSuspect); };
  if (text.size() < 8) return bytesOnly();
  const auto maybeSuspect = [](std::uint64_t word) {
    return BytesBelow(word, '\r' + 1) |
           (ZeroBytes(word ^ (kOnes * static_cast<unsigned char>(kAlso))) | ... | 0);
  };
  std::uint64_t found = 0;
  const char* const last = text.data() + text.size() - 8;
  for (const char* at = text.data(); at < last; at += 8) found |= maybeSuspect(LoadWord(at));
  found |= maybeSuspect(LoadWord(last));
  return found != 0 && bytesOnly();
}

// A line break or zero byte would end the entry's line early; '=' would end
// a key early and ']' a section name.
bool IsStorableKey(std::string_view key) {
  if (ContainsLineBreakOrZeroOr<'='>(key)) return false;
  const std::string_view name = Trim(key);
  return !name.empty() && name.front() != ';' && name.front() != '[';
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() < 8) return FoldWord(LoadShortText(a)) == FoldWord(LoadShortText(b));
  return EveryWordPlace(a.size(), [&](std::size_t at) {
    return FoldWord(LoadWord(a.data() + at)) == FoldWord(LoadWord(b.data() + at));
  });
}

std::uint64_t Mix(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

// Equal for names that SameName calls equal.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = name.size();
  const auto add = [&hash](std::uint64_t word) {
    hash = (hash ^ FoldWord(word)) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 31;
    return true;
  };
  if (name.size() < 8) {
    add(LoadShortText(name));
  } else {
    EveryWordPlace(name.size(), [&](std::size_t at) { return add(LoadWord(name.data() + at)); });
  }
  return Mix(hash);
}

bool IsStorableSection(std::string_view section) {
  if (ContainsLineBreakOrZeroOr<']'>(section)) return false;
  const std::string_view name = Trim(section);
  return !name.empty() && !SameName(name, kBlockBeginWords) && !SameName(name, kBlockEndWords);
}

bool IsStorableKeyAndValue(std::string_view key, std::string_view value) {
  return IsStorableKey(key) && !ContainsLineBreakOrZeroOr<>(value);
}

bool IsStorableEntry(std::string_view section, std::string_view key, std::string_view value) {
  return IsStorableSection(section) && IsStorableKeyAndValue(key, value);
}

}  // namespace velkfile::profile
