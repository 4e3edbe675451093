// File names are 8-bit text handed to the system unchanged (in the ANSI code
// page on Windows): a name with bytes above 127 names one file, which the
// profile store, the stream and the name derivation all reach. On Windows a
// name of the pipe namespace is no file's, whatever it holds.

#include <filesystem>
#include <iterator>
#include <string>

#include "support/test_support.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;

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
