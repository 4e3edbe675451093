// Property list: the number of properties and the names stored under
// Property1, Property2, ...

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory.h"
#include "profile/profile_store.h"
#include "support/fault_guard.h"
#include "support/test_support.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::FromArray;
using velkfile::testing::ReadBytes;
using velkfile::testing::ToArray;
#if !defined(_WIN32)
using velkfile::testing::RunInChild;
#endif
using velkfile::testing::WriteBytes;
namespace faults = velkfile::platform::faults;
using namespace std::string_literals;

using Names = std::vector<std::string>;

// Every entry must bring its own line end; the tests vary CR, LF and a missing last one on
// purpose.
std::string Properties(const std::string& entries) {
  return "[Properties]\r\n" + entries;
}

// Each call to Package() builds a new object on the same path, so what one call writes and another
// reads passes through the file and not through the object.
class PropertyListTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;
  std::string Path() const { return File("Water.pkg"); }
  CVELKFile Package() const { return CVELKFile(Path().c_str()); }
};

// The result is the length of the stored text, not a success flag: "12abc" gives count 12 and
// result 5. An absent key reads as the default "Invalid", hence 7, and leaves the count alone. The
// lower-case "invalid" is ordinary text without digits, so it also gives 7 but sets the count to
// 0.
TEST_F(PropertyListTest, CountReadsTheLeadingIntegerOfWhatIsStored) {
  struct Case {
    const char* file;  // nullptr: no file at all
    unsigned count;
    int result;
  };
  // The two large values part ways: "-1" wraps to 4294967295, while "4294967295" is held at
  // 2147483647, the largest signed 32-bit value.
  const Case cases[] = {
      {nullptr, 99, 7},
      {"[Property Package Details]\r\nObject Type=1\r\n", 99, 7},
      {"[Properties]\r\nProperty1=Water\r\n", 99, 7},
      {"[Properties]\r\nNumber of Properties=\r\n", 99, 0},
      {"[Properties]\r\nNumber of Properties=Invalid\r\n", 99, 7},
      {"[Properties]\r\nNumber of Properties=invalid\r\n", 0, 7},
      {"[Properties]\r\nNumber of Properties=12\r\n", 12, 2},
      {"[Properties]\r\nNumber of Properties=12abc\r\n", 12, 5},
      {"[Properties]\r\nNumber of Properties=abc\r\n", 0, 3},
      {"[Properties]\r\nNumber of Properties=-1\r\n", 4294967295u, 2},
      {"[Properties]\r\nNumber of Properties=4294967295\r\n", 2147483647u, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file != nullptr ? c.file : "(no file)");
    // The file of the previous case must go first, or the case without a file would read that one.
    std::remove(Path().c_str());
    if (c.file != nullptr) WriteBytes(Path(), c.file);
    // 99 is stored in no case, so finding it afterwards shows that the call did not touch the
    // count.
    unsigned count = 99;
    EXPECT_EQ(Package().ReadNoOfProperties(count), c.result);
    EXPECT_EQ(count, c.count);
  }
}

// Only the stored text is checked for the largest count, because it does not read back as the same
// number: the table above has 4294967295 coming back as 2147483647.
TEST_F(PropertyListTest, CountIsWrittenInUnsignedDecimal) {
  CVELKFile package = Package();
  ASSERT_NE(package.WriteNoOfProperties(4294967295u), 0);
  EXPECT_NE(ReadBytes(Path()).find("Number of Properties=4294967295"), std::string::npos);

  ASSERT_NE(package.WriteNoOfProperties(0), 0);
  EXPECT_NE(ReadBytes(Path()).find("Number of Properties=0"), std::string::npos);
  unsigned count = 99;
  EXPECT_EQ(package.ReadNoOfProperties(count), 1);
  EXPECT_EQ(count, 0u);
  // The two old names show that a stored count of 0 empties the array. The result is 0 here too,
  // so a result of 0 alone does not mean that the read failed.
  CStringArray names = ToArray({"x", "y"});
  EXPECT_EQ(package.GetPropList(names), 0);
  EXPECT_EQ(names.GetSize(), 0);
}

