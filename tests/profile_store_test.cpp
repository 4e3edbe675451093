// The profile store on real files: buffer results, lossless atomic writes,
// refusal of what is not a regular file, faults, and concurrent writers.

#include "profile/profile_store.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "profile/entry_scan.h"
#include "profile/parse_cache.h"
#include "profile/profile_text.h"
#include "support/fault_guard.h"
#include "support/test_support.h"
#include "velkfile/PackageLayout.h"

namespace {

using velkfile::layout::PropertyKey;
using velkfile::profile::CProfileEditor;
using velkfile::profile::CProfileText;
using velkfile::profile::ForEachProfileEntryLine;
using velkfile::profile::GetPrivateProfileStringA;
using velkfile::profile::kProfileBufferChars;
using velkfile::profile::WritePrivateProfileStringA;
using velkfile::testing::DirectoryEntries;
using velkfile::testing::Exists;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
#if !defined(_WIN32)
using velkfile::testing::RunInChild;
#endif
using velkfile::testing::WriteBytes;
namespace faults = velkfile::platform::faults;
using namespace std::string_literals;
using namespace std::string_view_literals;

// The file's text as the library's reads see it, loaded through the parse
// cache: what a test compares a save with.
std::string LoadProfile(const std::string& path) {
  // The copy into a string is made inside this expression because what LoadForReading returns
  // lives only until the statement ends, and the caller needs bytes that outlast it.
  return std::string(velkfile::profile::LoadForReading(path)->Bytes());
}

// What one read gives back: the returned length and the text up to its first zero byte. Tests
// compare both, since a wrong length can go with the right text.
struct Read {
  unsigned count;
  std::string text;
};

// Reads through the C interface with the usual buffer size. A miss comes back as the fallback, so
// tests recognise an absent key, section or file by "Invalid" or by its length, 7. A test that
// stores "Invalid" as a value cannot tell the two apart this way.
Read ReadValue(const std::string& path, const char* section, const char* key,
               const char* fallback = "Invalid") {
  // One char more than the size passed below. The buffer is not initialised, so the conversion to
  // a string relies on the zero byte that the read puts after the text.
  char buffer[kProfileBufferChars + 1];
  const unsigned count =
      GetPrivateProfileStringA(section, key, fallback, buffer, kProfileBufferChars, path.c_str());
  return {count, buffer};
}

// One complete update: load, edit and save under a single call. Returns 1 when the entry is
// stored, including when it was stored already, and 0 when it is refused or the save fails.
int Write(const std::string& path, const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, path.c_str());
}

// Tells a replaced file from an untouched one even when the bytes are equal. An identity of 0
// means the file could not be identified, and it fails the test here instead of letting two failed
// lookups compare as equal.
std::uint64_t InodeOf(const std::string& path) {
  const std::uint64_t identity = velkfile::testing::FileIdentity(path);
  EXPECT_NE(identity, 0u) << path;
  return identity;
}

// The guard is a member, so it is in place before a test body starts and stays until after it
// ends. Path() only builds a name; a test that wants the file to exist has to write it first.
class ProfileStoreTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;
  std::string Path() const { return File("Water.pkg"); }
};

