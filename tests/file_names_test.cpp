// File names are 8-bit text handed to the system unchanged (in the ANSI code
// page on Windows): a name with bytes above 127 names one file, which the
// profile store, the stream and the name derivation all reach. On Windows a
// name of the pipe namespace is no file's, whatever it holds. A path holding
// a zero byte names no file at all.

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/operation_outcomes.h"
#include "support/test_support.h"
#include "velkfile/Failure.h"
#include "velkfile/Package.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::ErrorCode;
using velkfile::testing::DirectoryEntries;
using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::RunOperations;
using velkfile::testing::WriteBytes;
using namespace std::string_literals;

// Letters that every single-byte ANSI code page has, and UTF-8 has not: a
// layer that converted the text would change or refuse them.
const std::string kStem = "Dampf-\xE9\xFC\xC6";

class FileNamesTest : public FileTest {};

TEST_F(FileNamesTest, EightBitNamesReachOneFileThroughEveryLayer) {
  const std::string path = File(kStem + ".pkg");
  CVELKFile package(path.c_str());
  CStringA derived;
  EXPECT_EQ(package.ReadPropPkgName(derived), 7);
  EXPECT_EQ(std::string(derived.GetString()), kStem);

  EXPECT_NE(package.WritePropPkgDesc("Steam"), 0);
  CStringArray lines;
  lines.Add("line");
  EXPECT_EQ(package.WriteBKPContents(lines), 1);
  const std::string backup = File(kStem + ".bkp");
  EXPECT_EQ(package.CreateBKPFile(backup.c_str()), 1);

  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(ReadBytes(backup), "line\r\n");
  CStringA description;
  EXPECT_EQ(CVELKFile(path.c_str()).ReadPropPkgDesc(description), 5);
  EXPECT_EQ(description, "Steam");
  const auto entries = std::filesystem::directory_iterator(Dir());
  EXPECT_EQ(std::distance(begin(entries), end(entries)), 2);
}

// The system sees a path end at its first zero byte, so such a path would
// reach another file: the one before the zero byte, or the directory on the
// way to it. Every operation answers as for a file that cannot be opened
// (here, one in a missing directory, whose name derives the same package
// name), with the cause kInvalidArgument, and nothing is created or changed.
TEST_F(FileNamesTest, APathHoldingAZeroByteIsRefusedByEveryOperation) {
  const std::string package = "[Property Package Details]\r\nObject Type=3\r\n";
  WriteBytes(File("Water.pkg"), package);
  const struct {
    std::string path;
    std::string unopenable;
  } cases[] = {
      {File("Water.pkg\0.bak"s), File("missing/Water.pkg.bak")},
      {File("sub\0dir/Water.pkg"s), File("missing/Water.pkg")},
  };
  const std::vector<std::string> entries = DirectoryEntries(Dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unopenable);
    std::map<std::string, ErrorCode> causes;
    const auto outcomes = RunOperations(c.path, File("backup.txt"), &causes);
    EXPECT_EQ(outcomes, RunOperations(c.unopenable, File("backup.txt")));
    for (const auto& [operation, cause] : causes) {
      EXPECT_EQ(cause, ErrorCode::kInvalidArgument) << operation;
    }
    EXPECT_EQ(DirectoryEntries(Dir()), entries);
    EXPECT_EQ(ReadBytes(File("Water.pkg")), package);
  }
}

TEST_F(FileNamesTest, ABackupPathHoldingAZeroByteIsRefused) {
  WriteBytes(File("Water.pkg"), "[Begin BKP File]\r\nline\r\n[End BKP File]\r\n");
  CVELKFile package(File("Water.pkg").c_str());
  EXPECT_EQ(package.CreateBKPFile(CStringA(File("backup.txt\0zz"s))), 0);
  EXPECT_EQ(velkfile::LastFailure().code, ErrorCode::kInvalidArgument);
  EXPECT_FALSE(Exists(File("backup.txt")));
  // The package itself, named with a zero byte after it, is no exception.
  EXPECT_EQ(package.CreateBKPFile(CStringA(File("Water.pkg\0"s))), 0);
  EXPECT_EQ(velkfile::LastFailure().code, ErrorCode::kInvalidArgument);
}

TEST_F(FileNamesTest, TheWholePackageCallsRefuseAPathHoldingAZeroByte) {
  const std::string package = "[Property Package Details]\r\nObject Type=3\r\n";
  WriteBytes(File("Water.pkg"), package);
  const std::string path = File("Water.pkg\0.bak"s);
  velkfile::PackageContents contents;
  EXPECT_FALSE(velkfile::ReadPackage(path, contents));
  EXPECT_EQ(velkfile::LastFailure().code, ErrorCode::kInvalidArgument);
  std::vector<velkfile::Finding> findings;
  EXPECT_FALSE(velkfile::CheckPackage(path, findings));
  EXPECT_EQ(velkfile::LastFailure().code, ErrorCode::kInvalidArgument);
  velkfile::CPackageEdit edit(path);
  edit.Set("Property Package Details", "Object Type", "4");
  EXPECT_FALSE(edit.Commit());
  EXPECT_EQ(edit.CommitFailure().code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(ReadBytes(File("Water.pkg")), package);
  EXPECT_EQ(DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
}

#if defined(_WIN32)
// Opening a pipe to read it or to replace it would connect, and take the
// instance its server keeps for a real client. A backup goes into it in
// place, as into a FIFO elsewhere.
TEST_F(FileNamesTest, APipeIsOnlyEverWrittenInPlace) {
  velkfile::testing::NamedPipeServer pipe;
  CVELKFile onPipe(pipe.name().c_str());
  CStringArray lines;
  CStringA description = "kept";
  EXPECT_EQ(onPipe.WritePropPkgName("x"), 0);
  EXPECT_EQ(onPipe.ReadPropPkgDesc(description), 7);
  EXPECT_EQ(description, "kept");
  EXPECT_EQ(onPipe.ReadBKPContents(lines), 0);
  EXPECT_EQ(onPipe.WriteBKPContents(lines), 0);
  EXPECT_EQ(onPipe.IsBKPStuffEmpty(), 0);
  EXPECT_FALSE(pipe.Taken());

  WriteBytes(File("Water.pkg"), "[Begin BKP File]\r\na\r\n\r\nb\r\n[End BKP File]");
  EXPECT_EQ(CVELKFile(File("Water.pkg").c_str()).CreateBKPFile(pipe.name().c_str()), 1);
  ASSERT_TRUE(pipe.Taken());
  EXPECT_EQ(pipe.Receive(), "a\r\n\r\nb\r\n");
}
#endif

}  // namespace
