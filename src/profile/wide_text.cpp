/*
 * Converts UTF-16 file bytes to working text and back, and working text to and from the narrow
 * encoding. On the way in, the mark gives the byte order, the bytes become code units, and the
 * units become UTF-8 style sequences. On the way out, CWideWriter reverses this piece by piece:
 * Write is called for the pieces in order, then Finish once, with a character split between pieces
 * carried over in the writer. Bytes without a UTF-16 mark pass through the reading functions
 * unchanged.
 */
#include "profile/wide_text.h"

#include "platform/narrow_text.h"
#include "platform/utf_sequences.h"

namespace velkfile::profile {
namespace {

using platform::AppendUtf8Sequence;
using platform::CombineSurrogates;
using platform::IsHighSurrogate;
using platform::IsLowSurrogate;

constexpr std::string_view kLittleEndianMark = "\xFF\xFE";
constexpr std::string_view kBigEndianMark = "\xFE\xFF";

bool IsBigEndian(FileEncoding encoding) {
  return encoding == FileEncoding::kUtf16BigEndian;
}

// Needs at + 1 to be inside `bytes`. The casts to unsigned char keep a byte of 0x80 or more from
// being sign-extended and spoiling the other half. Little-endian 3D D8 gives 0xD83D.
char16_t UnitAt(std::string_view bytes, std::size_t at, bool bigEndian) {
  const auto first = static_cast<unsigned char>(bytes[at]);
  const auto second = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
}

void AppendUnit(char16_t unit, bool bigEndian, std::string& out) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

// Code units to working text. A surrogate pair is one character of four
// bytes; a surrogate without its partner keeps its own value.
void AppendUnitsAsWorking(std::u16string_view units, std::string& working) {
  for (std::size_t at = 0; at < units.size(); ++at) {
    const char32_t unit = units[at];
    // The units D83D DE00 become U+1F600, four bytes; the increment below consumes the low half. A
    // high surrogate at the very end fails the bounds test and is stored alone.
    if (IsHighSurrogate(unit) && at + 1 < units.size() && IsLowSurrogate(units[at + 1])) {
      const char32_t low = units[++at];
      AppendUtf8Sequence(CombineSurrogates(unit, low), working);
    } else {
      AppendUtf8Sequence(unit, working);
    }
  }
}

// The length of the sequence that `lead` starts. Working text is only ever
// made by AppendUtf8Sequence, so every lead byte is a valid one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Working text to code units; `working` holds whole characters only.
template <typename Append>
void ForEachUnit(std::string_view working, const Append& append) {
  for (std::size_t at = 0; at < working.size();) {
    const auto lead = static_cast<unsigned char>(working[at]);
    const std::size_t length = SequenceLength(lead);
    // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // E2 82 AC starts as 0x2, then becomes 0x82 and 0x20AC.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    // The second bound stops at the end of a cut-off sequence, which CWideWriter::Finish can pass
    // in.
    for (std::size_t i = 1; i < length && at + i < working.size(); ++i) {
      point = (point << 6) | (static_cast<unsigned char>(working[at + i]) & 0x3F);
    }
    at += length;
    if (point < 0x10000) {
      append(static_cast<char16_t>(point));
    } else {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose low ten bits 0x200 give
      // DE00.
      point -= 0x10000;
      append(static_cast<char16_t>(0xD800 + (point >> 10)));
      append(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    }
  }
}

// Where the last whole character of `working` ends.
std::size_t WholeCharactersEnd(std::string_view working) {
  // Steps back over continuation bytes to the last lead byte, then checks that its sequence fits.
  // For 'a' E2 82 the lead is at 1 and needs 3 bytes, but only 2 are there, so the result is 1.
  std::size_t start = working.size();
  while (start > 0 && (static_cast<unsigned char>(working[start - 1]) & 0xC0) == 0x80) --start;
  // Empty text, or continuation bytes alone: there is no lead byte to hold back.
  if (start == 0) return working.size();
  const std::size_t lead = start - 1;
  const auto leadByte = static_cast<unsigned char>(working[lead]);
  if (leadByte < 0x80) return working.size();
  return lead + SequenceLength(leadByte) <= working.size() ? working.size() : lead;
}

// The end of the last whole code unit.
std::size_t UnitsEnd(std::string_view bytes) {
  return bytes.size() - (bytes.size() % 2);
}

std::u16string UnitsOf(std::string_view bytes, FileEncoding encoding) {
  const bool bigEndian = IsBigEndian(encoding);
  const std::size_t end = UnitsEnd(bytes);
  std::u16string units;
  units.reserve(end / 2);
  // Starts past the mark; both marks are two bytes long, so one size serves either byte order.
  for (std::size_t at = kLittleEndianMark.size(); at < end; at += 2) {
    units += UnitAt(bytes, at, bigEndian);
  }
  return units;
}

}  // namespace

FileEncoding EncodingOf(std::string_view bytes) {
  if (bytes.starts_with(kLittleEndianMark)) return FileEncoding::kUtf16LittleEndian;
  if (bytes.starts_with(kBigEndianMark)) return FileEncoding::kUtf16BigEndian;
  return FileEncoding::kBytes;
}

CWorkingText ToWorkingText(std::string bytes) {
  CWorkingText working;
  working.encoding = EncodingOf(bytes);
  if (!IsWide(working.encoding)) {
    working.text = std::move(bytes);
    return working;
  }
  const std::u16string units = UnitsOf(bytes, working.encoding);
  working.text.reserve(units.size());
  AppendUnitsAsWorking(units, working.text);
  // Empty for an even size; for 5 bytes it is the byte at index 4.
  working.oddByte = bytes.substr(UnitsEnd(bytes));
  return working;
}

// Goes from code units straight to the narrow encoding without working text, so the result is for
// reading and cannot be turned back into the file.
std::string ToReadableText(std::string bytes) {
  const FileEncoding encoding = EncodingOf(bytes);
  if (!IsWide(encoding)) return bytes;
  std::string narrow;
  platform::Utf16ToNarrow(UnitsOf(bytes, encoding), narrow);
  return narrow;
}

// The writer is kept by reference, so the std::function passed in must outlive this object; a
// lambda converted in the call would be gone too soon.
CWideWriter::CWideWriter(FileEncoding encoding, const Writer& write)
    : m_encoding(encoding), m_write(write) {}

bool CWideWriter::Hand(std::string_view bytes) {
  if (m_ok && !bytes.empty()) m_ok = m_write(bytes);
  return m_ok;
}

// Appends to m_out without clearing it, so that the mark, a completed carry and the piece go out
// in one call.
void CWideWriter::Encode(std::string_view complete) {
  const bool bigEndian = IsBigEndian(m_encoding);
  ForEachUnit(complete, [&](char16_t unit) { AppendUnit(unit, bigEndian, m_out); });
}

bool CWideWriter::Write(std::string_view working) {
  if (!m_ok) return false;
  m_out.clear();
  if (!m_started) {
    m_out = IsBigEndian(m_encoding) ? kBigEndianMark : kLittleEndianMark;
    m_started = true;
  }
  if (!m_carry.empty()) {
    // Completes the character that the last piece began.
    const std::size_t length = SequenceLength(static_cast<unsigned char>(m_carry[0]));
    while (!working.empty() && m_carry.size() < length) {
      m_carry += working.front();
      working.remove_prefix(1);
    }
    // The piece ended before the character did. The bytes stay in the carry, and at most the mark
    // is handed on.
    if (m_carry.size() < length) return Hand(m_out);
    Encode(m_carry);
    m_carry.clear();
  }
  const std::size_t whole = WholeCharactersEnd(working);
  Encode(working.substr(0, whole));
  // Holds at most three bytes, the start of one unfinished character, or nothing.
  m_carry = working.substr(whole);
  return Hand(m_out);
}

bool CWideWriter::Finish(std::string_view oddByte) {
  // Text that came without any piece still gets its mark.
  if (!m_started) Write({});
  m_out.clear();
  // Only a broken piece leaves a carry here; its bytes are not lost.
  Encode(m_carry);
  m_carry.clear();
  m_out += oddByte;
  return Hand(m_out) && m_ok;
}

// `working` is left as it was when the conversion fails, since appending starts only after all of
// `narrow` has been converted.
bool NarrowToWorking(std::string_view narrow, std::string& working) {
  std::u16string units;
  if (!platform::NarrowToUtf16(narrow, units)) return false;
  AppendUnitsAsWorking(units, working);
  return true;
}

void WorkingToNarrow(std::string_view working, std::string& narrow) {
  std::u16string units;
  // Enough for any text, since a sequence never gives more units than it has bytes.
  units.reserve(working.size());
  ForEachUnit(working, [&units](char16_t unit) { units += unit; });
  platform::Utf16ToNarrow(units, narrow);
}

}  // namespace velkfile::profile