// The list as one profile read per key on an unchanging file gives it: the
// meaning the single-load reading must keep.
int ListByOneReadPerKey(const std::string& path, CStringArray& names) {
  // The array is sized before any name is read, so a position whose key is absent keeps its old
  // name, or is empty if the resize added it.
  CVELKFile package(path.c_str());
  unsigned count = 0;
  // An empty stored count gives 0 and returns before the resize, so the array stays whole. An
  // absent count gives 7 with count still 0, so the array is emptied below.
  if (package.ReadNoOfProperties(count) == 0) return 0;
  names.SetSize(static_cast<INT_PTR>(count));
  if (count == 0) return 0;
  unsigned result = 0;
  for (unsigned position = 1; position <= count; ++position) {
    // With a size of 255 the profile call stores at most 254 characters and the terminating null,
    // which is where longer names are cut.
    char buffer[256];
    const std::string key = velkfile::layout::PropertyKey(position);
    result = velkfile::profile::GetPrivateProfileStringA("Properties", key.c_str(), "Invalid",
                                                         buffer, 255, path.c_str());
    // An empty value ends the list here. Names already read stay replaced, and this position and
    // those after it keep what the resize left.
    if (result == 0) return 0;
    // "Invalid" is the default for an absent key, so a name stored with exactly that text cannot
    // be told from an absent one and is skipped as well.
    if (std::strcmp(buffer, "Invalid") != 0) names[static_cast<INT_PTR>(position - 1)] = buffer;
  }
  // This is the length of the last value read: 8 for a list ending in "Methanol", and 7 when the
  // last key is absent, from the default "Invalid".
  return static_cast<int>(result);
}

// One file with the array handed in and the array and result expected back. Names in before that
// differ from those in the file make it visible which positions were left alone.
struct ListCase {
  const char* label;
  std::string file;
  Names before;
  Names after;
  int result;
};

// Longer than the 254 characters a read can return, so the cut shows.
const std::string k300(300, 'n');