// The count is the length of the text without its zero byte, and it is at most size - 1. With
// "hello" and size 6 all 5 chars fit; with size 5 the result is "hell" and 4; with size 1 only the
// zero byte fits, so the count is 0.
TEST_F(ProfileStoreTest, ReadsFillTheBufferAsACString) {
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    unsigned size;
    unsigned count;
    const char* text;
  };
  // A key with an empty value is found, so it gives "" and not the fallback, while an absent key
  // gives the fallback, cut to the buffer like any value. A null fallback acts as an empty one,
  // and a null section or key counts as not found. The value stored as a, zero byte, b is reported
  // as 1 char, because a C string ends there.
  const Case cases[] = {
      {"S", "k", "Invalid", 255, 5, "hello"},       {"S", "k", "Invalid", 6, 5, "hello"},
      {"S", "k", "Invalid", 5, 4, "hell"},          {"S", "k", "Invalid", 1, 0, ""},
      {"S", "nul", "Invalid", 255, 1, "a"},         {"S", "empty", "Invalid", 255, 0, ""},
      {"S", "gone", "Invalid", 255, 7, "Invalid"},  {"S", "gone", "Invalid", 4, 3, "Inv"},
      {"S", "gone", nullptr, 255, 0, ""},           {"T", "k", "Invalid", 255, 7, "Invalid"},
      {nullptr, "k", "Invalid", 255, 7, "Invalid"}, {"S", nullptr, "Invalid", 255, 7, "Invalid"},
  };
  // The s suffix keeps the zero byte and what follows it. A plain literal would end at that byte,
  // and the "empty" case would then get the fallback.
  WriteBytes(Path(), "[S]\r\nk=hello\r\nnul=a\0b\r\nempty=\r\n"s);
  for (const Case& c : cases) {
    const std::string where = std::string(c.section ? c.section : "(null)") + "/" +
                              (c.key ? c.key : "(null)") + " size " + std::to_string(c.size);
    SCOPED_TRACE(where);
    char buffer[256];
    // With X in every place, a missing zero byte shows up as extra text in the string comparison
    // below.
    std::fill(std::begin(buffer), std::end(buffer), 'X');
    EXPECT_EQ(
        GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer, c.size, Path().c_str()),
        c.count);
    EXPECT_STREQ(buffer, c.text);
  }
}

// With size 0 there is no room even for the zero byte, so the read must write nothing at all, not
// an empty string.
TEST_F(ProfileStoreTest, AZeroSizedBufferIsLeftAlone) {
  WriteBytes(Path(), "[S]\r\nk=hello\r\n");
  char buffer[1] = {'X'};
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "Invalid", buffer, 0, Path().c_str()), 0u);
  EXPECT_EQ(buffer[0], 'X');
}

// The write takes all 300 chars; only the read is cut. The buffer is 255 chars, one of which goes
// to the zero byte, so 254 arrive. The last check shows that a file that does not exist reads as
// the fallback, 7 chars long.
TEST_F(ProfileStoreTest, LongValuesComeBackCutToTheBuffer) {
  const std::string value(300, 'v');
  ASSERT_EQ(Write(Path(), "S", "k", value.c_str()), 1);
  const Read read = ReadValue(Path(), "S", "k");
  EXPECT_EQ(read.count, 254u);
  EXPECT_EQ(read.text, value.substr(0, 254));
  EXPECT_EQ(ReadValue(File("missing.pkg"), "S", "k").count, 7u);
}

TEST_F(ProfileStoreTest, WriteCreatesFileSectionAndKey) {
  ASSERT_EQ(Write(Path(), "S", "k", "v"), 1);
  EXPECT_EQ(ReadBytes(Path()), "[S]\r\nk=v\r\n");
  // The order of the writes shows in the result: j joins [S] after k although [S] was last, T
  // opens a new section at the end, and the second write to k changes it in place instead of
  // moving it.
  ASSERT_EQ(Write(Path(), "S", "j", "w"), 1);
  ASSERT_EQ(Write(Path(), "T", "k", "x"), 1);
  ASSERT_EQ(Write(Path(), "S", "k", "y"), 1);
  EXPECT_EQ(ReadBytes(Path()), "[S]\r\nk=y\r\nj=w\r\n[T]\r\nk=x\r\n");
  // A write creates the file but not its directories. When the parent is missing the write fails,
  // and no part of the path is left behind.
  EXPECT_EQ(Write(File("no/such/dir.pkg"), "S", "k", "v"), 0);
  EXPECT_FALSE(Exists(File("no")));
}

TEST_F(ProfileStoreTest, FlushSucceedsAndTouchesNothing) {
  // Three nulls ask for a flush, which succeeds whether or not the file exists and must not create
  // it.
  EXPECT_NE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, Path().c_str()), 0);
  EXPECT_FALSE(Exists(Path()));
  // The last line has no line end here, so a flush that rewrote or tidied the file would change
  // the bytes. The identity check below also catches a replacement by an equal copy.
  WriteBytes(Path(), "[S]\nk=v");
  const std::uint64_t before = InodeOf(Path());
  EXPECT_NE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, Path().c_str()), 0);
  EXPECT_EQ(ReadBytes(Path()), "[S]\nk=v");
  EXPECT_EQ(InodeOf(Path()), before);
}

