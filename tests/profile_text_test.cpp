// The profile store's line view: lookups, edits and serialisation on bytes,
// with no file involved.

#include "profile/profile_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profile/entry_scan.h"
#include "profile/profile_store.h"
#include "support/test_support.h"
#include "velkfile/PackageLayout.h"

namespace {

using velkfile::layout::PropertyKey;
using velkfile::profile::CProfileText;
using velkfile::profile::EditResult;
using velkfile::profile::FindProfileValue;
using velkfile::profile::ForEachProfileEntryLine;
using velkfile::profile::IsStorableEntry;
using namespace std::string_literals;

// Has no line end on its last line, so it can be appended to any sample as the tail of a file. Its
// entry looks ordinary; a test that gets 9 has read inside the block.
const char* const kBlockLookAlike =
    "[Begin BKP File]\r\n"
    "[Properties]\r\n"
    "Number of Properties=9\r\n"
    "[End BKP File]";

// The bytes are a std::string, so that a sample can hold a zero byte. An empty value and nullopt
// are different results: the key is there without text, or it is not found.
struct ReadCase {
  std::string bytes;
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nullopt: a read finds nothing
};

// The first section of a name and its first key win, even when that key has no '='; later repeats
// are not searched. One matching pair of quotes is taken off, an unmatched one stays. "[T" without
// ']' is no header, so j still belongs to [S]. The block needs its opening line exactly: in lower
// case, or with a blank before or after, it is an ordinary section. Without an end marker it hides
// the rest of the file, entries after it do not continue the section before it, and a second
// opening line no longer starts a block.
const ReadCase kReadCases[] = {
    {"[S]\r\nk=v\r\n", "S", "k", "v"},
    {"[SeC]\nKeY=v\n", "sEc", "kEy", "v"},
    {" \t[ S \t]\n \tk \t= \t v x \t\n", "S", "k", "v x"},
    {"[S]\nk=v\n", " S\t", "\tk ", "v"},
    {"[S]\nk=\" v \"\n", "S", "k", " v "},
    {"[S]\nk='v'\n", "S", "k", "v"},
    {"[S]\nk=  \"v\"  \n", "S", "k", "v"},
    {"[S]\nk=\"v'\n", "S", "k", "\"v'"},
    {"[S]\nk=\"\n", "S", "k", "\""},
    {"[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
    {"[S]\nk=\n", "S", "k", ""},
    {"[S]\nk= \t\n", "S", "k", ""},
    {"[S]\nk=a=b\n", "S", "k", "a=b"},
    {"[S]\n;k=v\n", "S", "k", std::nullopt},
    {"[S]\n  ;k=v\n", "S", "k", std::nullopt},
    {"[S]\nk\nk=v\n", "S", "k", std::nullopt},
    {"[S]\n=v\n", "S", "", std::nullopt},
    {"k=v\n[S]\n", "S", "k", std::nullopt},
    {"[S] ; note\nk=v\n", "S", "k", "v"},
    {"[S]\nk=1\n[T\nj=2\n", "S", "j", "2"},
    {"[S]\nk=1\n[T]\n[S]\nk=2\nj=3\n", "S", "k", "1"},
    {"[S]\nk=1\n[T]\n[S]\nk=2\nj=3\n", "S", "j", std::nullopt},
    {"[S]\nk=1\nk=2\n", "S", "k", "1"},
    {"[S]\nk=v", "S", "k", "v"},
    {"[S]\nk=v\r\r\n", "S", "k", "v"},
    {"[S]\rk=v\r", "S", "k", "v"},
    {"\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
    {"[S]\n\xEF\xBB\xBFk=v\n", "S", "k", std::nullopt},
    {"[S]\nk=a\0b\n"s, "S", "k", "a\0b"s},
    {"[S]\nk=v\n"s + kBlockLookAlike, "Properties", "Number of Properties", std::nullopt},
    {"[S]\nk=v\n[Begin BKP File]\nj=2\n[End BKP File]\n", "S", "j", std::nullopt},
    {"[Begin BKP File]\n[S]\nk=v", "S", "k", std::nullopt},
    {"[Begin BKP File]\r\n[S]\r\nk=v\r\n", "S", "k", std::nullopt},
    {"[Begin BKP File]\nx\n[End BKP File]\n[T]\nk=v\n", "T", "k", "v"},
    {"[S]\n[Begin BKP File]\n[End BKP File]\nk=v\n", "S", "k", std::nullopt},
    {"[S]\n [Begin BKP File]\nk=v\n", "S", "k", std::nullopt},
    {"[S]\n [Begin BKP File]\nk=v\n", "Begin BKP File", "k", "v"},
    {"[begin bkp file]\n[P]\nk=v\n", "P", "k", "v"},
    {"[Begin BKP File] \n[P]\nk=v\n", "P", "k", "v"},
    {"[Begin BKP File]\n[End BKP File]\n[Begin BKP File]\n[P]\nk=v\n", "P", "k", "v"},
};

// Makes line ends and zero bytes visible in failure messages, where a wrong CR or LF could
// otherwise not be told apart. Other bytes pass through as they are.
std::string Show(const std::string& bytes) {
  std::string shown;
  for (const char c : bytes) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

// Copies the view, so that a result can be compared with an owned optional string and no longer
// depends on the text it came from. Absent stays absent instead of turning into an empty string.
std::optional<std::string> Owned(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

// Two readers share the table: FindProfileValue searches raw bytes, and CProfileText looks up in
// its own view of the lines. Code uses both, so a rule changed in one has to change in the other.
TEST(ProfileTextTest, ReadsFollowTheFileConventions) {
  for (const ReadCase& c : kReadCases) {
    const std::string where = Show(c.bytes) + " [" + c.section + "] " + c.key;
    SCOPED_TRACE(where);
    EXPECT_EQ(Owned(FindProfileValue(c.bytes, c.section, c.key)), c.value);
    const CProfileText text(c.bytes);
    EXPECT_EQ(Owned(text.Find(c.section, c.key)), c.value);
  }
}

// The read samples serve here as odd files: lone CRs, zero bytes, open last lines, blocks without
// an end. Each must come out byte for byte, since a save writes what Serialise returns.
TEST(ProfileTextTest, SerialisingWithoutEditsGivesTheSameBytes) {
  for (const ReadCase& c : kReadCases) {
    EXPECT_EQ(Show(CProfileText(c.bytes).Serialise()), Show(c.bytes));
  }
}

// One edit on one text. The value is also what a read must give back afterwards, so it is the
// plain text, while the quotes a value may need appear only in the bytes expected after the edit.
struct WriteCase {
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// The first line end in the file sets the style of new lines: after "[S]\n" a new key gets LF even
// if the line before it ends in CRLF, and the reverse holds too. A file without any line end gets
// CRLF. Quotes are added only when a read would trim or strip the value: 'q' needs them, while a
// text that opens with one kind of quote and closes with the other is no pair and is stored bare.
const WriteCase kWriteCases[] = {
    // Only the value's bytes change; spacing, case and line end stay.
    {"[S]\r\n  K \t=  old \t\r\n", "S", "k", "new", "[S]\r\n  K \t=  new \t\r\n"},
    {"[S]\nk=\n", "S", "k", "v", "[S]\nk=v\n"},
    {"[S]\nk=  \n", "S", "k", "v", "[S]\nk=v  \n"},
    {"[S]\nk=1\r", "S", "k", "2", "[S]\nk=2\r"},
    {"[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
    {"[S]\nk=1\n[S]\nj=1\n", "S", "j", "2", "[S]\nk=1\nj=2\n[S]\nj=1\n"},
    // A new key goes after the section's last entry line.
    {"[S]\nk=1\n; c\n\n[T]\n", "S", "j", "2", "[S]\nk=1\nj=2\n; c\n\n[T]\n"},
    {"[S]\n; c\n[T]\n", "S", "j", "2", "[S]\nj=2\n; c\n[T]\n"},
    {"[S]\nk=1\nk=2\n;c\n", "S", "j", "5", "[S]\nk=1\nk=2\nj=5\n;c\n"},
    {"[SeC]\n", "sec", "Key", "v", "[SeC]\nKey=v\n"},
    {"[S]\nKEY=1\n", "s", "key", "2", "[S]\nKEY=2\n"},
    // A new section goes at the end, in the file's line-end style.
    {"", "S", "k", "v", "[S]\r\nk=v\r\n"},
    {"[S]\r\nk=1\r\n", "T", "j", "2", "[S]\r\nk=1\r\n[T]\r\nj=2\r\n"},
    {"[S]\nk=1\n", "T", "j", "2", "[S]\nk=1\n[T]\nj=2\n"},
    {"[S]\nk=1\r\n", "S", "j", "2", "[S]\nk=1\r\nj=2\n"},
    {"[S]\r\nk=1\n", "S", "j", "2", "[S]\r\nk=1\nj=2\r\n"},
    // A last line without a line end gets one; a lone CR is one.
    {"[S]\nk=1", "S", "j", "2", "[S]\nk=1\nj=2\n"},
    {"[S]\nk=1", "T", "j", "2", "[S]\nk=1\n[T]\nj=2\n"},
    {"[S]\nk=1\r", "S", "j", "2", "[S]\nk=1\rj=2\n"},
    {"[S]\rk=1\r", "S", "k", "2", "[S]\rk=2\r"},
    {"; only", "S", "k", "v", "; only\r\n[S]\r\nk=v\r\n"},
    // The byte-order mark stays.
    {"\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
    {"\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
    // New sections go before the block; the block's look-alikes are not read.
    {"[S]\r\nk=1\r\n"s + kBlockLookAlike, "Properties", "Number of Properties", "2",
     "[S]\r\nk=1\r\n[Properties]\r\nNumber of Properties=2\r\n"s + kBlockLookAlike},
    {"[S]\r\nk=1\r\n"s + kBlockLookAlike, "S", "j", "2",
     "[S]\r\nk=1\r\nj=2\r\n"s + kBlockLookAlike},
    {"[Begin BKP File]\nx", "S", "k", "v", "[S]\nk=v\n[Begin BKP File]\nx"},
    {"[Begin BKP File]\n[End BKP File]\n[T]\nk=1\n", "T", "j", "2",
     "[Begin BKP File]\n[End BKP File]\n[T]\nk=1\nj=2\n"},
    {"[Begin BKP File]\n[End BKP File]\n[T]\nk=1\n", "U", "j", "2",
     "[U]\nj=2\n[Begin BKP File]\n[End BKP File]\n[T]\nk=1\n"},
    // A new line inside an LF-ended line ends at a lone CR, so that the
    // text after it does not become a line of its own, or a block.
    {"[S]\r\nk=\r[Begin BKP File]\r\nx\r\n", "S", "j", "2",
     "[S]\r\nk=\rj=2\r[Begin BKP File]\r\nx\r\n"},
    // Values that would not read back as written are quoted.
    {"", "S", "k", " v", "[S]\r\nk=\" v\"\r\n"},
    {"", "S", "k", "v\t", "[S]\r\nk=\"v\t\"\r\n"},
    {"", "S", "k", "\"q\"", "[S]\r\nk=\"\"q\"\"\r\n"},
    {"", "S", "k", "'q'", "[S]\r\nk=\"'q'\"\r\n"},
    {"", "S", "k", "\"q'", "[S]\r\nk=\"q'\r\n"},
    {"", "S", "k", "\"", "[S]\r\nk=\"\r\n"},
    {"", "S", "k", "", "[S]\r\nk=\r\n"},
    {"", "S", "k", "a = ;b", "[S]\r\nk=a = ;b\r\n"},
    // Names are stored trimmed.
    {"", " T ", "\tj ", "2", "[T]\r\nj=2\r\n"},
};

TEST(ProfileTextTest, EditsChangeOnlyTheEntryTheySet) {
  for (const WriteCase& c : kWriteCases) {
    const std::string where = Show(c.before) + " [" + c.section + "] " + c.key + "=" + c.value;
    SCOPED_TRACE(where);
    CProfileText text(c.before);
    // The result is checked at three stages: through the view while the edit is still pending, as
    // exact bytes, and by the raw reader on those bytes. An edit is thus visible to Find before
    // anything is serialised.
    EXPECT_EQ(text.Set(c.section, c.key, c.value), EditResult::kChanged);
    EXPECT_EQ(Owned(text.Find(c.section, c.key)), c.value);
    const std::string after = text.Serialise();
    EXPECT_EQ(Show(after), Show(c.after));
    EXPECT_EQ(Owned(FindProfileValue(after, c.section, c.key)), c.value);
  }
}

// A line that holds only a key holds a key whether or not an edit has given
// it a value yet, so keys set together land where keys set one at a time do.
TEST(ProfileTextTest, KeysSetTogetherLandWhereKeysSetOneAtATimeLand) {
  // When n is set first, the bare k line already counts as the last entry, so n goes after it and
  // before the comment. Setting k then completes its line in place. Setting k first must lead to
  // the same bytes.
  const std::string before = "[S]\r\nk\r\n; c\r\n";
  const std::string expected = "[S]\r\nk=1\r\nn=2\r\n; c\r\n";
  const std::vector<std::pair<std::string, std::string>> orders[] = {
      {{"k", "1"}, {"n", "2"}},
      {{"n", "2"}, {"k", "1"}},
  };
  for (const auto& sets : orders) {
    SCOPED_TRACE(sets.front().first + " first");
    CProfileText together(before);
    // This text is serialised and parsed again after each key, as separate saves would do, while
    // the other view collects both edits before its only serialisation.
    std::string oneAtATime = before;
    for (const auto& [key, value] : sets) {
      ASSERT_EQ(together.Set("S", key, value), EditResult::kChanged);
      CProfileText single(oneAtATime);
      ASSERT_EQ(single.Set("S", key, value), EditResult::kChanged);
      oneAtATime = single.Serialise();
    }
    EXPECT_EQ(Show(together.Serialise()), Show(expected));
    EXPECT_EQ(Show(oneAtATime), Show(expected));
  }
}

TEST(ProfileTextTest, SettingTheStoredValueChangesNothing) {
  const std::string bytes = "[S]\nk = \"v\" \nj='w'\n";
  CProfileText text(bytes);
  // The comparison uses what a read would return, so the quotes around the stored v do not make it
  // different. Names are trimmed and matched without regard to case, as in lookups.
  EXPECT_EQ(text.Set("S", "k", "v"), EditResult::kUnchanged);
  EXPECT_EQ(text.Set("s", " J", "w"), EditResult::kUnchanged);
  EXPECT_EQ(text.Serialise(), bytes);
  EXPECT_EQ(text.Set("S", "k", "x"), EditResult::kChanged);
  // Compared with the pending x, v is a change, although it equals what the file holds. Going back
  // to it restores the original bytes, including the quotes and the blank after them.
  EXPECT_EQ(text.Set("S", "k", "v"), EditResult::kChanged);
  EXPECT_EQ(text.Serialise(), bytes);
}

TEST(ProfileTextTest, EntriesThatCannotBeStoredAreRefused) {
  struct Case {
    std::string section;
    std::string key;
    std::string value;
  };
  // Names are judged after trimming: a blank before ';' or '[' does not help a key, a name of
  // blanks alone is empty, and a block marker is recognised with blanks around it and in any
  // letter case.
  const Case cases[] = {
      {"S\r", "k", "v"},
      {"S", "k\n", "v"},
      {"S", "k", "v\r"},
      {"S", "k", "a\nb"},
      {"S\0"s, "k", "v"},
      {"S", "k\0"s, "v"},
      {"S", "k", "a\0b"s},
      {"S", "a=b", "v"},
      {"S", " \t", "v"},
      {"S", ";k", "v"},
      {"S", " ;k", "v"},
      {"S", "[k", "v"},
      {"S", "\t[k]", "v"},
      {"S]", "k", "v"},
      {"", "k", "v"},
      {" \t", "k", "v"},
      {"Begin BKP File", "k", "v"},
      {" begin bkp file\t", "k", "v"},
      {"END BKP FILE", "k", "v"},
  };
  const std::string bytes = "[S]\r\nk=1\r\n"s + kBlockLookAlike;
  for (const Case& c : cases) {
    const std::string where = Show(c.section) + "|" + Show(c.key) + "|" + Show(c.value);
    SCOPED_TRACE(where);
    // The check and the edit must agree. A caller may ask first whether an entry can be stored,
    // and Set has to refuse the same ones without changing a byte.
    EXPECT_FALSE(IsStorableEntry(c.section, c.key, c.value));
    CProfileText text(bytes);
    EXPECT_EQ(text.Set(c.section, c.key, c.value), EditResult::kRefused);
    EXPECT_EQ(text.Serialise(), bytes);
  }
}

// Names and values are looked at a word at a time, so every place of a
// long one counts: a forbidden byte is found wherever it stands, and a
// control byte that is allowed is no reason to refuse.
TEST(ProfileTextTest, ForbiddenBytesAreFoundAtEveryPlaceOfALongText) {
  // The flags say where the byte is allowed. '=' would end a key but is harmless in a section name
  // or a value, and ']' would end a section name but is harmless elsewhere. CR, LF and the zero
  // byte are allowed nowhere.
  struct Case {
    char byte;
    bool inSection;
    bool inKey;
    bool inValue;
  };
  const Case cases[] = {
      {'\r', false, false, false}, {'\n', false, false, false}, {'\0', false, false, false},
      {'=', true, false, true},    {']', false, true, true},    {'\x01', true, true, true},
      {'\t', true, true, true},    {'\x0c', true, true, true},  {'\x0e', true, true, true},
  };
  for (const Case& c : cases) {
    for (std::size_t size = 8; size <= 24; ++size) {
      // The first and last places are left out, since blanks there are trimmed and a key has extra
      // rules for its first char. Size 8 gives places 1 to 6 and size 24 gives 1 to 22, which
      // makes 238 positions for each byte.
      for (std::size_t at = 1; at + 1 < size; ++at) {
        std::string text(size, 'x');
        text[at] = c.byte;
        SCOPED_TRACE(::testing::Message() << Show(text));
        EXPECT_EQ(IsStorableEntry(text, "k", "v"), c.inSection);
        EXPECT_EQ(IsStorableEntry("S", text, "v"), c.inKey);
        EXPECT_EQ(IsStorableEntry("S", "k", text), c.inValue);
      }
    }
  }
}

TEST(ProfileTextTest, OddButHarmlessNamesAndValuesReadBackExactly) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // What matters is the place of a char. '[' and ';' count only at the start of a line, so they
  // may stand inside names, and a value that looks like the block's opening line is harmless after
  // "k=". A section may even begin with '[', because its header is read up to the ']'. Values made
  // only of quotes or blanks must survive the stripping done by a read.
  const Case cases[] = {
      {"a[b", "k]", "[Begin BKP File]"},
      {"x;y", "k;", "; not a comment"},
      {"[S", "\"k\"", "\"\""},
      {"S", "k", " "},
      {"S", "k", "''"},
      {"Flash", "CalcRoutine", "Invalid"},
      {"S", "k", "\xEF\xBB\xBF"},
      {"S", "k", "\x01\x7f\xff"},
  };
  for (const Case& c : cases) {
    const std::string where = std::string(c.section) + "|" + c.key + "|" + c.value;
    SCOPED_TRACE(where);
    EXPECT_TRUE(IsStorableEntry(c.section, c.key, c.value));
    CProfileText text("[S]\nk=old\n"s + kBlockLookAlike);
    EXPECT_NE(text.Set(c.section, c.key, c.value), EditResult::kRefused);
    const CProfileText reread(text.Serialise());
    EXPECT_EQ(Owned(reread.Find(c.section, c.key)), c.value);
    // If a stored name or value had upset the recognition of the block, its 9 would turn up here.
    EXPECT_EQ(Owned(reread.Find("Properties", "Number of Properties")), std::nullopt);
  }
}

TEST(ProfileTextTest, ManyEditsOnOneViewLandInOnePass) {
  // The edits jump between sections on purpose. New keys collect behind the last entry of their
  // section, so a2 goes before the comment, and new sections stand before the block in the order
  // they were first named.
  CProfileText text("[A]\r\na1=x\r\n; end of A\r\n[B]\r\nb1=y\r\n"s + kBlockLookAlike);
  ASSERT_EQ(text.Set("B", "b2", "2"), EditResult::kChanged);
  ASSERT_EQ(text.Set("C", "c1", "3"), EditResult::kChanged);
  ASSERT_EQ(text.Set("A", "a2", "4"), EditResult::kChanged);
  ASSERT_EQ(text.Set("A", "a1", "5"), EditResult::kChanged);
  ASSERT_EQ(text.Set("D", "d1", "6"), EditResult::kChanged);
  // Finds the section C that exists only as a pending edit, despite the other case. In the same
  // way A2 below overwrites the pending a2, which keeps its first spelling, and the second value
  // for c1 replaces the 3.
  ASSERT_EQ(text.Set("c", "C2", "7"), EditResult::kChanged);
  ASSERT_EQ(text.Set("A", "A2", "8"), EditResult::kChanged);
  ASSERT_EQ(text.Set("C", "c1", "9"), EditResult::kChanged);
  EXPECT_EQ(Show(text.Serialise()),
            Show("[A]\r\na1=5\r\na2=8\r\n; end of A\r\n[B]\r\nb1=y\r\nb2=2\r\n"
                 "[C]\r\nc1=9\r\nC2=7\r\n[D]\r\nd1=6\r\n"s +
                 kBlockLookAlike));
}

TEST(ProfileTextTest, ThousandsOfKeysReadBackAfterOneSerialisation) {
  // The counter stands first in the section and is set last, so one pass has to combine a change
  // to an early line with 5000 lines added after it.
  CProfileText text("[Properties]\r\nNumber of Properties=0\r\n");
  const unsigned count = 5000;
  for (unsigned i = 1; i <= count; ++i) {
    ASSERT_EQ(text.Set("Properties", PropertyKey(i), "name" + std::to_string(i)),
              EditResult::kChanged);
  }
  ASSERT_EQ(text.Set("Properties", "Number of Properties", std::to_string(count)),
            EditResult::kChanged);
  const CProfileText reread(text.Serialise());
  EXPECT_EQ(Owned(reread.Find("Properties", "Number of Properties")), std::to_string(count));
  for (unsigned i = 1; i <= count; ++i) {
    // Looked up in lower case, so that matching without regard to case is also tested on a large
    // section.
    ASSERT_EQ(Owned(reread.Find("properties", "property" + std::to_string(i))),
              "name" + std::to_string(i));
  }
}

TEST(ProfileTextTest, EditedEntriesReadBackInFileOrderWithRepeatsKeptBehind) {
  // Holds a commented-out key, a repeat of b in another case, and a second [s] further down. Only
  // the first section of the name is in use, so c is not found, although its header matches.
  CProfileText text("[S]\nb= 2 \n;a=0\nA='1'\nB=dup\n[T]\nt=x\n[s]\nc=3\n");
  ASSERT_EQ(text.Set("S", "z", "26"), EditResult::kChanged);
  ASSERT_EQ(text.Set("S", "b", "two"), EditResult::kChanged);
  EXPECT_EQ(Owned(text.Find(" s ", "B")), "two");
  EXPECT_EQ(Owned(text.Find("S", "a")), "1");
  EXPECT_EQ(Owned(text.Find("S", "z")), "26");
  EXPECT_EQ(Owned(text.Find("S", "c")), std::nullopt);
  const std::string bytes = text.Serialise();
  std::vector<std::pair<std::string, std::string>> seen;
  // Unlike Find, which stops at the first match, this visits repeated keys too. It skips the
  // comment line and ends with the first matching section, so c is not visited.
  ForEachProfileEntryLine(bytes, " s ",
                          [&seen](std::string_view key, std::optional<std::string_view> value) {
                            // A failed ASSERT leaves only the callback, not the test. That is
                            // enough to keep the next line from using an absent value.
                            ASSERT_TRUE(value.has_value());
                            seen.emplace_back(key, *value);
                          });
  // The edit to b changed its first line and left "B=dup" as it was. z comes last because it was
  // added after the final entry of the section, and names keep the spelling of the file.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"b", "two"}, {"A", "1"}, {"B", "dup"}, {"z", "26"}};
  EXPECT_EQ(seen, expected);
  // For a section that does not exist the callback is not called at all, not even once with empty
  // text.
  bool visited = false;
  ForEachProfileEntryLine(
      bytes, "missing",
      [&visited](std::string_view, std::optional<std::string_view>) { visited = true; });
  EXPECT_FALSE(visited);
}

}  // namespace
