// Field reads and writes on hand-written files, against what a Windows
// reader makes of the same bytes: UTF-16 files, the whole set of blanks, key
// lines without '=', and lone CRs as line ends. The expected values are the
// answers of the system's GetPrivateProfileStringA; the Windows build reads
// every file through the system's functions too, so that a change on either
// side shows up there.

#if defined(_WIN32)
#include <windows.h>
#endif

#include <string>
#include <string_view>
#include <vector>

#include "profile/profile_store.h"
#include "support/test_support.h"
#include "velkfile/Failure.h"
#include "velkfile/Package.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::profile::kProfileBufferChars;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::ToArray;
using velkfile::testing::WriteBytes;
using namespace std::string_literals;

constexpr std::string_view kAbsent = "Invalid";

std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

std::string Le(std::u16string_view text) {
  return Utf16(text, false);
}

std::string Be(std::u16string_view text) {
  return Utf16(text, true);
}

// Text given in UTF-8 in the tables, as the caller's narrow encoding holds
// it: as it is on POSIX systems, in the ANSI code page on Windows (converted
// by the system, not by the library under test).
std::string Narrow(std::string_view utf8) {
#if defined(_WIN32)
  const int length = static_cast<int>(utf8.size());
  std::wstring wide(utf8.size(), L'\0');
  wide.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), length)));
  std::string narrow(wide.size() * 2, '\0');
  narrow.resize(static_cast<std::size_t>(
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                          static_cast<int>(narrow.size()), nullptr, nullptr)));
  return narrow;
#else
  return std::string(utf8);
#endif
}

struct Answer {
  unsigned count;
  std::string text;

  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  out << answer.count << " \"";
  for (const char c : answer.text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out << c;
    } else {
      static constexpr char kDigits[] = "0123456789abcdef";
      out << "\\x" << kDigits[byte >> 4] << kDigits[byte & 0xF];
    }
  }
  return out << '"';
}

Answer LibraryRead(const std::string& path, const std::string& section, const std::string& key) {
  char buffer[kProfileBufferChars + 1] = {};
  const unsigned count = velkfile::profile::GetPrivateProfileStringA(
      section.c_str(), key.c_str(), kAbsent.data(), buffer, kProfileBufferChars, path.c_str());
  return {count, buffer};
}

#if defined(_WIN32)
Answer SystemRead(const std::string& path, const std::string& section, const std::string& key) {
  char buffer[kProfileBufferChars + 1] = {};
  const unsigned count = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), kAbsent.data(),
                                                    buffer, kProfileBufferChars, path.c_str());
  return {count, buffer};
}
#endif

Answer Found(std::string text) {
  const auto count = static_cast<unsigned>(text.size());
  return {count, std::move(text)};
}

Answer Absent() {
  return Found(std::string(kAbsent));
}

// `unicode`: the key and the expected value are text (given in UTF-8),
// which reaches the caller in the narrow encoding; otherwise they are bytes,
// which an 8-bit file hands over as they are.
struct ReadCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  std::string expected;  // kAbsent for an absent value
  bool unicode = false;
};

Answer Expected(const ReadCase& row) {
  if (row.expected == kAbsent) return Absent();
  return Found(row.unicode ? Narrow(row.expected) : row.expected);
}

std::string KeyOf(const ReadCase& row) {
  return row.unicode ? Narrow(row.key) : row.key;
}

