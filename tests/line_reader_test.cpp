// The line reader: every line's kind, number, name and stored value, the
// ones every read and edit of the library build on.

#include "profile/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velkfile::profile::CLine;
using velkfile::profile::CLineReader;
using velkfile::profile::LineKind;
using namespace std::string_literals;

// A line as the reader tells it, in a form the cases can spell out.
struct Told {
  LineKind kind;
  std::string text;
  std::string name;
  std::string stored;  // an entry's stored value

  // Compares all four fields, so that a whole vector of lines can be checked in one expectation.
  bool operator==(const Told&) const = default;
};

// Copies each line out of the reader and checks two rules on the way: numbers count up from 1, and
// a line's text is exactly the bytes that start at its begin offset.
std::vector<Told> ReadAll(const std::string& bytes) {
  std::vector<Told> told;
  CLineReader reader(bytes);
  CLine line;
  while (reader.Next(line)) {
    EXPECT_EQ(line.number, told.size() + 1);
    EXPECT_EQ(bytes.substr(line.begin, line.text.size()), line.text);
    told.push_back({line.kind, std::string(line.text), std::string(line.name),
                    std::string(line.StoredValue(bytes))});
  }
  return told;
}

struct Case {
  const char* what;
  // A std::string and not a char pointer, so that a case can hold zero bytes.
  std::string bytes;
  std::vector<Told> lines;
};