TEST_F(ProfileStoreTest, RefusedWritesLeaveTheFileAlone) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each entry would be read back differently or damage the file if it were stored. A line break
  // in the value would add an entry b=c, a key with '=' would be split too early, ';' and '['
  // would turn the line into a comment or a header, and ']' would end the section name early. The
  // block marker names are refused in any letter case. A null value does not delete the key: k
  // keeps its 1.
  const Case cases[] = {
      {nullptr, "k", "v"},
      {"S", nullptr, "v"},
      {"S", "k", nullptr},
      {nullptr, nullptr, "v"},
      {"S", "k", "a\r\nb=c"},
      {"S", "a=b", "v"},
      {"S", ";k", "v"},
      {"S", "[k]", "v"},
      {"S]", "k", "v"},
      {"", "k", "v"},
      {"S", "", "v"},
      {"Begin BKP File", "k", "v"},
      {"end bkp file", "k", "v"},
  };
  const std::string bytes = "[S]\r\nk=1\r\n";
  WriteBytes(Path(), bytes);
  for (const Case& c : cases) {
    const std::string where = std::string(c.section ? c.section : "(null)") + "|" +
                              (c.key ? c.key : "(null)") + "|" + (c.value ? c.value : "(null)");
    SCOPED_TRACE(where);
    EXPECT_EQ(Write(Path(), c.section, c.key, c.value), 0);
    EXPECT_EQ(ReadBytes(Path()), bytes);
    // The same entry is tried on a file that does not exist, since a refusal must come before
    // anything is created.
    EXPECT_EQ(Write(File("new.pkg"), c.section, c.key, c.value), 0);
    EXPECT_FALSE(Exists(File("new.pkg")));
  }
}

// A zero byte cannot get in through a C string, which ends there, but a string_view carries its
// length and can hold one. Both ways in are tried: the single-call function and the editor.
TEST_F(ProfileStoreTest, AZeroByteInsideTextOfKnownLengthIsRefused) {
  struct Case {
    std::string_view section;
    std::string_view key;
    std::string_view value;
  };
  const Case cases[] = {
      {"S\0T"sv, "k"sv, "v"sv}, {"S"sv, "k\0j"sv, "v"sv}, {"S"sv, "k"sv, "zero\0byte"sv}};
  const std::string bytes = "[S]\r\nk=1\r\n";
  WriteBytes(Path(), bytes);
  for (const Case& c : cases) {
    EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, Path().c_str()), 0);
    // The refusal does not spoil the editor. With no change pending, Save still succeeds and the
    // bytes stay the same. The editor lives for one turn of the loop, so it is gone before the
    // next write to this file.
    CProfileEditor editor(Path());
    EXPECT_FALSE(editor.WritePrivateProfileStringA(c.section, c.key, c.value));
    EXPECT_TRUE(editor.Save());
    EXPECT_EQ(ReadBytes(Path()), bytes);
  }
  // A valid entry passes through the same overload, which shows that the refusals above came from
  // the zero bytes and not from the argument type.
  EXPECT_EQ(WritePrivateProfileStringA("S"sv, "k"sv, "2"sv, Path().c_str()), 1);
  EXPECT_EQ(ReadBytes(Path()), "[S]\r\nk=2\r\n");
}