// Shared by the test with results written out and the test against one read per key. For example,
// "middle absent" asks for 3 names: the array of four shrinks to x, y, z, then positions 1 and 3
// are replaced and y stays. With an empty array the same file leaves "" at position 2. Where
// several values are empty, the lowest position stops the list, whatever the order of the lines.
std::vector<ListCase> ListCases() {
  return {
      {"three names",
       Properties("Number of Properties=3\r\nProperty1=Water\r\n"
                  "Property2=Ethanol\r\nProperty3=Methanol\r\n"),
       {"a", "b", "c", "d", "e"},
       {"Water", "Ethanol", "Methanol"},
       8},
      {"middle absent",
       Properties("Number of Properties=3\r\nProperty1=Water\r\n"
                  "Property3=Methanol\r\n"),
       {"x", "y", "z", "w"},
       {"Water", "y", "Methanol"},
       8},
      {"middle absent, empty array",
       Properties("Number of Properties=3\r\nProperty1=Water\r\n"
                  "Property3=Methanol\r\n"),
       {},
       {"Water", "", "Methanol"},
       8},
      {"last absent",
       Properties("Number of Properties=3\r\nProperty1=A\r\nProperty2=B\r\n"),
       {"x", "y", "z"},
       {"A", "B", "z"},
       7},
      {"empty value stops",
       Properties("Number of Properties=3\r\nProperty1=Water\r\n"
                  "Property2=\r\nProperty3=Methanol\r\n"),
       {"x", "y", "z", "w"},
       {"Water", "y", "z"},
       0},
      {"empty value stops, listed first",
       Properties("Number of Properties=3\r\n"
                  "Property3=C\r\nProperty2=\r\n"
                  "Property1=A\r\n"),
       {},
       {"A", "", ""},
       0},
      {"two empty values, the larger listed first",
       Properties("Number of Properties=3\r\nProperty3=\r\nProperty2=\r\nProperty1=A\r\n"),
       {"x", "y", "z"},
       {"A", "y", "z"},
       0},
      {"empty value beyond the count",
       Properties("Number of Properties=2\r\nProperty1=A\r\n"
                  "Property2=B\r\nProperty3=\r\n"),
       {},
       {"A", "B"},
       1},
      {"count below the keys",
       Properties("Number of Properties=2\r\nProperty1=A\r\n"
                  "Property2=Bb\r\nProperty3=C\r\nProperty4=D\r\n"
                  "Property5=E\r\n"),
       {},
       {"A", "Bb"},
       2},
      {"no count", Properties("Property1=A\r\n"), {"x", "y"}, {}, 0},
      {"count Invalid",
       Properties("Number of Properties=Invalid\r\nProperty1=A\r\n"),
       {"x", "y"},
       {},
       0},
      {"empty count",
       Properties("Number of Properties=\r\nProperty1=A\r\n"),
       {"x", "y"},
       {"x", "y"},
       0},
      {"name Invalid",
       Properties("Number of Properties=2\r\nProperty1=Invalid\r\n"
                  "Property2=Ethanol\r\n"),
       {"x"},
       {"x", "Ethanol"},
       7},
      {"count with text after it",
       Properties("Number of Properties=2 names\r\nProperty1=A\r\n"
                  "Property2=B\r\n"),
       {},
       {"A", "B"},
       1},
      {"long name cut",
       Properties("Number of Properties=1\r\nProperty1=" + k300 + "\r\n"),
       {},
       {k300.substr(0, 254)},
       254},
      {"keys out of order, other case, blanks around",
       Properties("Number of Properties=3\r\nPROPERTY3=C\r\n  property1 = A\r\nProperty2\t=B\r\n"),
       {},
       {"A", "B", "C"},
       1},
      {"not the %u form",
       Properties("Number of Properties=3\r\nProperty01=A\r\nProperty+2=B\r\n"
                  "Property 3=C\r\nProperty3x=D\r\nProperty0=E\r\n"),
       {"x", "y", "z"},
       {"x", "y", "z"},
       7},
      {"first of duplicate keys",
       Properties("Number of Properties=1\r\nProperty1=First\r\n"
                  "property1=Second\r\n"),
       {},
       {"First"},
       5},
      {"keys of other sections",
       Properties("Number of Properties=2\r\nProperty1=A\r\n") + "[Water]\r\nProperty2=B\r\n",
       {},
       {"A", ""},
       7},
      {"keys inside the backup block",
       Properties("Number of Properties=2\r\nProperty1=A\r\n") +
           "[Begin BKP File]\r\n[Properties]\r\nProperty2=B\r\n[End BKP File]\r\n",
       {"x", "y"},
       {"A", "y"},
       7},
  };
}

TEST_F(PropertyListTest, ListFollowsTheStoredKeys) {
  for (const ListCase& c : ListCases()) {
    SCOPED_TRACE(c.label);
    WriteBytes(Path(), c.file);
    CStringArray names = ToArray(c.before);
    EXPECT_EQ(Package().GetPropList(names), c.result);
    EXPECT_EQ(FromArray(names), c.after);
  }
}

