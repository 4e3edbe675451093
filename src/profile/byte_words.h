#ifndef VELKFILE_PROFILE_BYTE_WORDS_H_
#define VELKFILE_PROFILE_BYTE_WORDS_H_

// Text looked at eight bytes at a time: names are compared and hashed,
// names and values checked, and line ends found a word at a time, since
// lists run to many thousands of keys and a byte at a time was a large
// share of their cost.

#include <cstdint>
#include <cstring>

namespace velkfile::profile::words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;

inline std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Nonzero exactly when some byte of `word` is below `limit`, at most 0x80:
// the top bit of each such byte, maybe with that of a byte above it. A byte
// keeps its top bit through (byte - limit) & ~byte only when it is below
// the limit, and a borrow into the next byte comes only out of such a byte,
// which has already made the answer yes; so the lowest bit set is always
// that of a byte below the limit.
inline std::uint64_t BytesBelow(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & (kOnes * 0x80);
}

// Nonzero exactly when some byte of `word` is zero, as BytesBelow tells.
inline std::uint64_t ZeroBytes(std::uint64_t word) {
  return BytesBelow(word, 1);
}

}  // namespace velkfile::profile::words

#endif  // VELKFILE_PROFILE_BYTE_WORDS_H_
