// Header fields: object type, package name and description.

#include <string>

#include "support/test_support.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;

class HeaderFieldsTest : public FileTest {
 protected:
  std::string Path() const { return File("Water.pkg"); }
  CVELKFile Package() const { return CVELKFile(Path().c_str()); }
  // Replaces the whole file; an empty string leaves the section without keys.
  void Store(const std::string& entries) {
    WriteBytes(Path(), "[Property Package Details]\r\n" + entries);
  }
};

TEST_F(HeaderFieldsTest, ObjectTypeReadsTheLeadingIntegerOfWhatIsStored) {
  struct Case {
    const char* stored;  // nullptr: no such key
    int result;
    int type;
  };
  // The result is the length of the value read, not of the number in it: "12abc" gives 5 and type
  // 12, and " +7" gives 2 because the leading blank is dropped. An absent key answers 7, the
  // length of "Invalid", and leaves the preset 99; an empty value leaves it too, but answers 0.
  // The lower-case "invalid" is ordinary text without digits, hence type 0. A number too large for
  // int ends at 2147483647.
  const Case cases[] = {
      {nullptr, 7, 99},   {"", 0, 99},       {"12abc", 5, 12},
      {"abc", 3, 0},      {"-5", 2, -5},     {" +7", 2, 7},
      {"Invalid", 7, 99}, {"invalid", 7, 0}, {"99999999999", 11, 2147483647},
  };
  for (const Case& c : cases) {
    Store(c.stored != nullptr ? std::string("Object Type=") + c.stored + "\r\n" : "");
    int type = 99;
    EXPECT_EQ(Package().ReadObjectType(type), c.result) << (c.stored ? c.stored : "(absent)");
    EXPECT_EQ(type, c.type) << (c.stored ? c.stored : "(absent)");
  }
}

TEST_F(HeaderFieldsTest, WrittenFieldsReadBack) {
  CVELKFile package = Package();
  ASSERT_NE(package.WriteObjectType(-5), 0);
  ASSERT_NE(package.WritePropPkgName("Steam"), 0);
  // Outer blanks and inner quotes must survive storing: two blanks, 20 characters and a last blank
  // make the 23 expected below.
  ASSERT_NE(package.WritePropPkgDesc("  IAPWS tables, \"1997\" "), 0);
  int type = 0;
  CStringA name, description;
  EXPECT_EQ(package.ReadObjectType(type), 2);
  EXPECT_EQ(type, -5);
  EXPECT_EQ(package.ReadPropPkgName(name), 5);
  EXPECT_EQ(name, "Steam");
  EXPECT_EQ(package.ReadPropPkgDesc(description), 23);
  EXPECT_EQ(description, "  IAPWS tables, \"1997\" ");
  EXPECT_NE(ReadBytes(Path()).find("Object Type=-5\r\n"), std::string::npos);
}

TEST_F(HeaderFieldsTest, AbsentNameIsDerivedFromThePath) {
  struct Case {
    const char* path;
    const char* name;  // what the preset "old" becomes
  };
  // The name lies between the last separator, slash or backslash, and the last dot. The preset
  // stays when there is no dot, no separator, nothing before the dot, or no separator but the one
  // that starts the path.
  const Case cases[] = {
      {"C:\\pkg\\Water.old.ext", "Water.old"},
      {"C:\\pkg\\Water", "old"},
      {"Water.ext", "old"},
      {"C:\\pkg\\.Water", "old"},
      {"/nowhere/pkg/Steam.ini", "Steam"},
      {"/Steam.ini", "old"},
      {"rel/dir\\Mixed.a.b", "Mixed.a"},
      {"C:\\pkg/old.ini", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CStringA name = "old";
    EXPECT_EQ(CVELKFile(c.path).ReadPropPkgName(name), 7);
    EXPECT_EQ(name, c.name);
  }
}

TEST_F(HeaderFieldsTest, StoredSentinelCountsAsAbsentButOnlyInItsOwnCase) {
  Store("Property Package Name=Invalid\r\nProperty Package Description=Invalid\r\n");
  CStringA name = "old", description = "old";
  // The name falls back to the path, while the description has no such source and keeps its
  // preset.
  EXPECT_EQ(Package().ReadPropPkgName(name), 7);
  EXPECT_EQ(name, "Water");
  EXPECT_EQ(Package().ReadPropPkgDesc(description), 7);
  EXPECT_EQ(description, "old");

  Store("Property Package Name=invalid\r\n");
  // This 7 is the length of the stored "invalid", the same number an absent name gives, so only
  // the output tells the two apart.
  EXPECT_EQ(Package().ReadPropPkgName(name), 7);
  EXPECT_EQ(name, "invalid");
}

TEST_F(HeaderFieldsTest, EmptyValueFailsAndLeavesTheOutput) {
  Store("Property Package Name=\r\nProperty Package Description=\r\n");
  CStringA name = "old", description = "old";
  // A key that is present but empty does not fall back to the path, which would give "Water".
  EXPECT_EQ(Package().ReadPropPkgName(name), 0);
  EXPECT_EQ(Package().ReadPropPkgDesc(description), 0);
  EXPECT_EQ(name, "old");
  EXPECT_EQ(description, "old");
}

TEST_F(HeaderFieldsTest, LongValuesComeBackCutTo254Characters) {
  const std::string value(300, 'd');
  ASSERT_NE(Package().WritePropPkgDesc(value.c_str()), 0);
  CStringA description;
  EXPECT_EQ(Package().ReadPropPkgDesc(description), 254);
  EXPECT_EQ(description, value.substr(0, 254).c_str());
}

TEST_F(HeaderFieldsTest, RefusedWritesLeaveTheFileByteForByte) {
  Store("Property Package Name=Water\r\n");
  const std::string before = ReadBytes(Path());
  EXPECT_EQ(Package().WritePropPkgName("two\nlines"), 0);
  // The explicit length 9 carries the zero byte and the text behind it into the string, which
  // would otherwise end after "zero".
  EXPECT_EQ(Package().WritePropPkgDesc(CStringA("zero\0byte", 9)), 0);
  EXPECT_EQ(ReadBytes(Path()), before);
  EXPECT_EQ(CVELKFile(Dir().c_str()).WriteObjectType(1), 0);
}

}  // namespace