TEST_F(ProfileStoreTest, WritesKeepEveryOtherByte) {
  // The sample mixes what a rewrite would easily lose: a byte-order mark, blanks around names and
  // values, one LF line among CRLF lines, a line without '=', and a last line without a line end.
  // The block at the end repeats a section and key that the test edits, so touching the wrong copy
  // would show.
  const std::string before =
      "\xEF\xBB\xBF; written by hand\r\n"
      "[Property Package Details]\r\n"
      "  object TYPE = 3   \r\n"
      "Property Package Name=Water\n"
      "\r\n"
      "; the list\r\n"
      "[properties]\r\n"
      "Number of Properties = 2\r\n"
      "Property1=A\r\n"
      "Property2=B\r\n"
      "stray line\r\n"
      "[Begin BKP File]\r\n"
      "[Properties]\r\n"
      "Number of Properties=9\r\n"
      "[End BKP File]";
  WriteBytes(Path(), before);
  // Names match without regard to case, so this finds "object TYPE" and changes only the 3 to a 4.
  // The spelling and the blanks on both sides of the value stay.
  ASSERT_EQ(Write(Path(), "Property Package Details", "Object Type", "4"), 1);
  ASSERT_EQ(Write(Path(), "Properties", "Number of Properties", "3"), 1);
  ASSERT_EQ(Write(Path(), "Properties", "Property3", "C"), 1);
  // [Flash] does not exist yet, so it is added before the block and not at the very end. The outer
  // blanks of the value would be trimmed by a read, so it is stored in quotes, which the read
  // below takes off again.
  ASSERT_EQ(Write(Path(), "Flash", "CalcRoutine", " spaced "), 1);
  EXPECT_EQ(ReadBytes(Path()),
            "\xEF\xBB\xBF; written by hand\r\n"
            "[Property Package Details]\r\n"
            "  object TYPE = 4   \r\n"
            "Property Package Name=Water\n"
            "\r\n"
            "; the list\r\n"
            "[properties]\r\n"
            "Number of Properties = 3\r\n"
            "Property1=A\r\n"
            "Property2=B\r\n"
            // A line without '=' holds a key for readers, so the new key
            // goes after it.
            "stray line\r\n"
            "Property3=C\r\n"
            "[Flash]\r\n"
            "CalcRoutine=\" spaced \"\r\n"
            "[Begin BKP File]\r\n"
            "[Properties]\r\n"
            "Number of Properties=9\r\n"
            "[End BKP File]");
  EXPECT_EQ(ReadValue(Path(), "Flash", "CalcRoutine").text, " spaced ");
  EXPECT_EQ(ReadValue(Path(), "Properties", "Number of Properties").text, "3");
}

TEST_F(ProfileStoreTest, WritingTheStoredValueDoesNotReplaceTheFile) {
  // The stored text has quotes but reads as v, and it is the read value that a write compares.
  // Setting v is therefore no change and the file is not replaced.
  WriteBytes(Path(), "[S]\r\nk = \"v\"\r\n");
  const std::uint64_t before = InodeOf(Path());
  ASSERT_EQ(Write(Path(), "S", "k", "v"), 1);
  EXPECT_EQ(InodeOf(Path()), before);
  ASSERT_EQ(Write(Path(), "S", "k", "w"), 1);
  // A save writes a temporary file and renames it over the old one. Both exist at the same time,
  // so they cannot share an identity. The new value needs no quotes and is stored without them,
  // while the blanks around '=' remain.
  EXPECT_NE(InodeOf(Path()), before);
  EXPECT_EQ(ReadBytes(Path()), "[S]\r\nk = w\r\n");
}