// No expected values are written out for the odd files; the read per key supplies them. Both the
// result and the whole array must agree.
TEST_F(PropertyListTest, ListEqualsOneReadPerKeyOnOddFiles) {
  std::vector<std::string> files;
  for (const ListCase& c : ListCases()) files.push_back(c.file);
  // A file added here needs at least as many lines as its count: GetPropList refuses a larger
  // count, while the read per key has no such limit and the two would differ. The s suffix keeps
  // the null bytes inside the third file's text. Property4294967296 would become position 0 if its
  // number were cut to 32 bits.
  const std::string odd[] = {
      Properties("Number of Properties=4\r\nProperty1=\"Invalid\"\r\nProperty2=' two '\r\n"
                 ";Property3=commented\r\nProperty3\r\nProperty4=  four  \r\n"),
      Properties("Number of Properties=3\rProperty1=A\rProperty2=B\rProperty3=C\r"),
      Properties("Number of Properties=3\nProperty1=A\0B\nProperty3=\0\n"s),
      "[properties]\nnumber of properties=2\nproperty2=b\n[Properties]\nProperty1=second section\n",
      "\xEF\xBB\xBF[Properties]\nNumber of Properties=1\nProperty1=after a mark\n",
      Properties("Number of Properties=2\r\nProperty1=A"),
      Properties("Number of Properties=3\r\nProperty4294967296=A\r\nProperty2=\"\"\r\n"),
  };
  files.insert(files.end(), std::begin(odd), std::end(odd));
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // The empty array shows what the resize adds; the one with five names, more than any of these
    // counts, shows both the shortening and the old names kept at absent positions.
    for (const Names& before : {Names{}, Names{"p", "q", "r", "s", "t"}}) {
      WriteBytes(Path(), file);
      CStringArray expected = ToArray(before);
      CStringArray actual = ToArray(before);
      const int expectedResult = ListByOneReadPerKey(Path(), expected);
      EXPECT_EQ(Package().GetPropList(actual), expectedResult);
      EXPECT_EQ(FromArray(actual), FromArray(expected));
    }
  }
}

TEST_F(PropertyListTest, ListReachesTheLastOfALongCountWithoutListingTheRest) {
  // Comment lines give the file a line for each name of the count.
  std::string file = Properties(
      "Number of Properties=1000000\r\nProperty1=First\r\n"
      "Property1000000=Millionth\r\n");
  // The file would otherwise have four lines against a count of 1000000, and the list would be
  // refused before any name was read.
  for (int line = 0; line < 1000000; ++line) file += ";\n";
  WriteBytes(Path(), file);
  CStringArray names;
  // 9 is the length of "Millionth", so the read did get as far as the last position.
  EXPECT_EQ(Package().GetPropList(names), 9);
  // This must stop the test on failure, since the lines below index up to 999999.
  ASSERT_EQ(names.GetSize(), 1000000);
  EXPECT_EQ(names[0], "First");
  EXPECT_EQ(names[1], "");
  EXPECT_EQ(names[999999], "Millionth");
}

// Each name takes a line, so a count of more names than the file has lines
// can only come from a damaged or hostile file: the list is refused at once,
// with a cause of its own, and the array is left as it was. A count the
// lines could hold is read as before, however many of its names are absent.
TEST_F(PropertyListTest, CountOfMoreNamesThanTheFileHasLinesIsRefused) {
  // The -1 is a mark for this test only. A refused GetPropList returns 0, and the recorded failure
  // code tells it from the other reads that return 0.
  struct Case {
    const char* label;
    std::string file;
    int result;  // -1: refused
    Names after;
  };
  // The section line counts as a line too, and so does a last line without an end: the first file
  // has three lines for three names. A final line end starts no further line, so the second has
  // three for four. In the backup block only LF ends a line, so "b\rc" is one line and that file
  // has four for a count of 5.
  const Case cases[] = {
      {"as many names as lines",
       Properties("Number of Properties=3\r\nProperty1=A"),
       7,
       {"A", "y", "z"}},
      {"one more than the lines", Properties("Number of Properties=4\r\nProperty1=A\r\n"), -1, {}},
      {"lines ended by lone CRs",
       Properties("Number of Properties=4\rProperty1=A\r\r"),
       7,
       {"A", "y", "z", ""}},
      {"the block's lines count",
       Properties("Number of Properties=4\r\n[Begin BKP File]\r\nb"),
       7,
       {"x", "y", "z", ""}},
      {"a CR in the block ends no line",
       Properties("Number of Properties=5\r\n[Begin BKP File]\r\nb\rc"),
       -1,
       {}},
      {"a count of millions",
       Properties("Number of Properties=180000000\r\nProperty1=A\r\n"),
       -1,
       {}},
      {"the largest count", Properties("Number of Properties=-1\r\nProperty1=A\r\n"), -1, {}},
      {"the count after the names",
       Properties("Property2=B\r\nNumber of Properties=9\r\n"),
       -1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(Path(), c.file);
    // Three names against larger counts: a refusal that came after the resize would show as a
    // longer array.
    const Names before{"x", "y", "z"};
    CStringArray names = ToArray(before);
    const int result = Package().GetPropList(names);
    if (c.result < 0) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(velkfile::LastFailure().code, velkfile::ErrorCode::kCountBeyondFile);
      EXPECT_EQ(FromArray(names), before);
    } else {
      EXPECT_EQ(result, c.result);
      // Refused and accepted cases alternate, so this also shows that the code of an earlier
      // refusal is not still the last failure after a read that was accepted.
      EXPECT_NE(velkfile::LastFailure().code, velkfile::ErrorCode::kCountBeyondFile);
      EXPECT_EQ(FromArray(names), c.after);
    }
  }
}