const std::vector<ReadCase>& ReadCases() {
  static const std::vector<ReadCase> cases = {
      // UTF-16 with a byte-order mark, either way round.
      {"little-endian", Le(u"[S]\r\nk=v\r\n"), "S", "k", "v", true},
      {"big-endian", Be(u"[S]\r\nk=v\r\n"), "S", "k", "v", true},
      {"little-endian without mark", Le(u"[S]\r\nk=v\r\n").substr(2), "S", "k", "Invalid", true},
      {"latin letter", Le(u"[S]\r\nk=caf\u00e9\r\n"), "S", "k", "caf\u00e9", true},
      {"euro sign", Le(u"[S]\r\nk=\u20ac\r\n"), "S", "k", "\u20ac", true},
      {"ideograph", Le(u"[S]\r\nk=\u4e2d\r\n"), "S", "k", "\u4e2d", true},
      {"surrogate pair", Le(u"[S]\r\nk=\U0001F600\r\n"), "S", "k", "\U0001F600", true},
      {"lone surrogate", Le(u"[S]\r\nk=a"s + char16_t{0xD800} + u"b\r\n"), "S", "k", "a\uFFFDb",
       true},
      {"non-ASCII key", Le(u"[S]\r\nk\u00e9=v\r\n"), "S", "k\u00e9", "v", true},
      {"odd last byte", Le(u"[S]\r\nk=v\r\n") + "x", "S", "k", "v", true},
      {"LF line ends", Le(u"[S]\nk=v\n"), "S", "k", "v", true},
      {"CR line ends", Le(u"[S]\rk=v\r"), "S", "k", "v", true},
      {"big-endian CR line ends", Be(u"[S]\rk=v\rj=w"), "S", "j", "w", true},
      {"quoted", Le(u"[S]\r\nk=\" v \"\r\n"), "S", "k", " v ", true},
      {"blanks", Le(u"\v[S\x1a]\r\n\fk\x1a=\x1a v\f\r\n"), "S", "k", "v", true},
      {"zero unit ends the value", Le(u"[S]\r\nk=a"s + char16_t{0} + u"b\r\n"), "S", "k", "a",
       true},
      {"key line without '='", Le(u"[S]\r\nk\r\nk=v\r\n"), "S", "k", "Invalid", true},
      {"full-width equals sign is text", Le(u"[S]\r\nk\uff1dx=v\r\n"), "S", "k", "Invalid", true},
      {"mark only", Le(u""), "S", "k", "Invalid", true},
      {"UTF-8 mark", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "v"},
      // Blanks: space, tab, vertical tab, form feed and Ctrl-Z.
      {"vertical tab before value", "[S]\r\nk=\vv\r\n", "S", "k", "v"},
      {"form feed after value", "[S]\r\nk=ff\f\r\n", "S", "k", "ff"},
      {"Ctrl-Z before value",
       "[S]\r\nk=\x1a"
       "eof\r\n",
       "S", "k", "eof"},
      {"Ctrl-Z inside quotes",
       "[S]\r\nk=\"\x1a"
       "eof\"\r\n",
       "S", "k",
       "\x1a"
       "eof"},
      {"form feed around key", "[S]\r\n\fk\f=v\r\n", "S", "k", "v"},
      {"vertical tab around section", "[\vS\v]\r\nk=v\r\n", "S", "k", "v"},
      {"Ctrl-Z before header", "\x1a[S]\r\nk=v\r\n", "S", "k", "v"},
      {"section with a form feed folds into the first",
       "[Density\f]\r\nj=1\r\n[Density]\r\nj=2\r\n", "Density", "j", "1"},
      {"no-break space stays after value", "[S]\r\nk=v\xa0\r\n", "S", "k", "v\xa0"},
      {"no-break space stays after key", "[S]\r\nk\xa0=v\r\n", "S", "k", "Invalid"},
      {"other control byte stays", "[S]\r\nk=\x1bv\r\n", "S", "k", "\x1bv"},
      // A line that holds only a key.
      {"key line hides a later entry", "[S]\r\nk\r\nk=v\r\n", "S", "k", "Invalid"},
      {"key line with blanks", "[S]\r\n k \r\nk=v\r\n", "S", "k", "Invalid"},
      {"key line at the end", "[S]\r\nk", "S", "k", "Invalid"},
      {"key line with a blank inside", "[S]\r\nk x\r\nk x=v\r\n", "S", "k x", "Invalid"},
      {"other key line", "[S]\r\nj\r\nk=v\r\n", "S", "k", "v"},
      {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
      // A lone CR ends a line.
      {"CR line ends", "[S]\rk=v\rj=w\r", "S", "j", "w"},
      {"lone CR inside a CRLF file", "[S]\r\nk=a\rj=w\r\n", "S", "j", "w"},
      {"value before a lone CR", "[S]\r\nk=a\rj=w\r\n", "S", "k", "a"},
      {"CR CR LF", "[S]\r\r\nk=v\r\r\n", "S", "k", "v"},
      {"header after a lone CR", "[S]\r[T]\r\nk=v\r\n", "T", "k", "v"},
      {"marker words after a lone CR are a header", "[S]\r\nk=v\r[Begin BKP File]\r\nj=w\r\n", "S",
       "j", "Invalid"},
      // The buffer's cut.
      {"long value", "[S]\r\nk=" + std::string(300, 'a') + "\r\n", "S", "k", std::string(254, 'a')},
      {"quoted value of 255", "[S]\r\nk=\"" + std::string(255, 'a') + "\"\r\n", "S", "k",
       std::string(254, 'a')},
      {"quoted value of 253", "[S]\r\nk=\"" + std::string(253, 'a') + "\"\r\n", "S", "k",
       std::string(253, 'a')},
      {"single quotes", "[S]\r\nk=' v '\r\n", "S", "k", " v "},
      {"quotes that do not match", "[S]\r\nk=\"v'\r\n", "S", "k", "\"v'"},
  };
  return cases;
}

class ReadingRulesTest : public FileTest {};

TEST_F(ReadingRulesTest, FieldReadsAnswerAsTheWindowsReader) {
  for (const ReadCase& row : ReadCases()) {
    SCOPED_TRACE(row.name);
    const std::string path = File("case.pkg");
    WriteBytes(path, row.file);
    EXPECT_EQ(LibraryRead(path, row.section, KeyOf(row)), Expected(row));
#if defined(_WIN32)
    EXPECT_EQ(SystemRead(path, row.section, KeyOf(row)), Expected(row));
#endif
  }
}

// Where the library knowingly answers otherwise than a Windows reader.
struct DifferenceCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  Answer library;
  Answer windows;  // in the ANSI code page of the machine the answers were taken on
};

