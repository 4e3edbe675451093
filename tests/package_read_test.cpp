// The whole-package read: every field in one load, told apart as absent,
// empty or stored, and read failures reported rather than read as an empty
// package.

#if !defined(_WIN32)
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/fault_guard.h"
#include "support/test_support.h"
#include "velkfile/Package.h"

namespace {

using velkfile::ErrorCode;
using velkfile::FieldState;
using velkfile::LastFailure;
using velkfile::PackageContents;
using velkfile::PackageField;
using velkfile::ReadPackage;
using velkfile::testing::FileTest;
#if !defined(_WIN32)
using velkfile::testing::RunInChild;
#endif
using velkfile::testing::WriteBytes;
namespace faults = velkfile::platform::faults;
using namespace std::string_literals;

// The system's codes, as the platform layer reports them and as the fault
// seam injects them.
#if defined(_WIN32)
constexpr int kMissingError = 2;   // ERROR_FILE_NOT_FOUND
constexpr int kDeniedError = 5;    // ERROR_ACCESS_DENIED
constexpr int kFailingError = 23;  // ERROR_CRC: the disk failed to give the data
#else
constexpr int kMissingError = ENOENT;
constexpr int kDeniedError = EACCES;
constexpr int kFailingError = EIO;
#endif

// With no default, a compiler that warns of unhandled enumerators points here when a state is
// added. The "?" is for a value outside the enumeration.
const char* StateName(FieldState state) {
  switch (state) {
    case FieldState::kAbsent:
      return "absent";
    case FieldState::kEmpty:
      return "empty";
    case FieldState::kStored:
      return "stored";
  }
  return "?";
}

// A field as "state:value@line", so a table row states all three at once.
std::string Show(const PackageField& field) {
  return std::string(StateName(field.state)) + ":" + std::string(field.value) + "@" +
         std::to_string(field.line);
}

class PackageReadTest : public FileTest {
 protected:
  // As a member it is built before the test body runs and goes after it, so it spans all the reads
  // of a test.
  const velkfile::testing::FaultGuard m_faults;

