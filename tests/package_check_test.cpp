// The checker: what in a package hosts would trip over, with the line it
// stands on, a stable kind and a message.

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "velkfile/Package.h"

namespace {

using velkfile::CheckPackage;
using velkfile::ErrorCode;
using velkfile::Finding;
using velkfile::FindingKind;
using velkfile::FindingKindName;
using velkfile::LastFailure;
using velkfile::testing::FileTest;
using velkfile::testing::WriteBytes;

// The header section, so that cases about other things report only them.
const std::string kHeader = "[Property Package Details]\r\nObject Type=1\r\n";

// A finding as "line kind: message", so a table row states all three.
std::string Show(const Finding& finding) {
  return std::to_string(finding.line) + " " + FindingKindName(finding.kind) + ": " +
         finding.message;
}

// Turns package text into the list of shown findings, so that a test compares line, kind and
// wording in one equality.
class PackageCheckTest : public FileTest {
 protected:
  // Returns the findings in the order CheckPackage gave them, without sorting, so the expected
  // lists below fix that order as well.
  std::vector<std::string> Check(const std::string& text) {
    // Each call writes the same file name, so a table's rows follow one another in one directory
    // and each row's text must replace the last.
    WriteBytes(File("case.pkg"), text);
    std::vector<Finding> findings;
    // A failed check could leave the list empty, which would look like a package without findings;
    // this expectation tells the two apart. It is EXPECT rather than ASSERT because the fatal form
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(CheckPackage(File("case.pkg"), findings)) << LastFailure().message;
    // Findings are a result, not a failure: even a package full of them must leave the failure
    // record at kNone.
    EXPECT_EQ(LastFailure().code, ErrorCode::kNone);
    std::vector<std::string> shown;
    for (const Finding& finding : findings) shown.push_back(Show(finding));
    return shown;
  }
};

TEST_F(PackageCheckTest, ACleanPackageHasNoFinding) {
  // The text goes on inside the header section that kHeader leaves open, so the package name lands
  // there. The comment line, the blank lines, the raw=1 inside the block and the blank line after
  // the end marker must all pass without a finding.
  EXPECT_EQ(
      Check(kHeader + "Property Package Name=Water\r\n[Properties]\r\nNumber of Properties=1\r\n"
                      "Property1=Density\r\n[Density]\r\nCalcRoutine=r\r\nObjectDisplayName=d\r\n"
                      "; a comment\r\n\r\n[Begin BKP File]\r\nraw=1\r\n[End BKP File]\r\n\r\n"),
      std::vector<std::string>{});
}

TEST_F(PackageCheckTest, EachInconsistencyIsReportedOnItsLine) {
  // In the row with many runs, the count is 40 and the even positions 2 to 16 are present. The
  // gaps are the eight single positions 1, 3, ... 15, which are named, and 17 to 40, which is the
  // "1 more runs". In the row with count -1, the value wraps to 4294967295, and the whole gap is
  // given as one range instead of name by name.
  const struct {
    const char* what;
    std::string text;  // after kHeader, whose two lines come first
    // The complete list: an extra finding fails the row just as a missing one does. A binding that
    // is absent is reported on the line that lists the property, an empty one on its own line.
    std::vector<std::string> findings;
  } cases[] = {
      {"names missing below the count",
       "[Properties]\r\nNumber of Properties=4\r\nProperty1=A\r\nProperty3=C\r\n[A]\r\n"
       "CalcRoutine=r\r\nObjectDisplayName=d\r\n[C]\r\nCalcRoutine=r\r\nObjectDisplayName=d\r\n",
       {"4 count-missing-names: Number of Properties is 4, but the file has no Property2, "
        "Property4"}},
      {"many runs missing",
       "[Properties]\r\nNumber of Properties=40\r\nProperty2=A\r\nProperty4=A\r\nProperty6=A\r\n"
       "Property8=A\r\nProperty10=A\r\nProperty12=A\r\nProperty14=A\r\nProperty16=A\r\n",
       {"4 count-missing-names: Number of Properties is 40, but the file has no Property1, "
        "Property3, Property5, Property7, Property9, Property11, Property13, Property15 and 1 "
        "more runs"}},
      {"names beyond the count",
       "[Properties]\r\nNumber of Properties=0\r\nProperty1=A\r\n",
       {"5 name-beyond-count: Property1 lies beyond Number of Properties (0); readers ignore it"}},
      {"names without a count",
       "[Properties]\r\nProperty1=A\r\n",
       {"4 count-unreadable: Property1 is present but Number of Properties is absent; readers "
        "list no properties"}},
      {"an empty count",
       "[Properties]\r\nNumber of Properties=\r\nProperty1=A\r\n",
       {"4 count-unreadable: Number of Properties is empty; readers get no property list"}},
      {"a count that is not plain decimal",
       "[Properties]\r\nNumber of Properties=-1\r\n",
       {"4 count-unreadable: Number of Properties \"-1\" reads as 4294967295",
        "4 count-missing-names: Number of Properties is 4294967295, but the file has no Property1 "
        "to Property4294967295"}},
      {"listed properties without bindings",
       "[Properties]\r\nNumber of Properties=2\r\nProperty1=A\r\nProperty2=B\r\n[B]\r\n"
       "CalcRoutine=\r\nObjectDisplayName=d\r\n",
       {"5 missing-binding: property \"A\" has no CalcRoutine binding",
        "5 missing-binding: property \"A\" has no ObjectDisplayName binding",
        "8 missing-binding: property \"B\" has an empty CalcRoutine"}},
      {"an empty name that ends the list",
       "[Properties]\r\nNumber of Properties=2\r\nProperty1=\r\nProperty2=B\r\n",
       {"5 name-empty: Property1 is empty; readers stop there and get no property list"}},
      {"a listed name that reads as absent",
       "[Properties]\r\nNumber of Properties=1\r\nProperty1=Invalid\r\n",
       {"5 name-absent: Property1 holds \"Invalid\", which reads as absent"}},
      {"repeated sections and keys",
       "[Flash]\r\nCalcRoutine=a\r\ncalcroutine = b\r\n[ flash ]\r\nObjectDisplayName=c\r\n",
       {"5 duplicate-key: key calcroutine repeats the one on line 4; readers use only the first",
        "6 duplicate-section: section [flash] repeats the one on line 3; readers use only the "
        "first"}},
      {"lines readers skip",
       "[Flash]\r\n; a comment\r\n\r\njust words\r\n=no key\r\n[unclosed\r\n",
       {"6 key-without-value: key just words has no '=' and no value; readers find it and read "
        "it as absent",
        "7 unreadable-line: neither a section, an entry nor a comment; readers skip it",
        "8 unreadable-line: neither a section, an entry nor a comment; readers skip it"}},
      {"a key line that hides the entry after it",
       "[Flash]\r\nCalcRoutine\r\nCalcRoutine=x\r\n",
       {"4 key-without-value: key CalcRoutine has no '=' and no value; readers find it and read "
        "it as absent",
        "5 duplicate-key: key CalcRoutine repeats the one on line 4; readers use only the first"}},
      {"a value that reads as absent",
       "[Flash]\r\nCalcRoutine=Invalid\r\n",
       {"4 sentinel-value: CalcRoutine holds \"Invalid\", which reads as absent"}},
      {"a begin marker without an end marker",
       "[Flash]\r\n[Begin BKP File]\r\nraw\r\n[end bkp file]\r\n",
       {"4 block-not-ended: the backup block has no end marker, so it runs to the end of the "
        "file"}},
      {"text after the block",
       "[Begin BKP File]\r\nraw\r\n[End BKP File]\r\n\r\n[Late]\r\nkey=v\r\n",
       {"7 text-after-block: text after the backup block's end marker"}},
      {"a marker that is not exact",
       "[Flash]\r\n[Begin BKP File] \r\n",
       {"4 marker-lookalike: not exactly [Begin BKP File], so readers take it for a section, not "
        "a backup block marker"}},
      {"an end marker with no block",
       "[End BKP File]\r\n",
       {"3 marker-lookalike: [End BKP File] without a begin marker before it, so readers take it "
        "for a section"}},
      {"position keys no read asks for",
       "[Properties]\r\nNumber of Properties=0\r\nProperty01=A\r\nProperty0=B\r\n"
       "property4294967296=C\r\nPropertyX=D\r\n",
       {"5 position-never-read: key Property01 is never read: positions count 1, 2, ... without "
        "leading zeros",
        "6 position-never-read: key Property0 is never read: positions count 1, 2, ... without "
        "leading zeros",
        "7 position-never-read: key property4294967296 is never read: positions count 1, 2, ... "
        "without leading zeros"}},
  };
  // Among the position keys, property4294967296 is one past the largest 32-bit count, while
  // PropertyX has no digits after the prefix and gives no finding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A mismatch does not end the loop, so one run shows every row that differs.
    EXPECT_EQ(Check(kHeader + c.text), c.findings);
  }
}