const std::vector<DifferenceCase>& DifferenceCases() {
  static const std::vector<DifferenceCase> cases = {
      // The bytes of a UTF-8 file are handed over as they are.
      {"UTF-8 file", "\xEF\xBB\xBF[S]\r\nk=caf\xc3\xa9\r\n", "S", "k", Found("caf\xc3\xa9"),
       Found("caf\xe9")},
      // The backup block holds no sections for the store.
      {"section inside the block",
       "[S]\r\nk=v\r\n[Begin BKP File]\r\n[T]\r\nx=1\r\n[End BKP File]\r\n", "T", "x", Absent(),
       Found("1")},
      // A Windows reader loses the last character of a quoted value that fills
      // its buffer.
      {"quoted value of 254", "[S]\r\nk=\"" + std::string(254, 'a') + "\"\r\n", "S", "k",
       Found(std::string(254, 'a')), Found(std::string(253, 'a'))},
  };
  return cases;
}

TEST_F(ReadingRulesTest, DeliberateDifferencesStay) {
  for (const DifferenceCase& row : DifferenceCases()) {
    SCOPED_TRACE(row.name);
    const std::string path = File("case.pkg");
    WriteBytes(path, row.file);
    EXPECT_EQ(LibraryRead(path, row.section, row.key), row.library);
#if defined(_WIN32)
    // The UTF-8 row's Windows answer is for the Western European code page.
    if (GetACP() == 1252 || row.windows.text.find('\xe9') == std::string::npos) {
      EXPECT_EQ(SystemRead(path, row.section, row.key), row.windows);
    }
#endif
  }
}