// Bounding the memory takes a resource limit in a forked child, which only
// POSIX systems have.
#if !defined(_WIN32)
// A stored count can ask for billions of names. The resize must refuse at
// once, before the memory is committed; the child's peak size shows it was
// not. Where the address space cannot be limited (under sanitizers), the
// machine's own memory is the ceiling and cases it could hold are skipped.
TEST_F(PropertyListTest, HugeCountFailsFastWithBoundedMemory) {
  // The shift is done in rlim_t because 4 << 30 does not fit a 32-bit int. The limit comes to 4
  // GiB, and the peak allowed below it to 256 MiB.
  constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
  constexpr long kPeakKilobytes = 256 * 1024;
  // The count is the number that the stored text reads as, not the text itself: "-1" asks for
  // 4294967295 names and "4294967295" for 2147483647.
  const struct {
    const char* stored;
    unsigned count;
  } cases[] = {{"-1", 4294967295u},
               {"2000000000", 2000000000u},
               {"4294967295", 2147483647u},
               {"180000000", 180000000u}};
  const bool canLimitAddressSpace = velkfile::testing::CanLimitAddressSpace();
  for (const auto& c : cases) {
    // Without a limit the resize might succeed on a large machine. With 8 bytes to a CStringA,
    // 180000000 names take 1.44 billion bytes, so that case is skipped where more than this is
    // available.
    if (!canLimitAddressSpace &&
        velkfile::platform::AvailableMemoryBytes() / sizeof(CStringA) > c.count) {
      continue;
    }
    // The last name is stored under the count as read, so a key exists at the far end of the list
    // for each case.
    WriteBytes(Path(),
               Properties(std::string("Number of Properties=") + c.stored +
                          "\r\nProperty1=A\r\nProperty" + std::to_string(c.count) + "=Z\r\n"));
    // The address space limit and the peak memory figure belong to a whole process and the peak
    // never falls, so each case gets its own child. A failed check inside the child would not
    // reach the parent's test result, so problems come back as text and an empty report means
    // success.
    const std::string report = RunInChild([&]() -> std::string {
      if (canLimitAddressSpace) {
        const rlimit limit{kAddressSpace, kAddressSpace};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return "the address space could not be limited";
      }
      CStringArray names = ToArray({"keep"});
      std::string outcome;
      try {
        // Both a result of 0 and a CMemoryException count as a refusal; a list that comes back
        // with any other result is reported.
        const int result = Package().GetPropList(names);
        if (result != 0) outcome = "GetPropList returned " + std::to_string(result);
      } catch (CMemoryException* e) {
        // The exception is thrown by pointer, so the handler has to release it with Delete.
        e->Delete();
        if (FromArray(names) != Names{"keep"}) outcome = "the refused read changed the array";
      }
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      // ru_maxrss is in KiB on Linux, the same unit as the bound.
      if (usage.ru_maxrss >= kPeakKilobytes) {
        outcome += " peak " + std::to_string(usage.ru_maxrss) + " KiB";
      }
      return outcome;
    });
    EXPECT_EQ(report, "") << c.stored;
  }
}
#endif

