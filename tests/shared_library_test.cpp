// A host's view of the library: the public header alone, linked to the shared
// library (velkfile.dll through its import library on Windows). Each member a
// host calls must be exported and must work across the boundary, thrown
// exceptions and the message-box callback included.

#include <string>
#include <utility>

#include "support/test_support.h"
#include "velkfile/VELKFile.h"
#include "velkfile/Version.h"

namespace {

using velkfile::testing::FileTest;
using velkfile::testing::MessageBoxRecorder;
using velkfile::testing::ReadBytes;

// Drives the package class through write, read and copy calls and checks both the value stored and
// the number each call returns. The tests in the fixture share one package path, and what one call
// writes reaches the next through that file, so writes come before the reads that depend on them.
// Reads that find text return its length, while most writes are only checked for 1 or for a
// nonzero result. The remaining tests cover a thrown exception, the message handler and the
// version strings. This helper builds the string arrays the calls take.
CStringArray ArrayOf(std::initializer_list<const char*> texts) {
  CStringArray array;
  for (const char* text : texts) array.Add(text);
  return array;
}

class SharedLibraryTest : public FileTest {
 protected:
  // The stem matters: a package without a stored name is expected to answer "Water", taken from
  // this file name.
  std::string Path() const { return File("Water.pkg"); }
};

TEST_F(SharedLibraryTest, HeaderFieldsAndPropertyListRoundTrip) {
  CVELKFile writer(Path().c_str());
  EXPECT_NE(writer.WriteObjectType(-3), 0);
  EXPECT_NE(writer.WritePropPkgName("Steam"), 0);
  EXPECT_NE(writer.WritePropPkgDesc("Steam tables"), 0);
  EXPECT_NE(writer.WriteNoOfProperties(2), 0);
  CStringArray names = ArrayOf({"Density", "Enthalpy"});
  EXPECT_EQ(writer.WritePropNames(names), 1);

  // A second object on the same path shows that the values come from the file and not from the
  // writer's memory.
  CVELKFile reader(Path().c_str());
  int type = 0;
  // The result is the length of the stored text, not the number: "-3" has two characters, so 2.
  // The count "2" below gives 1 in the same way.
  EXPECT_EQ(reader.ReadObjectType(type), 2);
  EXPECT_EQ(type, -3);
  CStringA name, description;
  EXPECT_EQ(reader.ReadPropPkgName(name), 5);
  EXPECT_EQ(name, "Steam");
  EXPECT_EQ(reader.ReadPropPkgDesc(description), 12);
  EXPECT_EQ(description, "Steam tables");
  unsigned int count = 0;
  EXPECT_EQ(reader.ReadNoOfProperties(count), 1);
  EXPECT_EQ(count, 2u);
  // Three old entries against two stored names: the list must be replaced, not appended to or
  // overwritten in part.
  CStringArray list = ArrayOf({"stale", "stale", "stale"});
  // 8 is the length of "Enthalpy", the last name read, and not the number of names.
  EXPECT_EQ(reader.GetPropList(list), 8);
  ASSERT_EQ(list.GetSize(), 2);
  EXPECT_EQ(list[0], "Density");
  EXPECT_EQ(list[1], "Enthalpy");
}

TEST_F(SharedLibraryTest, AbsentFieldsGiveEachOperationsOwnResult) {
  CVELKFile package(Path().c_str());
  // The presets reveal which calls leave their argument alone when the field is absent.
  CStringA name = "preset", routine = "preset", display = "preset";
  int type = 41;
  // 7 is the length of "Invalid", the text a read falls back to for an absent key; the flash
  // routine name below answers 0 instead.
  EXPECT_EQ(package.ReadObjectType(type), 7);
  EXPECT_EQ(type, 41);
  EXPECT_EQ(package.ReadPropPkgName(name), 7);
  EXPECT_EQ(name, "Water");  // derived from the file name
  EXPECT_EQ(package.ReadFlashCalcRotnName(routine), 0);
  EXPECT_EQ(package.ReadFlashCalcRotnObjDispName(display), 7);
  EXPECT_EQ(routine, "preset");
  EXPECT_EQ(display, "preset");
}

TEST_F(SharedLibraryTest, CalculationRoutineBindingsRoundTrip) {
  CVELKFile package(Path().c_str());
  EXPECT_EQ(package.WritePropCalcRotnName("Density", "IdealDensity"), 1);
  EXPECT_EQ(package.WritePropCalcRotnObjDispName("Density", "Ideal gas"), 1);
  EXPECT_EQ(package.WriteFlashCalcRotnName("TPFlash2"), 1);
  EXPECT_EQ(package.WriteFlashCalcRotnObjDispName("Flash server"), 1);

  CStringA routine, display, flash, flashDisplay;
  EXPECT_EQ(package.ReadPropCalcRotnName("Density", routine), 12);
  EXPECT_EQ(routine, "IdealDensity");
  EXPECT_EQ(package.ReadPropCalcRotnObjDispName("Density", display), 9);
  EXPECT_EQ(display, "Ideal gas");
  EXPECT_EQ(package.ReadFlashCalcRotnName(flash), 8);
  EXPECT_EQ(flash, "TPFlash2");
  EXPECT_EQ(package.ReadFlashCalcRotnObjDispName(flashDisplay), 12);
  EXPECT_EQ(flashDisplay, "Flash server");
}

TEST_F(SharedLibraryTest, BackupBlockRoundTripsAndCopiesToItsOwnFile) {
  CVELKFile package(Path().c_str());
  EXPECT_NE(package.WritePropPkgName("Steam"), 0);
  EXPECT_EQ(package.IsBKPStuffEmpty(), 1);
  EXPECT_EQ(package.WriteBKPContents(ArrayOf({"alpha", "", "beta"})), 1);
  EXPECT_EQ(package.IsBKPStuffEmpty(), 0);

  // Unlike the property list, this read appends: "kept" stays first and the three lines follow,
  // the empty one included.
  CStringArray lines = ArrayOf({"kept"});
  EXPECT_EQ(package.ReadBKPContents(lines), 1);
  ASSERT_EQ(lines.GetSize(), 4);
  EXPECT_EQ(lines[0], "kept");
  EXPECT_EQ(lines[1], "alpha");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "beta");

