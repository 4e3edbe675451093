// The handle is a value that names its file: copies and moves name the same
// file, and nothing else is shared.

#include <utility>

#include "support/test_support.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::testing::FileTest;

// The preset differs from the names the tests store, so a read that leaves its output alone shows
// up as "unread" in the comparison.
CStringA NameOf(CVELKFile& handle) {
  CStringA name = "unread";
  handle.ReadPropPkgName(name);
  return name;
}

class HandleTest : public FileTest {
 protected:
  // The stored names are upper case, where the paths would derive "a" and "b", so an answer of "A"
  // comes from the entry in a.pkg.
  void SetUp() override {
    CVELKFile(File("a.pkg").c_str()).WritePropPkgName("A");
    CVELKFile(File("b.pkg").c_str()).WritePropPkgName("B");
  }
};

TEST_F(HandleTest, CopiesAndMovesNameTheSameFileAndLeaveTheSourceUsable) {
  CVELKFile original(File("a.pkg").c_str());
  CVELKFile copy(original);
  CVELKFile moved(std::move(original));
  EXPECT_EQ(NameOf(copy), "A");
  EXPECT_EQ(NameOf(moved), "A");
  EXPECT_EQ(NameOf(original), "A");  // NOLINT(bugprone-use-after-move): a move copies

  CVELKFile other(File("b.pkg").c_str());
  copy = other;
  EXPECT_EQ(NameOf(copy), "B");
  moved = std::move(other);
  EXPECT_EQ(NameOf(moved), "B");
  EXPECT_EQ(NameOf(other), "B");  // NOLINT(bugprone-use-after-move)
}

TEST_F(HandleTest, SelfAssignmentKeepsThePath) {
  CVELKFile handle(File("a.pkg").c_str());
  // Through the alias, source and target of both assignments are one object.
  CVELKFile& alias = handle;
  handle = alias;
  handle = std::move(alias);
  EXPECT_EQ(NameOf(handle), "A");
}

TEST_F(HandleTest, AnEmptyPathIsKeptAndNamesNoFile) {
  CVELKFile empty("");
  CVELKFile copy(empty);
  CStringA name = "preset";
  // The result is 7 although no name can be derived, so the preset has to show that the output was
  // left alone.
  EXPECT_EQ(copy.ReadPropPkgName(name), 7);
  EXPECT_EQ(name, "preset");
  EXPECT_EQ(copy.WritePropPkgName("x"), 0);
}

}  // namespace