TEST_F(PropertyListTest, ListIsReadFromOneLoadOfTheFile) {
  CVELKFile package = Package();
  CStringArray written = ToArray({"A", "B", "C"});
  ASSERT_EQ(package.WritePropNames(written), 1);
  // WritePropNames stores no count, so without this call the list would read as empty.
  ASSERT_NE(package.WriteNoOfProperties(3), 0);
  // Every open after the first fails: a second look at the file would see it
  // absent.
  CStringArray names;
  int result = 0;
  {
    // The guard starts only after both writes, so the first open it sees is the one made by
    // GetPropList.
    const velkfile::testing::FaultGuard fault(faults::Op::kOpen, 2, EIO, true);
    result = package.GetPropList(names);
  }
  EXPECT_EQ(result, 1);
  EXPECT_EQ(FromArray(names), (Names{"A", "B", "C"}));
}

TEST_F(PropertyListTest, WrittenNamesReadBack) {
  CVELKFile package = Package();
  CStringArray written = ToArray({"Water", "Ethanol", "Methanol"});
  ASSERT_EQ(package.WritePropNames(written), 1);
  ASSERT_NE(package.WriteNoOfProperties(3), 0);
  // The longer array must shrink to three names, and the empty one must grow to three.
  for (const Names& before : {Names{}, Names{"a", "b", "c", "d"}}) {
    CStringArray names = ToArray(before);
    EXPECT_EQ(package.GetPropList(names), 8);
    EXPECT_EQ(FromArray(names), (Names{"Water", "Ethanol", "Methanol"}));
  }
}

// Blanks around a plain stored value are dropped on reading, as " = A" in ListCases shows, so
// names with blanks or quotes at their ends test that writing protects them. Two names do not
// survive: the one of 300 characters is cut to 254, and "Invalid" reads as absent.
TEST_F(PropertyListTest, NamesComeBackAsWritten) {
  const Names written = {std::string(254, 'a'),
                         std::string(300, 'b'),
                         "W\xE4sser \xC4thanol",
                         "  blanks around  ",
                         "'quoted'",
                         "Invalid",
                         "a=b;c[d]"};
  const Names expected = {std::string(254, 'a'),
                          std::string(254, 'b'),
                          "W\xE4sser \xC4thanol",
                          "  blanks around  ",
                          "'quoted'",
                          "",
                          "a=b;c[d]"};
  CVELKFile package = Package();
  CStringArray names = ToArray(written);
  ASSERT_EQ(package.WritePropNames(names), 1);
  ASSERT_NE(package.WriteNoOfProperties(static_cast<unsigned>(written.size())), 0);
  // The array has to start empty, or the position of "Invalid" would keep an old name instead of
  // coming back as "".
  CStringArray read;
  EXPECT_EQ(package.GetPropList(read), 8);
  EXPECT_EQ(FromArray(read), expected);
}

// Writing accepts an empty name, but reading stops at it: "Methanol" is in the file under
// Property3 and still z stays in the array.
TEST_F(PropertyListTest, EmptyNameIsStoredAndStopsTheList) {
  CVELKFile package = Package();
  CStringArray written = ToArray({"Water", "", "Methanol"});
  ASSERT_EQ(package.WritePropNames(written), 1);
  ASSERT_NE(package.WriteNoOfProperties(3), 0);
  EXPECT_NE(ReadBytes(Path()).find("Property2=\r\n"), std::string::npos);
  CStringArray names = ToArray({"x", "y", "z"});
  EXPECT_EQ(package.GetPropList(names), 0);
  EXPECT_EQ(FromArray(names), (Names{"Water", "y", "z"}));
}