  EXPECT_EQ(package.CreateBKPFile(File("Water.bkp").c_str()), 1);
  EXPECT_EQ(ReadBytes(File("Water.bkp")), "alpha\r\n\r\nbeta\r\n");
  // The header field must still be readable once the block has been added to the same file.
  CStringA name;
  EXPECT_EQ(package.ReadPropPkgName(name), 5);
}

TEST_F(SharedLibraryTest, HandlesCopyMoveAndAssignAcrossTheBoundary) {
  CVELKFile first(Path().c_str());
  EXPECT_NE(first.WritePropPkgName("First"), 0);
  CVELKFile other(File("Other.pkg").c_str());
  EXPECT_NE(other.WritePropPkgName("Other"), 0);

  CVELKFile copy(first);
  CVELKFile moved(std::move(copy));
  CStringA name;
  // The length 5 shows the name was really stored; an absent one would give 7 and a name made from
  // the file name, which for Other.pkg is also "Other".
  EXPECT_EQ(moved.ReadPropPkgName(name), 5);
  EXPECT_EQ(name, "First");
  moved = other;
  EXPECT_EQ(moved.ReadPropPkgName(name), 5);
  EXPECT_EQ(name, "Other");
  moved = std::move(first);
  EXPECT_EQ(moved.ReadPropPkgName(name), 5);
  EXPECT_EQ(name, "First");
}

TEST_F(SharedLibraryTest, ExceptionsThrownInsideAreCaughtByTheHost) {
  CStringArray empty;
  bool caught = false;
  try {
    empty.GetAt(0);
  } catch (CException* e) {
    // The type is tested before Delete, since the exception object must not be used afterwards.
    caught = dynamic_cast<CInvalidArgException*>(e) != nullptr;
    e->Delete();
  }
  EXPECT_TRUE(caught);
}

TEST_F(SharedLibraryTest, TheHostsMessageHandlerReceivesMessages) {
  MessageBoxRecorder recorder;
  EXPECT_EQ(AfxMessageBox("shown to the host"), 1);
  ASSERT_EQ(recorder.texts().size(), 1u);
  EXPECT_EQ(recorder.texts()[0], "shown to the host");
}

TEST(SharedLibraryVersion, TheLoadedLibraryNamesTheVersionOfItsHeaders) {
  const std::string expected = std::to_string(VELKFILE_VERSION_MAJOR) + "." +
                               std::to_string(VELKFILE_VERSION_MINOR) + "." +
                               std::to_string(VELKFILE_VERSION_PATCH);
  EXPECT_EQ(expected, VELKFILE_VERSION_STRING);
  // Wrapping the results in std::string compares characters; two bare pointers could differ for
  // equal text.
  EXPECT_EQ(std::string(velkfile::GetVersion()), VELKFILE_VERSION_STRING);
  EXPECT_EQ(std::string(velkfile_version()), VELKFILE_VERSION_STRING);
}

}  // namespace
