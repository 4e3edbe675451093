// UTF-16 files as the engine works on them: every run of code units, lone
// surrogates and an odd last byte included, comes back byte for byte, however
// the working text is cut into pieces on its way out.

#include "profile/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using velkfile::profile::CWideWriter;
using velkfile::profile::FileEncoding;
using velkfile::profile::NarrowToWorking;
using velkfile::profile::ToWorkingText;
using velkfile::profile::WorkingToNarrow;
using namespace std::string_literals;

// Random code units, weighted towards the ones that are encoded apart: ASCII
// line syntax, two- and three-byte characters, and surrogates, paired or not.
std::string RandomUtf16File(std::mt19937& random, bool bigEndian, std::size_t units) {
  static const char16_t kSamples[] = {u'a',   u'=',   u'\r',  u'\n',  0x0000,
                                      0x00E9, 0x07FF, 0x0800, 0x4E2D, 0xFFFD,
                                      0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF};
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = kSamples[random() % std::size(kSamples)];
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

std::string WriteBack(const velkfile::profile::CWorkingText& working, std::size_t pieceSize) {
  std::string out;
  const CWideWriter::Writer collect = [&out](std::string_view piece) {
    out += piece;
    return true;
  };
  CWideWriter writer(working.encoding, collect);
  std::string_view rest = working.text;
  while (!rest.empty()) {
    EXPECT_TRUE(writer.Write(rest.substr(0, pieceSize)));
    rest.remove_prefix(std::min(pieceSize, rest.size()));
  }
  EXPECT_TRUE(writer.Finish(working.oddByte));
  return out;
}

TEST(WideTextTest, EveryRunOfCodeUnitsComesBackUnchanged) {
  std::mt19937 random(12);
  for (int round = 0; round < 200; ++round) {
    const bool bigEndian = round % 2 == 1;
    std::string bytes = RandomUtf16File(random, bigEndian, random() % 40);
    if (round % 3 == 0) bytes += 'x';
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const auto working = ToWorkingText(bytes);
    EXPECT_EQ(working.encoding,
              bigEndian ? FileEncoding::kUtf16BigEndian : FileEncoding::kUtf16LittleEndian);
    for (const std::size_t pieceSize : {1u, 2u, 3u, 5u, 64u}) {
      EXPECT_EQ(WriteBack(working, pieceSize), bytes) << "pieces of " << pieceSize;
    }
  }
}

TEST(WideTextTest, OtherFilesAreTakenAsTheyAre) {
  for (const std::string bytes :
       {"", "\xEF\xBB\xBF[S]\r\n", "\xFF", "\xFE[S]", "[S]\r\nk=\xFF\xFE"}) {
    SCOPED_TRACE(bytes);
    const auto working = ToWorkingText(bytes);
    EXPECT_EQ(working.encoding, FileEncoding::kBytes);
    EXPECT_EQ(working.text, bytes);
  }
}

TEST(WideTextTest, AFailedWriteHandsOnNothingMore) {
  const auto working = ToWorkingText("\xFF\xFEk\0=\0v\0"s);
  int calls = 0;
  const CWideWriter::Writer failing = [&calls](std::string_view) {
    ++calls;
    return false;
  };
  CWideWriter writer(working.encoding, failing);
  EXPECT_FALSE(writer.Write(working.text));
  EXPECT_FALSE(writer.Write(working.text));
  EXPECT_FALSE(writer.Finish(""));
  EXPECT_EQ(calls, 1);
}

#if !defined(_WIN32)
// On POSIX systems the narrow encoding is UTF-8: text passes unchanged but
// for lone surrogates, which become U+FFFD, and malformed input is refused.
TEST(WideTextTest, NarrowTextIsUtf8) {
  std::string working;
  ASSERT_TRUE(NarrowToWorking("caf\xC3\xA9 \xF0\x9F\x98\x80", working));
  EXPECT_EQ(working, "caf\xC3\xA9 \xF0\x9F\x98\x80");
  for (const char* malformed : {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    SCOPED_TRACE(malformed);
    std::string ignored;
    EXPECT_FALSE(NarrowToWorking(malformed, ignored));
  }
  const auto file = ToWorkingText("\xFF\xFE\x00\xD8\x41\x00"s);
  std::string narrow;
  WorkingToNarrow(file.text, narrow);
  EXPECT_EQ(narrow,
            "\xEF\xBF\xBD"
            "A");
}
#endif

}  // namespace