  // The file name matters for a package that gives no name, as one is then derived from the path.
  // A successful read must also leave no failure behind, which is checked here for each test that
  // uses this.
  PackageContents Read(const std::string& text, const std::string& name = "Water.pkg") {
    WriteBytes(File(name), text);
    PackageContents contents;
    EXPECT_TRUE(ReadPackage(File(name), contents)) << LastFailure().message;
    EXPECT_EQ(LastFailure().code, ErrorCode::kNone);
    return contents;
  }
};

TEST_F(PackageReadTest, HeaderFieldsAreToldApartAsTheirReadsTellThem) {
  const std::string long300(300, 'x');
  const struct {
    std::string entry;  // the line after the section header
    std::string field;
    int value;  // the leading integer, for Object Type
  } cases[] = {
      {"Object Type=12abc", "stored:12abc@2", 12},
      {"Object Type=abc", "stored:abc@2", 0},
      {"Object Type = -5 ", "stored:-5@2", -5},
      {"Object Type=", "empty:@2", 0},
      {"Object Type=Invalid", "absent:@2", 0},
      {"object type=invalid", "stored:invalid@2", 0},
      {"Object Type=\" 7 \"", "stored: 7 @2", 7},
      {"Object Type=" + long300, "stored:" + long300.substr(0, 254) + "@2", 0},
      {"Object Type=Invalid\0tail"s, "absent:@2", 0},
      {"Object Type=\0tail"s, "empty:@2", 0},
      {"Other=1", "absent:@0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const PackageContents contents = Read("[Property Package Details]\r\n" + c.entry + "\r\n");
    EXPECT_EQ(Show(contents.objectType), c.field);
    EXPECT_EQ(contents.objectTypeValue, c.value);
  }
}

// The values are views into the contents' own text: a copy keeps them when
// the original goes, and each ends with a zero byte there, whatever stood
// after it in the file (a quote, a blank, the line end, a part cut off).
TEST_F(PackageReadTest, ValuesOutliveTheContentsTheyWereCopiedFromAndEndWithAZeroByte) {
  const std::string long300(300, 'n');
  // The optional lets the test destroy the original at a chosen point. The line ends are mixed on
  // purpose: CR LF, LF, a lone CR after the count and none after "Ice".
  std::optional<PackageContents> read = Read(
      "[Property Package Details]\r\nObject Type=\"3\"\r\nProperty Package Name=Water \n"
      "Property Package Description=" +
      long300 + "\r\n[Properties]\r\nNumber of Properties=1\rProperty1=Ice");
  const PackageContents copy = *read;
  // From here the copy stands alone: a view that still pointed into the original's text would
  // dangle.
  read.reset();
  // The third value is cut from 300 characters to 254, so in the file an "n" followed it, not a
  // line end. at() throws if the list is empty, where an unchecked index would be undefined.
  const std::pair<const PackageField*, std::string> expected[] = {
      {&copy.objectType, "3"},
      {&copy.name, "Water"},
      {&copy.description, long300.substr(0, 254)},
      {&copy.propertyCount, "1"},
      {&copy.properties.at(0).name, "Ice"},
  };
  for (const auto& [field, value] : expected) {
    SCOPED_TRACE(value);
    EXPECT_EQ(field->value, value);
    // Reads one byte past the end of the view, which is valid just because the contents keep a
    // zero byte there.
    EXPECT_EQ(field->value.data()[field->value.size()], '\0');
  }
}

TEST_F(PackageReadTest, TheNameIsDerivedFromThePathOnlyWhenAbsent) {
  // The last extension goes, so "Water.old.ext" gives "Water.old". "Water" has no dot and ".Water"
  // has nothing before it, so neither gives a name. An empty name in the file counts as a name and
  // stops the derivation.
  const struct {
    std::string entry;
    std::string file;
    std::string derived;
  } cases[] = {
      {"", "Water.old.ext", "Water.old"},
      {"Property Package Name=Invalid", "Water.pkg", "Water"},
      {"Property Package Name=Steam", "Water.pkg", ""},
      {"Property Package Name=", "Water.pkg", ""},
      {"", "Water", ""},
      {"", ".Water", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry + " in " + c.file);
    const PackageContents contents =
        Read("[Property Package Details]\r\n" + c.entry + "\r\n", c.file);
    EXPECT_EQ(contents.derivedName, c.derived);
  }
}

TEST_F(PackageReadTest, TheListIsReadAsGetPropListReadsIt) {
  const struct {
    const char* what;
    std::string entries;  // of section Properties
    std::string count;
    std::vector<std::string> names;  // one per listed position, as Show gives it
    // The first position with an empty name, or 0 if there is none. Later positions stay in the
    // list: "B" is listed second although the stop is at 1.
    unsigned stopsAt;
    bool absurd;
  } cases[] = {
      {"a position without its key",
       "Number of Properties=3\r\nProperty1=Water\r\nProperty3=Methanol\r\n",
       "stored:3@2",
       {"stored:Water@3", "absent:@0", "stored:Methanol@4"},
       0,
       false},
      {"an empty name stops the list",
       "Number of Properties=2\r\nProperty1=\r\nProperty2=B\r\n",
       "stored:2@2",
       {"empty:@3", "stored:B@4"},
       1,
       false},
      {"names beyond the count are not listed",
       "Property3=C\r\nNumber of Properties=2\r\nProperty2=B\r\nProperty1=A\r\n",
       "stored:2@3",
       {"stored:A@5", "stored:B@4"},
       0,
       false},
      {"only the first key of a position counts",
       "Number of Properties=1\r\nProperty1=A\r\nproperty1=B\r\n",
       "stored:1@2",
       {"stored:A@3"},
       0,
       false},
      {"a name that reads as absent",
       "Number of Properties=1\r\nProperty1=Invalid\r\n",
       "stored:1@2",
       {"absent:@3"},
       0,
       false},
      {"a count no file of this size could fill",
       "Number of Properties=-1\r\nProperty2=B\r\nProperty1=\r\n",
       "stored:-1@2",
       {"empty:@4", "stored:B@3"},
       1,
       true},
      {"no count", "Property1=A\r\n", "absent:@0", {}, 0, false},
      {"an empty count", "Number of Properties=\r\nProperty1=A\r\n", "empty:@2", {}, 0, false},
      {"a count of zero", "Number of Properties=0\r\nProperty1=A\r\n", "stored:0@2", {}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PackageContents contents = Read("[Properties]\r\n" + c.entries);
    EXPECT_EQ(Show(contents.propertyCount), c.count);
    std::vector<std::string> names;
    for (const auto& property : contents.properties) names.push_back(Show(property.name));
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(contents.listStopsAt, c.stopsAt);
    EXPECT_EQ(contents.countAbsurd, c.absurd);
  }
}

TEST_F(PackageReadTest, PositionsAreTheirKeysAndAbsurdCountsListOnlyWhatIsPresent) {
  // 4294967295 is beyond the range of int and is read as the largest int, 2147483647. The list
  // then holds one element, for the one key present, and not one for each position counted.
  const PackageContents contents =
      Read("[Properties]\r\nNumber of Properties=4294967295\r\nProperty7=G\r\n");
  EXPECT_EQ(contents.propertyCountValue, 2147483647u);
  ASSERT_EQ(contents.properties.size(), 1u);
  // Element 0 holds position 7, so a position must be taken from the element and not worked out
  // from its index.
  EXPECT_EQ(contents.properties[0].position, 7u);
  EXPECT_TRUE(contents.countAbsurd);
}

TEST_F(PackageReadTest, BindingsComeFromTheSectionNamedAfterEachStoredName) {
  const PackageContents contents = Read(
      "[Properties]\r\nNumber of Properties=4\r\nProperty1=\" Water\"\r\nProperty2=a]b\r\n"
      "Property3=Flash\r\nProperty4=Invalid\r\n"
      "[ water ]\r\nCalcRoutine=Ideal\r\nObjectDisplayName=\r\n"
      "[a]b]\r\nCalcRoutine=never\r\n"
      "[Flash]\r\nCalcRoutine=Flashing\r\n"
      "[Invalid]\r\nCalcRoutine=never\r\n");
  // Has to be fatal, because the loop below indexes four elements.
  ASSERT_EQ(contents.properties.size(), 4u);
  const struct {
    std::string routine;
    std::string display;
  } expected[] = {
      {"stored:Ideal@8", "empty:@9"},
      {"absent:@0", "absent:@0"},  // a name that can never be a section
      {"stored:Flashing@13", "absent:@0"},
      {"absent:@0", "absent:@0"},  // a name that reads as absent has no binding read
  };
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Show(contents.properties[i].binding.routine), expected[i].routine);
    EXPECT_EQ(Show(contents.properties[i].binding.display), expected[i].display);
  }
  EXPECT_EQ(Show(contents.flash.routine), "stored:Flashing@13");
}

TEST_F(PackageReadTest, TheBlockIsWhatTheBlockOperationsSee) {
  // Markers have to match exactly: "[end bkp file]" is taken as a line of the block, and a
  // byte-order mark in front of the begin marker hides the block.
  const struct {
    const char* what;
    std::string text;
    // `empty` is not the same as having no lines. A begin marker on the last line has no lines and
    // is not empty, while no block at all, or an end marker right after the begin marker, is.
    bool present, ended, empty;
    std::vector<std::string> lines;
    int beginLine, endLine;
  } cases[] = {
      {"no block", "[Flash]\r\n", false, false, true, {}, 0, 0},
      {"an empty block",
       "[Flash]\r\n[Begin BKP File]\r\n[End BKP File]",
       true,
       true,
       true,
       {},
       2,
       3},
      {"lines kept raw",
       "[Begin BKP File]\r\n a=b \r\n\r\nx\ry\n[Begin BKP File]\r\n[End BKP File]\r\n",
       true,
       true,
       false,
       {" a=b ", "", "x\ry", "[Begin BKP File]"},
       1,
       6},
      {"no end marker",
       "[Begin BKP File]\r\nraw\r\n[end bkp file]",
       true,
       false,
       false,
       {"raw", "[end bkp file]"},
       1,
       0},
      {"a begin marker on the last line",
       "[Flash]\r\n[Begin BKP File]\r\n",
       true,
       false,
       false,
       {},
       2,
       0},
      {"a begin marker behind a byte-order mark",
       "\xEF\xBB\xBF[Begin BKP File]\r\nraw\r\n[End BKP File]\r\n",
       false,
       false,
       true,
       {},
       0,
       0},
      {"only the first block counts",
       "[Begin BKP File]\r\na\r\n[End BKP File]\r\n[Begin BKP File]\r\nb\r\n[End BKP File]\r\n",
       true,
       true,
       false,
       {"a"},
       1,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PackageContents contents = Read(c.text);
    EXPECT_EQ(contents.block.present, c.present);
    EXPECT_EQ(contents.block.ended, c.ended);
    EXPECT_EQ(contents.block.empty, c.empty);
    EXPECT_EQ(std::vector<std::string>(contents.block.lines.begin(), contents.block.lines.end()),
              c.lines);
    EXPECT_EQ(contents.block.beginLine, c.beginLine);
    EXPECT_EQ(contents.block.endLine, c.endLine);
  }
}

// The failure the read reports, with `contents` as the caller left it.
void ExpectReadFails(const std::string& path, ErrorCode code, int systemError) {
  PackageContents contents;
  // A mark that the read must leave in place: if a failed read cleared or replaced the contents,
  // it would be gone.
  contents.name.value = "keep";
  EXPECT_FALSE(ReadPackage(path, contents));
  EXPECT_EQ(contents.name.value, "keep");
  const velkfile::Failure& failure = LastFailure();
  EXPECT_EQ(failure.code, code) << failure.message;
  if (systemError != 0) {
    EXPECT_EQ(failure.systemError, systemError);
  }
  EXPECT_EQ(failure.path, path);
  EXPECT_NE(failure.message.find(path), std::string::npos) << failure.message;
}

TEST_F(PackageReadTest, AFileThatCannotBeReadIsAFailureNotAnEmptyPackage) {
  std::filesystem::create_directory(File("directory.pkg"));
  // Reads well by itself, so in the rows with a fault the fault is the sole reason to fail.
  WriteBytes(File("Water.pkg"), "[Property Package Details]\r\nObject Type=1\r\n");
  const struct {
    const char* what;
    std::string path;
    // Not used when faultError is 0; kOpen just fills the member in those rows.
    faults::Op fault;
    int faultError;  // 0: no fault
    ErrorCode code;
    int systemError;  // 0: whatever the system says
  } cases[] = {
      {"missing", File("missing.pkg"), faults::Op::kOpen, 0, ErrorCode::kNotFound, kMissingError},
      {"missing directory", File("no/Water.pkg"), faults::Op::kOpen, 0, ErrorCode::kNotFound, 0},
      {"a directory", File("directory.pkg"), faults::Op::kOpen, 0, ErrorCode::kNotRegularFile, 0},
      {"a failing read", File("Water.pkg"), faults::Op::kRead, kFailingError, ErrorCode::kReadError,
       kFailingError},
      {"a refused open", File("Water.pkg"), faults::Op::kOpen, kDeniedError,
       ErrorCode::kPermissionDenied, kDeniedError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that its scope is one row, apart from the fixture's own guard.
    const velkfile::testing::FaultGuard fault;
    // Set last, right before the read, so that the first such call is the one the read makes.
    if (c.faultError != 0) faults::FailNth(c.fault, 1, c.faultError);
    ExpectReadFails(c.path, c.code, c.systemError);
  }
}

TEST_F(PackageReadTest, AFileLargerThanAnyPackageIsRefusedUnread) {
  // Sparse: it takes no disk, and is refused before a byte is read.
  const std::string path = File("huge.pkg");
  WriteBytes(path, "[Property Package Details]\r\n");
  // One byte above the limit is the smallest size that must be refused.
  std::filesystem::resize_file(path, velkfile::platform::kLargestLoadableBytes + 1);
  ExpectReadFails(path, ErrorCode::kOutOfMemory, 0);
}

#if !defined(_WIN32)
TEST_F(PackageReadTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  // Nobody opens the other end. A plain blocking open for reading would wait for a writer and hang
  // the test.
  ASSERT_EQ(mkfifo(File("fifo.pkg").c_str(), 0644), 0);
  ExpectReadFails(File("fifo.pkg"), ErrorCode::kNotRegularFile, 0);
}

TEST_F(PackageReadTest, AFileTheUserMayNotReadIsPermissionDenied) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // The directory lets the user in; only the file's bits keep it out.
  ASSERT_EQ(chmod(Dir().c_str(), 0711), 0);
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Property Package Details]\r\nObject Type=1\r\n");
  // Only the owner may read the file now, and nobody is not its owner.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Copied out at once, because getpwnam returns storage that a later lookup may overwrite.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // Runs in a child because the change of user cannot be taken back, and the parent still needs
  // its own. The child answers with a text, which is empty when the read failed as expected.
  const std::string report = RunInChild([&]() -> std::string {
    // The order matters: after setuid the process has no right left to change its groups, so those
    // go first. This takes a privileged user; for others the first call fails and the report says
    // so.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
      return "could not become nobody";
    }
    PackageContents contents;
    if (ReadPackage(path, contents)) return "the read succeeded";
    const velkfile::Failure& failure = LastFailure();
    if (failure.code != ErrorCode::kPermissionDenied || failure.systemError != EACCES) {
      return std::string("the read failed with ") + ErrorCodeName(failure.code) + ", " +
             std::to_string(failure.systemError);
    }
    return "";
  });
  EXPECT_EQ(report, "");
}
#endif

TEST_F(PackageReadTest, ASuccessfulReadClearsTheLastFailure) {
  PackageContents contents;
  EXPECT_FALSE(ReadPackage(File("missing.pkg"), contents));
  // Makes sure that there is a failure to clear; otherwise the read below would prove nothing.
  ASSERT_EQ(LastFailure().code, ErrorCode::kNotFound);
  // An empty file is a good read with no fields in it. Read itself checks that the code is back to
  // kNone.
  Read("");
}

}  // namespace