// Nothing to store counts as success, so the result is 1 even though no file comes into being.
TEST_F(PropertyListTest, EmptyArrayTouchesNoFile) {
  CStringArray empty;
  EXPECT_EQ(Package().WritePropNames(empty), 1);
  EXPECT_FALSE(Exists(Path()));
  const std::string before = Properties("Number of Properties=1\r\nProperty1=A\r\n");
  WriteBytes(Path(), before);
  // Not even a look at the file: every open would fail.
  {
    const velkfile::testing::FaultGuard fault(faults::Op::kOpen, 1, EIO, true);
    EXPECT_EQ(Package().WritePropNames(empty), 1);
  }
  EXPECT_EQ(ReadBytes(Path()), before);
}

// The count is not adjusted to the shorter list. It still says 4, so a reader would get New1,
// New2, c and d until the caller writes a new count.
TEST_F(PropertyListTest, ShorterListKeepsTheKeysBeyondIt) {
  WriteBytes(Path(), Properties("Number of Properties=4\r\nProperty1=a\r\nProperty2=b\r\n"
                                "Property3=c\r\nProperty4=d\r\n"));
  CStringArray names = ToArray({"New1", "New2"});
  EXPECT_EQ(Package().WritePropNames(names), 1);
  EXPECT_EQ(ReadBytes(Path()),
            Properties("Number of Properties=4\r\nProperty1=New1\r\nProperty2=New2\r\n"
                       "Property3=c\r\nProperty4=d\r\n"));
}

// A value lives on one line, so a name with a line end or a null byte cannot be stored. The write
// stops there with 0, yet N1 and N2 are saved and N4, though storable, is not. A result of 0
// therefore does not mean that the file is unchanged.
TEST_F(PropertyListTest, UnstorableNameSavesTheNamesBeforeIt) {
  const std::string before = Properties(
      "Number of Properties=4\r\nProperty1=a\r\nProperty2=b\r\n"
      "Property3=c\r\nProperty4=d\r\n");
  const std::string after = Properties(
      "Number of Properties=4\r\nProperty1=N1\r\n"
      "Property2=N2\r\nProperty3=c\r\nProperty4=d\r\n");
  // The last name is given its length of 3, because a constructor that looks for the terminating
  // null would stop after the x.
  for (const CStringA& bad : {CStringA("x\ny"), CStringA("x\ry"), CStringA("x\0y", 3)}) {
    WriteBytes(Path(), before);
    CStringArray names = ToArray({"N1", "N2"});
    names.Add(bad);
    names.Add("N4");
    EXPECT_EQ(Package().WritePropNames(names), 0);
    EXPECT_EQ(ReadBytes(Path()), after);
  }
}

// With no name before the bad one there is nothing to save, and B after it is not tried.
TEST_F(PropertyListTest, UnstorableFirstNameCreatesNoFile) {
  CStringArray names = ToArray({"x\ny", "B"});
  EXPECT_EQ(Package().WritePropNames(names), 0);
  EXPECT_FALSE(Exists(Path()));
}

// A save ends in a rename, so letting one rename pass and failing from the second on proves that
// the 200 names go out together.
TEST_F(PropertyListTest, ManyNamesAreSavedOnce) {
  Names written;
  for (int i = 1; i <= 200; ++i) written.push_back("Name" + std::to_string(i));
  CStringArray names = ToArray(written);
  // A second save of the file would fail.
  {
    const velkfile::testing::FaultGuard fault(faults::Op::kRename, 2, EIO, true);
    EXPECT_EQ(Package().WritePropNames(names), 1);
  }
  // Storing the count is a save of its own, with its own rename, so it has to come after the guard
  // has ended.
  ASSERT_NE(Package().WriteNoOfProperties(200), 0);
  CStringArray read;
  EXPECT_EQ(Package().GetPropList(read), 7);
  EXPECT_EQ(FromArray(read), written);
}