TEST_F(PackageCheckTest, TheFileAsAWholeAndTheObjectType) {
  const struct {
    const char* what;
    std::string text;
    // The object type messages also state what a reader ends up with: abc gives 0, and 12abc gives
    // its leading digits, 12. A plain negative number with spaces around the equals sign gives no
    // finding.
    std::vector<std::string> findings;
  } cases[] = {
      {"an empty file", "", {"0 empty-file: the file is empty"}},
      {"no header section",
       "stray=1\r\n[Flash]\r\n",
       {"0 no-header-section: no [Property Package Details] section; readers find no header "
        "fields",
        "1 entry-outside-section: entry before the first section; readers never find it"}},
      {"a header section only after the block",
       "[Begin BKP File]\r\n[End BKP File]\r\n[Property Package Details]\r\n",
       {"3 text-after-block: text after the backup block's end marker"}},
      {"an object type that is no number",
       "[Property Package Details]\r\nObject Type=abc\r\n",
       {"2 object-type-not-number: Object Type \"abc\" is not a plain number; readers get 0"}},
      {"an object type with a tail",
       "[Property Package Details]\r\nObject Type=12abc\r\n",
       {"2 object-type-not-number: Object Type \"12abc\" is not a plain number; readers get 12"}},
      {"an empty object type",
       "[Property Package Details]\r\nObject Type=\r\n",
       {"2 object-type-not-number: Object Type is empty; readers get no object type"}},
      {"a negative object type", "[Property Package Details]\r\nObject Type = -5\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The text is passed as it stands, since a header put in front would hide the cases about an
    // empty file and a missing header section.
    EXPECT_EQ(Check(c.text), c.findings);
  }
}

// Relies on the kinds being numbered 1 to 19 without a gap. A new kind at the end needs both the
// loop bound and the out-of-range value 20 below moved up by one.
TEST_F(PackageCheckTest, KindNamesAreDistinctAndStable) {
  std::set<std::string> names;
  for (int kind = 1; kind <= 19; ++kind) {
    // Held as a std::string so that the comparison below is by content, not by pointer.
    const std::string name = FindingKindName(static_cast<FindingKind>(kind));
    SCOPED_TRACE(name);
    EXPECT_NE(name, "unknown") << kind;
    // The insertion reports false when an earlier kind already gave the same name.
    EXPECT_TRUE(names.insert(name).second);
  }
  // Distinctness alone would let a name change unnoticed; these two are pinned to their exact
  // spelling.
  EXPECT_STREQ(FindingKindName(FindingKind::kMissingBinding), "missing-binding");
  EXPECT_STREQ(FindingKindName(FindingKind::kKeyWithoutValue), "key-without-value");
  // The values just outside the range on either side must give the fallback name.
  EXPECT_STREQ(FindingKindName(static_cast<FindingKind>(0)), "unknown");
  EXPECT_STREQ(FindingKindName(static_cast<FindingKind>(20)), "unknown");
}

// A failed check must return false, leave the caller's list as it was and record the reason
// together with the path.
TEST_F(PackageCheckTest, AFileThatCannotBeReadIsNotChecked) {
  // A directory under a package's name exists but is no regular file, which has to be told apart
  // from missing.pkg, a path that is never created.
  std::filesystem::create_directory(File("directory.pkg"));
  const struct {
    std::string path;
    ErrorCode code;
  } cases[] = {
      {File("missing.pkg"), ErrorCode::kNotFound},
      {File("directory.pkg"), ErrorCode::kNotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Filled anew for each row with an entry the checker did not make, so that clearing, replacing
    // or adding to the list would show.
    std::vector<Finding> findings = {{7, FindingKind::kEmptyFile, "kept"}};
    EXPECT_FALSE(CheckPackage(c.path, findings));
    // Fatal, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].message, "kept");
    // The two rows expect different codes, so a record left over from the first row would fail the
    // second.
    EXPECT_EQ(LastFailure().code, c.code);
    EXPECT_EQ(LastFailure().path, c.path);
  }
}

}  // namespace