// The buffer takes the value converted to the narrow encoding, cut to its
// size in bytes as for any other file.
TEST_F(ReadingRulesTest, ConvertedValuesAreCutToTheBuffer) {
  const std::string path = File("case.pkg");
  WriteBytes(path, Le(u"[S]\r\nk=" + std::u16string(253, u'a') + u"\u00e9\u00e9\r\n"));
  const std::string whole = Narrow(std::string(253, 'a') + "\u00e9\u00e9");
  const Answer read = LibraryRead(path, "S", "k");
  EXPECT_EQ(read, Found(whole.substr(0, kProfileBufferChars - 1)));
#if defined(_WIN32)
  EXPECT_EQ(SystemRead(path, "S", "k"), read);
#endif
}

struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
  bool unicode = false;
};

const std::vector<WriteCase>& WriteCases() {
  static const std::vector<WriteCase> cases = {
      {"UTF-16 value replaced", Le(u"[S]\r\nk=v\r\n; c\u4e2d\r\n"), "S", "k", "new",
       Le(u"[S]\r\nk=new\r\n; c\u4e2d\r\n"), true},
      {"UTF-16 entry added", Le(u"[S]\r\nk=v\r\n"), "S", "n", "caf\u00e9",
       Le(u"[S]\r\nk=v\r\nn=caf\u00e9\r\n"), true},
      {"UTF-16 big-endian section added", Be(u"[S]\r\nk=v\r\n"), "T", "n", "x",
       Be(u"[S]\r\nk=v\r\n[T]\r\nn=x\r\n"), true},
      {"UTF-16 keeps lone surrogates and the odd byte",
       Le(u"[S]\r\nk=a"s + char16_t{0xDC00} + u"b\r\n") + "x", "S", "j", "1",
       Le(u"[S]\r\nk=a"s + char16_t{0xDC00} + u"b\r\nj=1\r\n") + "x", true},
      {"UTF-16 value with edge blanks is quoted", Le(u"[S]\r\n"), "S", "k", "\fv",
       Le(u"[S]\r\nk=\"\fv\"\r\n"), true},
      {"UTF-16 key line set", Le(u"[S]\rk\r"), "S", "k", "x", Le(u"[S]\rk=x\r"), true},
      {"UTF-16 empty file", Le(u""), "S", "k", "v", Le(u"[S]\r\nk=v\r\n"), true},
      {"Ctrl-Z at the start is quoted", "[S]\r\n", "S", "k",
       "\x1a"
       "eof",
       "[S]\r\nk=\"\x1a"
       "eof\"\r\n"},
      {"form feed at the end is quoted", "[S]\r\n", "S", "k", "ff\f", "[S]\r\nk=\"ff\f\"\r\n"},
      {"no-break space needs no quotes", "[S]\r\n", "S", "k", "\xa0v\xa0",
       "[S]\r\nk=\xa0v\xa0\r\n"},
      {"section name with a form feed", "[Density]\r\nk=v\r\n", "Density\f", "k", "w",
       "[Density]\r\nk=w\r\n"},
      {"key name with a vertical tab", "[S]\r\nk=v\r\n", "S", "\vk", "w", "[S]\r\nk=w\r\n"},
      {"key line set", "[S]\r\nk\r\nk=v\r\n", "S", "k", "x", "[S]\r\nk=x\r\nk=v\r\n"},
      {"key line with blanks set", "[S]\r\n k \r\n", "S", "k", "x", "[S]\r\n k=x \r\n"},
      {"key line at the end set", "[S]\r\nk", "S", "k", "x", "[S]\r\nk=x"},
      {"CR file: value replaced", "[S]\rk=v\rj=w\r", "S", "j", "x", "[S]\rk=v\rj=x\r"},
      {"CR file: entry added", "[S]\rk=v\rj=w\r", "S", "n", "x", "[S]\rk=v\rj=w\rn=x\r"},
      {"CR file: section added", "[S]\rk=v\r", "T", "n", "x", "[S]\rk=v\r[T]\rn=x\r"},
      {"CR file without a last line end", "[S]\rk=v", "S", "n", "x", "[S]\rk=v\rn=x\r"},
      {"lone CR before the block", "[S]\rk=v\r\n[Begin BKP File]\r\nline\r\n[End BKP File]\r\n",
       "T", "n", "x", "[S]\rk=v\r\n[T]\r\nn=x\r\n[Begin BKP File]\r\nline\r\n[End BKP File]\r\n"},
      {"entry added after a lone CR in a CRLF file", "[S]\r\nk=v\r", "S", "n", "x",
       "[S]\r\nk=v\rn=x\r\n"},
  };
  return cases;
}