TEST(LineReaderTest, TellsEachLineItsKind) {
  using enum LineKind;
  // In the lone CR case, the first CR ends "a=b" and the CR LF behind it ends an empty line, which
  // is why a blank follows. In the block case after it, the first marker stands behind "x" and a
  // lone CR, so it does not start a line counted by LF and is only a section. The second marker
  // does start one and opens the block, where "a\rb" stays a single line; after the end marker a
  // lone CR splits lines again.
  const Case cases[] = {
      {"empty", "", {}},
      {"kinds",
       "[S] ; x\r\n \t\r\n ;c=1\r\nk = \"v\" \r\nkey only\r\n=v\r\n[open\r\n",
       {{kSection, "[S] ; x", "S", ""},
        {kBlank, " \t", "", ""},
        {kComment, " ;c=1", "", ""},
        {kEntry, "k = \"v\" ", "k", "\"v\""},
        {kKeyOnly, "key only", "key only", ""},
        {kOther, "=v", "", ""},
        {kOther, "[open", "", ""}}},
      {"a lone CR ends a line",
       "a=b\r\r\nc\rd=e\r",
       {{kEntry, "a=b", "a", "b"},
        {kBlank, "", "", ""},
        {kKeyOnly, "c", "c", ""},
        {kEntry, "d=e", "d", "e"}}},
      {"the block is found by lines that end at LF, and keeps its lone CRs",
       "x\r[Begin BKP File]\nk\rv\n[Begin BKP File]\r\na\rb\r\n[End BKP File]\r\nc\rd",
       {{kKeyOnly, "x", "x", ""},
        {kSection, "[Begin BKP File]", "Begin BKP File", ""},
        {kKeyOnly, "k", "k", ""},
        {kKeyOnly, "v", "v", ""},
        {kBlockBegin, "[Begin BKP File]", "", ""},
        {kBlockLine, "a\rb", "", ""},
        {kBlockEnd, "[End BKP File]", "", ""},
        {kKeyOnly, "c", "c", ""},
        {kKeyOnly, "d", "d", ""}}},
      {"blanks are space, tab, vertical tab, form feed and Ctrl-Z",
       "\f;c\n\v[\x1aS\t]\n\x1a k \f=\v\"v\"\f\n \v\f\x1a\t\n\xa0k=v\xa0\n",
       {{kComment, "\f;c", "", ""},
        {kSection, "\v[\x1aS\t]", "S", ""},
        {kEntry, "\x1a k \f=\v\"v\"\f", "k", "\"v\""},
        {kBlank, " \v\f\x1a\t", "", ""},
        {kEntry, "\xa0k=v\xa0", "\xa0k", "v\xa0"}}},
      {"byte-order mark skipped, and no marker behind it",
       "\xEF\xBB\xBF[Begin BKP File]\nx=1\n",
       {{kSection, "[Begin BKP File]", "Begin BKP File", ""}, {kEntry, "x=1", "x", "1"}}},
      {"block",
       "[S]\n[Begin BKP File]\nk=v\n[S]\n[End BKP File]\nj=2\n[End BKP File]\n",
       {{kSection, "[S]", "S", ""},
        {kBlockBegin, "[Begin BKP File]", "", ""},
        {kBlockLine, "k=v", "", ""},
        {kBlockLine, "[S]", "", ""},
        {kBlockEnd, "[End BKP File]", "", ""},
        {kEntry, "j=2", "j", "2"},
        {kSection, "[End BKP File]", "End BKP File", ""}}},
      {"only the first block; an unclosed one runs to the end",
       "[Begin BKP File]\r\n [End BKP File]\r\n[Begin BKP File]",
       {{kBlockBegin, "[Begin BKP File]", "", ""},
        {kBlockLine, " [End BKP File]", "", ""},
        {kBlockLine, "[Begin BKP File]", "", ""}}},
      {"markers are whole lines",
       "[Begin BKP File] \n[begin bkp file]\n",
       {{kSection, "[Begin BKP File] ", "Begin BKP File", ""},
        {kSection, "[begin bkp file]", "begin bkp file", ""}}},
      {"zero bytes are text", "k=a\0b"s, {{kEntry, "k=a\0b"s, "k", "a\0b"s}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAll(c.bytes), c.lines);
  }
}

TEST(LineReaderTest, LinesCoverTheBytesWithoutGapOrOverlap) {
  const std::string bytes = "\xEF\xBB\xBF[S]\r\nk=v\n\n[Begin BKP File]\r\nraw\r\n[End BKP File]x";
  CLineReader reader(bytes);
  CLine line;
  // The byte-order mark takes three bytes and belongs to no line, so the first line begins behind
  // it.
  std::size_t expectedBegin = 3;
  while (reader.Next(line)) {
    EXPECT_EQ(line.begin, expectedBegin);
    // A line's end includes its line break, so even the empty line here has a length, and each
    // call moves the reader forward.
    EXPECT_GT(line.end, line.begin);
    expectedBegin = line.end;
  }
  // The last line has no line break and still reaches the end of the bytes. The "x" behind its
  // marker text keeps it from closing the block.
  EXPECT_EQ(expectedBegin, bytes.size());
}

// Every field Next fills, so that a line taken another way can be held to
// the line Next gives.
std::vector<std::size_t> Fields(const CLine& line, const std::string& bytes) {
  // Turns a view into an offset, so that lines from two readers over the same bytes compare by
  // position and not only by content. An empty view counts as 0, since its pointer need not point
  // into the bytes.
  const auto at = [&](std::string_view view) {
    return view.empty() ? 0 : static_cast<std::size_t>(view.data() - bytes.data());
  };
  return {static_cast<std::size_t>(line.kind),
          line.number,
          line.begin,
          line.end,
          at(line.text),
          line.text.size(),
          at(line.name),
          line.name.size(),
          line.valueBegin,
          line.valueEnd};
}

TEST(LineReaderTest, AnEntryTakenByItsKeyIsTheLineNextGives) {
  // Entries named "k" that must not be taken by key are among these: " k=v" and "k =v" have a
  // blank beside the name, so their text does not start with "k=". A "k=v" inside the block is no
  // entry at all.
  const std::string texts[] = {
      "k=v\r\nk=v\nk=v",
      "k=\r\nk=  \"q\"  \r\nk=\t\nk=a\rk=b\r\nk=v\r",
      " k=v\nk =v\nkk=v\nk\nk==v\n=k=v\n",
      "\xEF\xBB\xBFk=v\r\n[Begin BKP File]\r\nk=v\r\n[End BKP File]\r\nk=v",
      "x\rk=v\nk=a\0b\n"s,
      // Values longer than a word, with their line breaks at every place of one.
      "k=0123456\r\nk=01234567\nk=012345678\rk=0123456789abcde\r\nk=0123456789abcdef\r"
      "k=0123456789abcdefg",
  };
  for (const std::string& bytes : texts) {
    for (const std::string_view key : {"k", "kk", "x"}) {
      SCOPED_TRACE(::testing::Message() << key << " in " << bytes);
      CLineReader byKey(bytes);
      CLineReader byNext(bytes);
      CLine taken;
      CLine next;
      bool anyTaken = false;
      while (byNext.Next(next)) {
        // A refusal must leave the reader where it was: Next then gives the same line, and both
        // readers stay in step. Had the refused line been used up, the fields below would differ.
        const bool tookIt = byKey.NextIfEntryOf(key, taken);
        if (!tookIt) {
          ASSERT_TRUE(byKey.Next(taken));
        }
        anyTaken = anyTaken || tookIt;
        EXPECT_EQ(Fields(taken, bytes), Fields(next, bytes));
        EXPECT_EQ(tookIt, next.kind == LineKind::kEntry && next.name == key &&
                              next.text.starts_with(std::string(key) + "="));
      }
      EXPECT_FALSE(byKey.Next(taken));
      // Each text has at least one line to be taken by "k"; without this check, a reader that
      // refused every line would pass through Next alone. The other keys are missing from some
      // texts.
      if (key == "k") {
        EXPECT_TRUE(anyTaken);
      }
    }
  }
}

bool IsBodyLine(LineKind kind) {
  using enum LineKind;
  // Sections and the three block kinds are not body lines, so NextOutsideBody has to stop at them.
  return kind == kBlank || kind == kComment || kind == kEntry || kind == kKeyOnly || kind == kOther;
}

// From every line on, a pass over bodies alternating with Next hands out
// what Next alone gives, minus the body lines passed over, and counts them.
TEST(LineReaderTest, PassingOverBodiesGivesTheLinesNextGives) {
  const std::string texts[] = {
      "[A]\r\nk=v\r\n;c\r\n\r\n=x\r\nkey\r\n[B]\r\nj=1\r\n",
      "k=v\n [A]\n\t[B] x\nv=[C]\n[open\n[D]",
      "a=b\rc=d\r\n[A]\re=f\r[B]\r\ng\r",
      "\xEF\xBB\xBF[Begin BKP File]\nk=v\n",
      "\xEF\xBB\xBFk=v\r\n[Begin BKP File]\r\nk=v\r\n[A]\r\n[End BKP File]\r\nk=v\r\n[B]\r\nx",
      "[A]\nk=v\n[Begin BKP File]\nraw\n",
      "x\r[Begin BKP File]\nk\n\x1a[A]\n\f;c\n\n\r\n\r",
      "k=a\0b\n[A\0]\nj\n"s,
      "",
  };
  for (const std::string& bytes : texts) {
    std::vector<CLine> all;
    CLineReader whole(bytes);
    // The stored lines keep views into bytes, which outlives them here.
    for (CLine line; whole.Next(line);) all.push_back(line);
    // Starting at all.size() is meant too: the reader is then at its end, and the first pass must
    // find nothing.
    for (std::size_t start = 0; start <= all.size(); ++start) {
      SCOPED_TRACE(::testing::Message() << "from line " << start + 1 << " of " << bytes);
      CLineReader reader(bytes);
      CLine line;
      for (std::size_t i = 0; i < start; ++i) ASSERT_TRUE(reader.Next(line));
      // Index in all of the line expected next.
      std::size_t next = start;
      for (bool pass = true;; pass = !pass) {
        if (pass) {
          while (next < all.size() && IsBodyLine(all[next].kind)) ++next;
        }
        const bool got = pass ? reader.NextOutsideBody(line) : reader.Next(line);
        ASSERT_EQ(got, next < all.size());
        if (!got) break;
        EXPECT_EQ(Fields(line, bytes), Fields(all[next], bytes));
        ++next;
      }
      // Lines passed over count as read, also those behind the last section: the first text gives
      // 8 although only four lines were handed out from its start.
      EXPECT_EQ(reader.LinesRead(), all.size());
    }
  }
}

}  // namespace