// FIFOs, symbolic links and permission bits are POSIX facilities.
#if !defined(_WIN32)
TEST_F(ProfileStoreTest, WhatIsNotARegularFileIsNeverOpenedForWriting) {
  const std::string directory = File("dir.pkg");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  const std::string fifo = File("fifo.pkg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Holding both ends open means no open of the FIFO can block, even a wrong one.
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  for (const std::string& path : {directory, fifo}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadValue(path, "S", "k").count, 7u);
    EXPECT_EQ(Write(path, "S", "k", "v"), 0);
    // Unlike an editor that merely has no changes, an editor on a path that is not a regular file
    // reports failure from Save as well.
    CProfileEditor editor(path);
    EXPECT_FALSE(editor.WritePrivateProfileStringA("S", "k", "v"));
    EXPECT_FALSE(editor.Save());
  }
  char byte = 0;
  // An empty FIFO with a writer attached gives -1 and EAGAIN, and the descriptor held here counts
  // as that writer. Any byte that a write had sent into the FIFO would be read here instead.
  EXPECT_EQ(read(held, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(held);
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(directory.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The exact listing also shows that no temporary file was left beside the two.
  EXPECT_EQ(DirectoryEntries(Dir()), (std::vector<std::string>{"dir.pkg", "fifo.pkg"}));
}

TEST_F(ProfileStoreTest, WritesGoThroughASymbolicLinkToItsTarget) {
  ASSERT_EQ(mkdir(File("real").c_str(), 0755), 0);
  const std::string target = File("real/Water.pkg");
  WriteBytes(target, "[S]\r\nk=1\r\n");
  // The target of a relative link is resolved from the directory of the link, not from the working
  // directory of the test.
  ASSERT_EQ(symlink("real/Water.pkg", Path().c_str()), 0);
  ASSERT_EQ(Write(Path(), "S", "k", "2"), 1);
  struct stat info {};
  // lstat looks at the link itself. A save that renamed its temporary file over the link would
  // leave a regular file here and the old bytes in the target.
  ASSERT_EQ(lstat(Path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(Path()), "real/Water.pkg");
  EXPECT_EQ(ReadBytes(target), "[S]\r\nk=2\r\n");
  EXPECT_EQ(ReadValue(Path(), "S", "k").text, "2");
}

TEST_F(ProfileStoreTest, WritesKeepThePermissionBits) {
  for (const mode_t mode : {0600u, 0640u, 0604u, 0755u}) {
    WriteBytes(Path(), "[S]\r\nk=1\r\n");
    ASSERT_EQ(chmod(Path().c_str(), mode), 0);
    // The mode doubles as the value, in decimal: 0600 is stored as "384". It has to differ from
    // the 1 in the file, because writing the stored value replaces nothing and would keep the bits
    // without testing anything.
    ASSERT_EQ(Write(Path(), "S", "k", std::to_string(mode).c_str()), 1);
    struct stat info {};
    ASSERT_EQ(stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777u, mode) << std::oct << mode;
  }
}
#endif

TEST_F(ProfileStoreTest, AFailedWriteLeavesTheFileAsItWas) {
  struct Case {
    faults::Op op;
    unsigned nth;
    const char* what;
  };
  // The numbers count calls of one operation within a single write. The first open loads the file
  // and the second creates the temporary one; the second read is the one that finds the end of the
  // file. Together the cases cover the steps of a save up to the rename, the point where the new
  // content takes over.
  const Case cases[] = {
      {faults::Op::kOpen, 1, "opening the file to load it"},
      {faults::Op::kRead, 1, "reading the file"},
      {faults::Op::kRead, 2, "reading the end of the file"},
      {faults::Op::kOpen, 2, "creating the temporary file"},
      {faults::Op::kWrite, 1, "writing the new content"},
      {faults::Op::kSync, 1, "syncing the new content"},
      {faults::Op::kRename, 1, "renaming over the file"},
  };
  const std::string bytes = "[S]\r\nk=1\r\n; keep\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path(), bytes);
    {
      // The inner scope removes this fault before the checks below look at the file and its
      // directory.
      const velkfile::testing::FaultGuard fault(c.op, c.nth, EIO);
      EXPECT_EQ(Write(Path(), "S", "k", "2"), 0);
    }
    EXPECT_EQ(ReadBytes(Path()), bytes);
    EXPECT_EQ(DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
  }
  {
    // The same failure for a file that did not exist: neither new.pkg nor its temporary file may
    // remain.
    const velkfile::testing::FaultGuard fault(faults::Op::kRename, 1, EIO);
    EXPECT_EQ(Write(File("new.pkg"), "S", "k", "2"), 0);
  }
  EXPECT_EQ(DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
}

// A file-size limit in a forked child, which only POSIX systems have; the
// fault-injection test above covers the failure everywhere.
#if !defined(_WIN32)
TEST_F(ProfileStoreTest, AFullDiskLeavesTheFileAsItWas) {
  const std::string bytes = "[S]\r\nk=1\r\n";
  WriteBytes(Path(), bytes);
  const std::string path = Path();
  const std::string value(4096, 'v');
  // The limit equals the size of the current file, 10 bytes, while the new content is over 4096,
  // so writing it must fail partway. The limit applies to the child only; the parent stays free to
  // write.
  const int result = RunInChild([&path, &value] { return Write(path, "S", "k", value.c_str()); },
                                static_cast<long long>(bytes.size()));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(Path()), bytes);
  EXPECT_EQ(DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
}
#endif

TEST_F(ProfileStoreTest, BadInputNeverCrashesAndLosesNothing) {
  std::string allBytes;
  // 7 shares no factor with 256, so the 1024 steps produce each byte value exactly four times, in
  // a scattered order.
  for (int i = 0; i < 1024; ++i) allBytes += static_cast<char>(i * 7 % 256);
  struct Case {
    const char* what;
    std::string bytes;
    const char* section;
    const char* key;
    unsigned count;
    std::string text;
  };
  // In the case without a line end, the whole text is one header line: what follows "[S]" is
  // ignored, so there is no key k. In the case of CR-only line ends, a lone CR ends a line, so k
  // is found.
  const Case cases[] = {
      {"binary bytes", allBytes, "S", "k", 7, "Invalid"},
      {"zero bytes", "[S]\r\nk=a\0b\r\n\0\0\0\r\n[\0]\r\n"s, "S", "k", 1, "a"},
      {"a 10 MB line", "[S]\nbig=" + std::string(10 << 20, 'x') + "\nk=v\n", "S", "big", 254,
       std::string(254, 'x')},
      {"no line end at all", "[S] k=v ; one line", "S", "k", 7, "Invalid"},
      {"CR-only line ends", "[S]\rk=v\r[T]\rj=w\r", "S", "k", 1, "v"},
      {"only line ends", "\r\n\n\r\r\n", "S", "k", 7, "Invalid"},
      {"empty", "", "S", "k", 7, "Invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path(), c.bytes);
    const Read read = ReadValue(Path(), c.section, c.key);
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.text, c.text);
    ASSERT_EQ(Write(Path(), "Added", "k", "v"), 1);
    const std::string after = ReadBytes(Path());
    // No sample contains the block, so the new section goes at the end and the old bytes must be
    // an exact prefix. The section and its entry take 14 bytes with CRLF, and up to 2 more finish
    // an open last line, which stays within the 20 allowed.
    EXPECT_TRUE(after.starts_with(c.bytes));
    EXPECT_LE(after.size(), c.bytes.size() + 20);
    EXPECT_EQ(ReadValue(Path(), "Added", "k").text, "v");
    EXPECT_EQ(ReadValue(Path(), c.section, c.key).text, c.text);
  }
}

TEST_F(ProfileStoreTest, OneEditorWritesManyKeysAndOneLoadReadsThem) {
  const unsigned count = 20000;
  {
    CProfileEditor editor(Path());
    for (unsigned i = 1; i <= count; ++i) {
      const std::string key = PropertyKey(i);
      ASSERT_TRUE(editor.WritePrivateProfileStringA("Properties", key.c_str(), key.c_str()));
    }
    // Edits stay in memory until Save; not even an empty file appears before it.
    EXPECT_FALSE(Exists(Path()));
    ASSERT_TRUE(editor.Save());
  }
  const CProfileText loaded(LoadProfile(Path()));
  for (unsigned i = 1; i <= count; ++i) {
    const std::string key = PropertyKey(i);
    ASSERT_EQ(loaded.Find("Properties", key), key);
  }
  // The callback counts first and then compares, so the keys must arrive as number 1, 2, 3 and so
  // on. That proves that new keys keep the order in which they were set, which lookups by name
  // cannot show.
  unsigned visited = 0;
  const std::string bytes = LoadProfile(Path());
  ForEachProfileEntryLine(bytes, "properties",
                          [&visited](std::string_view key, std::optional<std::string_view> value) {
                            ++visited;
                            EXPECT_EQ(key, PropertyKey(visited));
                            EXPECT_EQ(value, key);
                          });
  EXPECT_EQ(visited, count);
}

TEST_F(ProfileStoreTest, AnEditorWithoutChangesSavesNothing) {
  // Neither a flush nor a refused entry counts as a change, so Save succeeds without creating the
  // file.
  CProfileEditor editor(Path());
  EXPECT_TRUE(editor.WritePrivateProfileStringA(nullptr, nullptr, nullptr));
  EXPECT_FALSE(editor.WritePrivateProfileStringA("S]", "k", "v"));
  EXPECT_TRUE(editor.Save());
  EXPECT_FALSE(Exists(Path()));
}

// Forked writers; update_lock_test.cpp checks the same with separate
// programs, on every system.
#if !defined(_WIN32)
// Writes `count` keys named `<tag>-<i>`, each with its own load and save.
bool WriteKeys(const std::string& path, const std::string& tag, int count) {
  // Even numbers go to [Shared], where all writers meet, and odd ones to a section of the writer's
  // own. With 40 keys that is 20 each, so both adding to a contested section and creating a new
  // one are exercised. The first failed write ends the run.
  for (int i = 0; i < count; ++i) {
    const std::string key = tag + "-" + std::to_string(i);
    const std::string section = i % 2 == 0 ? "Shared" : tag;
    if (Write(path, section.c_str(), key.c_str(), key.c_str()) != 1) return false;
  }
  return true;
}

// Has to use the same names and the same even and odd split as WriteKeys. An absent key reads as
// "Invalid", which matches no key name.
bool HasKeys(const std::string& path, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string key = tag + "-" + std::to_string(i);
    const std::string section = i % 2 == 0 ? "Shared" : tag;
    if (ReadValue(path, section.c_str(), key.c_str()).text != key) return false;
  }
  return true;
}

TEST_F(ProfileStoreTest, ConcurrentWritersFromThreadsAndProcessesLoseNoUpdate) {
  const int kProcesses = 3;
  const int kThreads = 4;
  const int kKeys = 40;
  const std::string path = Path();
  WriteBytes(path, "[Shared]\r\nfirst=1\r\n");
  std::vector<pid_t> children;
  // The children are forked before any thread starts, since a child gets only the calling thread
  // and would inherit locks held by others with nobody to release them. _exit keeps a child from
  // running the exit handlers it shares with the test program.
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(WriteKeys(path, "process" + std::to_string(p), kKeys) ? 0 : 1);
    children.push_back(child);
  }
  std::vector<std::thread> threads;
  // Each thread writes its own element. Chars are separate memory locations, while vector<bool>
  // packs its elements into shared words and would make these writes race.
  std::vector<char> succeeded(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&path, &succeeded, t] {
      succeeded[static_cast<std::size_t>(t)] = WriteKeys(path, "thread" + std::to_string(t), kKeys);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every writer has to be finished before the keys are checked, so the threads are joined and the
  // children collected first. In all, 280 updates go to one file.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_TRUE(succeeded[static_cast<std::size_t>(t)]);
    EXPECT_TRUE(HasKeys(path, "thread" + std::to_string(t), kKeys));
  }
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_TRUE(HasKeys(path, "process" + std::to_string(p), kKeys)) << p;
  }
  EXPECT_EQ(ReadValue(path, "Shared", "first").text, "1");
  // After all the saves, nothing but the profile itself may be left in the directory.
  EXPECT_EQ(DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
}

TEST_F(ProfileStoreTest, AWriterWaitsForAnOpenEditor) {
  const std::string path = Path();
  WriteBytes(path, "[S]\r\n");
  int editorOpen[2];
  ASSERT_EQ(pipe(editorOpen), 0);
  // The child is forked before the editor locks, so that it does not
  // inherit the lock's descriptor.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char signal = 0;
    // The child closes its copy of the write end, so that if the parent ends early the read
    // returns 0 instead of waiting forever. Exit code 2 then tells a missing signal from a failed
    // write, which is 1.
    close(editorOpen[1]);
    if (read(editorOpen[0], &signal, 1) != 1) _exit(2);
    _exit(Write(path, "S", "child", "1") == 1 ? 0 : 1);
  }
  close(editorOpen[0]);
  {
    CProfileEditor editor(path);
    // The byte is sent only after the editor has been constructed, so the child starts its write
    // while the editor is open.
    ASSERT_EQ(write(editorOpen[1], "!", 1), 1);
    // Long enough for an unlocked child to finish first, whose update the
    // editor's save would then overwrite.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(editor.WritePrivateProfileStringA("S", "parent", "1"));
    ASSERT_TRUE(editor.Save());
  }
  close(editorOpen[1]);
  int status = 0;
  // Waiting comes after the editor's scope has ended. Waiting while the editor was still open
  // could leave both processes waiting for each other.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child's key stands second because new keys go after the last entry: the child loaded the
  // file only after the parent's save. Had it not waited, its key would be missing.
  EXPECT_EQ(ReadBytes(path), "[S]\r\nparent=1\r\nchild=1\r\n");
}
#endif

}  // namespace