// 1001 names take the position through 9 to 10, 99 to 100 and 999 to 1000, so padding or a wrong
// digit would show. Comparing all the bytes also proves that no count line is written along with
// the names.
TEST_F(PropertyListTest, EachNameIsStoredUnderItsPositionInDecimal) {
  Names written;
  std::string expected;
  for (int i = 1; i <= 1001; ++i) {
    written.push_back("N" + std::to_string(i));
    expected += "Property" + std::to_string(i) + "=N" + std::to_string(i) + "\r\n";
  }
  CStringArray names = ToArray(written);
  EXPECT_EQ(Package().WritePropNames(names), 1);
  EXPECT_EQ(ReadBytes(Path()), Properties(expected));
}

// The three operations are steps of one save. Whichever fails, the result is 0 and neither name is
// stored, unlike an unstorable name, which keeps those before it.
TEST_F(PropertyListTest, FailedSaveLeavesTheFileAsItWas) {
  const std::string before = Properties("Number of Properties=1\r\nProperty1=a\r\n");
  for (const faults::Op op : {faults::Op::kWrite, faults::Op::kSync, faults::Op::kRename}) {
    WriteBytes(Path(), before);
    SCOPED_TRACE(faults::NameOf(op));
    {
      const velkfile::testing::FaultGuard fault(op, 1, EIO);
      CStringArray names = ToArray({"N1", "N2"});
      EXPECT_EQ(Package().WritePropNames(names), 0);
    }
    EXPECT_EQ(ReadBytes(Path()), before);
  }
}

// Reading empties the array here, just as it does for a section without a count, instead of
// leaving "A" in place.
TEST_F(PropertyListTest, DirectoryInPlaceOfTheFileRefusesEveryOperation) {
  const std::string dir = File("dir.pkg");
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  CVELKFile package(dir.c_str());
  CStringArray names = ToArray({"A"});
  EXPECT_EQ(package.WritePropNames(names), 0);
  EXPECT_EQ(package.WriteNoOfProperties(1), 0);
  EXPECT_EQ(package.GetPropList(names), 0);
  EXPECT_EQ(names.GetSize(), 0);
}

// All names within a list are alike and differ between the lists, so a single name from the other
// version makes the array equal to neither. Both lists have 300 names, so the count is stored once
// and stays right throughout.
TEST_F(PropertyListTest, ListIsNeverTornByAConcurrentWriter) {
  constexpr int kLength = 300;
  const Names lists[] = {Names(kLength, "first"), Names(kLength, "second")};
  CVELKFile package = Package();
  // The first list and its count are stored before the writer starts, so even the earliest read
  // finds a complete file.
  CStringArray initial = ToArray(lists[0]);
  ASSERT_EQ(package.WritePropNames(initial), 1);
  ASSERT_NE(package.WriteNoOfProperties(kLength), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The writer has its own object and arrays; the two threads share only the file and the done
    // flag.
    CVELKFile other(Path().c_str());
    for (int round = 0; !done.load(); ++round) {
      CStringArray names = ToArray(lists[round % 2]);
      other.WritePropNames(names);
    }
  });
  // A failed check ends the loop rather than the test, so the writer is
  // always stopped and joined.
  bool torn = false;
  for (int read = 0; read < 200 && !torn; ++read) {
    CStringArray names;
    const int result = package.GetPropList(names);
    const Names got = FromArray(names);
    torn = got != lists[0] && got != lists[1];
    EXPECT_FALSE(torn) << "torn list at read " << read;
    if (!torn) {
      // Reached only when the array equals one of the lists, so back() has a name to return:
      // "first" gives 5 and "second" gives 6.
      EXPECT_EQ(result, static_cast<int>(got.back().size())) << "read " << read;
    }
  }
  // The writer loops until it sees this flag, so joining before setting it would wait forever.
  done = true;
  writer.join();
}

}  // namespace