TEST_F(ReadingRulesTest, WritesChangeOnlyTheirEntryAndReadBackEverywhere) {
  for (const WriteCase& row : WriteCases()) {
    SCOPED_TRACE(row.name);
    const std::string path = File("case.pkg");
    WriteBytes(path, row.before);
    const std::string key = row.unicode ? Narrow(row.key) : row.key;
    const std::string value = row.unicode ? Narrow(row.value) : row.value;
    ASSERT_EQ(velkfile::profile::WritePrivateProfileStringA(row.section, key, value, path.c_str()),
              1);
    EXPECT_EQ(ReadBytes(path), row.after);
    EXPECT_EQ(LibraryRead(path, row.section, key), Found(value));
#if defined(_WIN32)
    EXPECT_EQ(SystemRead(path, row.section, key), Found(value));
#endif
    // A second write in one editor builds the index of the whole file, which
    // must come to the same bytes.
    WriteBytes(path, row.before);
    {
      velkfile::profile::CProfileEditor editor(path);
      ASSERT_TRUE(editor.WritePrivateProfileStringA(row.section, key, value));
      ASSERT_TRUE(editor.WritePrivateProfileStringA(row.section, key, value));
      ASSERT_TRUE(editor.Save());
    }
    EXPECT_EQ(ReadBytes(path), row.after);
  }
}

// The list is read in one scan of its section; a line with only a key hides
// later lines of that key from it as from a read of the key.
TEST_F(ReadingRulesTest, ListReadsSeeKeyLinesAsFieldReadsDo) {
  const std::string path = File("case.pkg");
  WriteBytes(path,
             "[Properties]\r\nNumber of Properties=3\r\nProperty1\r\nProperty1=Hidden\r\n"
             "Property2=Density\r\nProperty3\r\n");
  CVELKFile file(path.c_str());
  CStringArray names;
  EXPECT_EQ(file.GetPropList(names), 7);
  EXPECT_EQ(velkfile::testing::FromArray(names), (std::vector<std::string>{"", "Density", ""}));
  for (const char* key : {"Property1", "Property3"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(LibraryRead(path, "Properties", key), Absent());
#if defined(_WIN32)
    EXPECT_EQ(SystemRead(path, "Properties", key), Absent());
#endif
  }
  WriteBytes(path,
             "[Properties]\r\nNumber of Properties\r\nNumber of Properties=1\r\n"
             "Property1=Density\r\n");
  unsigned count = 99;
  EXPECT_EQ(file.ReadNoOfProperties(count), 7);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(file.GetPropList(names), 0);
  EXPECT_EQ(names.GetSize(), 0);
}

// A value that a UTF-16 file cannot hold is refused, and the file stays.
TEST_F(ReadingRulesTest, UnencodableTextIsRefusedInUtf16Files) {
#if defined(_WIN32)
  GTEST_SKIP() << "every byte is a character of the ANSI code pages the tests run under";
#else
  const std::string before = Le(u"[S]\r\nk=v\r\n");
  struct Row {
    const char* name;
    std::string section, key, value;
  };
  const std::vector<Row> rows = {
      {"stray continuation byte in the value", "S", "k", "\x80"},
      {"truncated sequence in the key", "S", "k\xc3", "v"},
      {"surrogate in the section", "\xed\xa0\x80", "k", "v"},
      {"overlong form", "S", "k", "\xc0\xaf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = File("case.pkg");
    WriteBytes(path, before);
    EXPECT_EQ(velkfile::profile::WritePrivateProfileStringA(row.section, row.key, row.value,
                                                            path.c_str()),
              0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(velkfile::LastFailure().code, velkfile::ErrorCode::kValueRefused);
  }
#endif
}

// Block writes would put 8-bit lines into UTF-16 text; they leave the file.
TEST_F(ReadingRulesTest, BlockWritesRefuseUtf16Files) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::string path = File("case.pkg");
    const std::string before = Utf16(u"[S]\r\nk=v\r\n", bigEndian);
    WriteBytes(path, before);
    CVELKFile file(path.c_str());
    EXPECT_EQ(file.WriteBKPContents(ToArray({"line"})), 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(velkfile::LastFailure().code, velkfile::ErrorCode::kValueRefused);
  }
}

// The package operations see UTF-16 files through the same reader.
TEST_F(ReadingRulesTest, PackageOperationsReadAndWriteUtf16Files) {
  const std::string path = File("case.pkg");
  WriteBytes(path, Le(u"[Property Package Details]\r\nProperty Package Name=Water\r\n"
                      u"[Properties]\r\nNumber of Properties=2\r\nProperty1=Density\r\n"
                      u"Property2=Visc\u00f6sity\r\n"));
  CVELKFile file(path.c_str());
  CStringA name;
  EXPECT_EQ(file.ReadPropPkgName(name), 5);
  EXPECT_EQ(std::string(name.GetString()), "Water");
  CStringArray names;
  EXPECT_NE(file.GetPropList(names), 0);
  EXPECT_EQ(velkfile::testing::FromArray(names),
            (std::vector<std::string>{"Density", Narrow("Visc\u00f6sity")}));
  EXPECT_EQ(file.WritePropPkgDesc(CStringA(Narrow("\u00e9t\u00e9").c_str())), 1);
  const std::string bytes = ReadBytes(path);
  EXPECT_TRUE(bytes.starts_with("\xFF\xFE"));
  EXPECT_NE(bytes.find(Le(u"\u00e9t\u00e9").substr(2)), std::string::npos);
}

// A transaction keeps a UTF-16 file UTF-16: names reach it in the narrow
// encoding, and a block change, whose lines are 8-bit, is refused whole.
TEST_F(ReadingRulesTest, EditTransactionsKeepUtf16FilesInTheirEncoding) {
  const std::string path = File("case.pkg");
  WriteBytes(path, Le(u"[Properties]\r\nNumber of Properties=1\r\nProperty1=Visc\u00f6sity\r\n"
                      u"[Visc\u00f6sity]\r\nCalcRoutine=x\r\n[Flash]\r\nCalcRoutine=y\r\n"));
  velkfile::CPackageEdit edit(path);
  edit.RemoveKey("Properties", "Property1")
      .RemoveSection(Narrow("Visc\u00f6sity"))
      .Set("Flash", "ObjectDisplayName", Narrow("\u00e9t\u00e9"));
  ASSERT_TRUE(edit.Commit()) << edit.CommitFailure().message;
  const std::string after =
      Le(u"[Properties]\r\nNumber of Properties=1\r\n[Flash]\r\n"
         u"CalcRoutine=y\r\nObjectDisplayName=\u00e9t\u00e9\r\n");
  EXPECT_EQ(ReadBytes(path), after);
  velkfile::PackageContents contents;
  ASSERT_TRUE(velkfile::ReadPackage(path, contents));
  EXPECT_EQ(contents.flash.display.value, Narrow("\u00e9t\u00e9"));

  velkfile::CPackageEdit block(path);
  block.Set("Flash", "CalcRoutine", "z").EmbedBackup({"line"});
  EXPECT_FALSE(block.Commit());
  EXPECT_EQ(block.CommitFailure().code, velkfile::ErrorCode::kValueRefused);
  EXPECT_EQ(ReadBytes(path), after);
}

}  // namespace
