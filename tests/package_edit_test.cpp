// The edit transaction on real files: what each change leaves in the file,
// refusals and failed saves that leave it byte for byte as it was, and
// writers of the library that run meanwhile.

#include "velkfile/Package.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "profile/profile_store.h"
#include "support/fault_guard.h"
#include "support/tagged_keys.h"
#include "support/test_support.h"
#include "velkfile/PackageLayout.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::CPackageEdit;
using velkfile::ErrorCode;
using velkfile::LastFailure;
using velkfile::testing::Exists;
using velkfile::testing::FileIdentity;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;
namespace faults = velkfile::platform::faults;
namespace layout = velkfile::layout;
using namespace std::string_literals;

using Changes = std::function<void(CPackageEdit&)>;

class PackageEditTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;
  std::string Path() const { return File("Water.pkg"); }

  // Commits `changes` on a file holding `bytes` (none when nullptr).
  bool CommitOn(const char* bytes, const Changes& changes) {
    if (bytes != nullptr) WriteBytes(Path(), bytes);
    CPackageEdit edit(Path());
    changes(edit);
    const bool committed = edit.Commit();
    m_failure = edit.CommitFailure();
    return committed;
  }

  velkfile::Failure m_failure;
};

struct EditCase {
  const char* what;
  const char* before;  // nullptr: no file
  Changes changes;
  std::string after;
};

TEST_F(PackageEditTest, EachChangeLeavesWhatReadsExpect) {
  const char* const details = "[Property Package Details]\r\nObject Type=2\r\n";
  const EditCase cases[] = {
      {"set in place and added before the block",
       "[Property Package Details]\r\nObject Type=2\r\n[Begin BKP File]\r\nraw\r\n[End BKP File]",
       [](CPackageEdit& e) {
         e.Set(layout::kDetailsSection, layout::kObjectTypeKey, "7")
             .Set("Density", layout::kCalcRoutineKey, " padded ");
       },
       "[Property Package Details]\r\nObject Type=7\r\n[Density]\r\nCalcRoutine=\" padded "
       "\"\r\n[Begin BKP File]\r\nraw\r\n[End BKP File]"},
      {"an object type at the ends of int; the key in another section takes any text", nullptr,
       [](CPackageEdit& e) {
         e.Set(layout::kDetailsSection, layout::kObjectTypeKey, "2147483647")
             .Set(layout::kDetailsSection, layout::kObjectTypeKey, "-2147483648")
             .Set("S", layout::kObjectTypeKey, "007");
       },
       "[Property Package Details]\r\nObject Type=-2147483648\r\n[S]\r\nObject Type=007\r\n"},
      {"a new file", nullptr,
       [](CPackageEdit& e) { e.Set(layout::kDetailsSection, layout::kPackageNameKey, "Water"); },
       "[Property Package Details]\r\nProperty Package Name=Water\r\n"},
      {"a key goes with its repeats in the section reads use, not elsewhere",
       "[S]\nk=1\n;k=c\n K =2\nj=3\n[T]\nk=4\n[s]\nk=5\n",
       [](CPackageEdit& e) { e.RemoveKey(" s ", "k "); }, "[S]\n;k=c\nj=3\n[T]\nk=4\n[s]\nk=5\n"},
      {"every section of a name goes, up to the next header or the block",
       "[A]\r\nx=1\r\n[P]\r\nCalcRoutine=R\r\n; note\r\nlone\r\n[B]\r\n[p]\r\nk=v\r\n"
       "[Begin BKP File]\r\n[P]\r\n[End BKP File]\r\nafter=1\r\n",
       [](CPackageEdit& e) { e.RemoveSection("P"); },
       "[A]\r\nx=1\r\n[B]\r\n[Begin BKP File]\r\n[P]\r\n[End BKP File]\r\nafter=1\r\n"},
      {"a removed section set again comes back at the end", "[P]\nk=1\nj=2\n[Q]\nq=1\n",
       [](CPackageEdit& e) { e.RemoveSection("P").Set("P", "j", "3"); }, "[Q]\nq=1\n[P]\nj=3\n"},
      {"the list replaces its count and drops stale names",
       "[Properties]\r\nNumber of Properties=4\r\nProperty1=A\r\nProperty2=B\r\nProperty3=C\r\n"
       "property4=D\r\nProperty03=kept\r\nOther=1\r\n",
       [](CPackageEdit& e) {
         e.SetPropertyList({"X", "Y"});
       },
       "[Properties]\r\nNumber of Properties=2\r\nProperty1=X\r\nProperty2=Y\r\n"
       "Property03=kept\r\nOther=1\r\n"},
      {"a new list puts its count first", nullptr,
       [](CPackageEdit& e) {
         e.SetPropertyList({"A", "B"});
       },
       "[Properties]\r\nNumber of Properties=2\r\nProperty1=A\r\nProperty2=B\r\n"},
      {"an empty list", "[Properties]\nNumber of Properties=1\nProperty1=A\n",
       [](CPackageEdit& e) { e.SetPropertyList({}); }, "[Properties]\nNumber of Properties=0\n"},
      {"the block replaced keeps what follows its end marker",
       "[A]\n[Begin BKP File]\nold\n[End BKP File]\ntail\n",
       [](CPackageEdit& e) {
         e.EmbedBackup({"n1", "", "[Begin BKP File]"});
       },
       "[A]\n[Begin BKP File]\r\nn1\r\n\r\n[Begin BKP File]\r\n[End BKP File]\ntail\n"},
      {"a block appended goes on a line of its own", "[A]\nk=v",
       [](CPackageEdit& e) { e.EmbedBackup({"x"}); },
       "[A]\nk=v\r\n[Begin BKP File]\r\nx\r\n[End BKP File]"},
      {"a block removed through its end marker's line end",
       "[A]\r\n[Begin BKP File]\r\nx\r\n[End BKP File]\r\n[B]\r\n",
       [](CPackageEdit& e) { e.ClearBackup(); }, "[A]\r\n[B]\r\n"},
      {"an unended block removed to the end", "[A]\n[Begin BKP File]\nx\n",
       [](CPackageEdit& e) { e.ClearBackup(); }, "[A]\n"},
      {"after the block goes, what followed it joins the section before it",
       "[A]\n[Begin BKP File]\nx\n[End BKP File]\nt=1\nu=2\n",
       [](CPackageEdit& e) { e.ClearBackup().RemoveKey("A", "t"); }, "[A]\nu=2\n"},
      {"a block removed, then set, goes at the end",
       "[A]\n[Begin BKP File]\nx\n[End BKP File]\nt=1\n",
       [](CPackageEdit& e) { e.ClearBackup().EmbedBackup({"n"}); },
       "[A]\nt=1\n[Begin BKP File]\r\nn\r\n[End BKP File]"},
      {"a block set, then removed", "[A]\n",
       [](CPackageEdit& e) { e.EmbedBackup({"x"}).ClearBackup(); }, "[A]\n"},
      {"behind a byte-order mark the block stays a block",
       "\xEF\xBB\xBF[A]\r\nk=1\r\n[Begin BKP File]\r\nx\r\n[End BKP File]",
       [](CPackageEdit& e) { e.RemoveSection("A"); },
       "\xEF\xBB\xBF\r\n[Begin BKP File]\r\nx\r\n[End BKP File]"},
      {"a key taken out from behind a lone CR leaves the block a block",
       "[A]\rk=1\n[Begin BKP File]\r\nx\r\n[End BKP File]\r\n",
       [](CPackageEdit& e) { e.RemoveKey("A", "k"); },
       "[A]\r\n[Begin BKP File]\r\nx\r\n[End BKP File]\r\n"},
      {"a section taken out from behind a lone CR leaves the block a block",
       "[A]\rk=1\r[B]\rj=2\n[Begin BKP File]\r\nx\r\n[End BKP File]\r\n",
       [](CPackageEdit& e) { e.RemoveSection("B"); },
       "[A]\rk=1\r\n[Begin BKP File]\r\nx\r\n[End BKP File]\r\n"},
      {"a key taken out after a block set behind a last line ending at a lone CR", "[B]\nk=1\r",
       [](CPackageEdit& e) { e.EmbedBackup({"x"}).RemoveKey("B", "k"); },
       "[B]\n\r\n[Begin BKP File]\r\nx\r\n[End BKP File]"},
      {"a section taken out from before a marker inside a line opens no block",
       "[B]\nk=1\r[Begin BKP File]\nx\n", [](CPackageEdit& e) { e.RemoveSection("B"); },
       "[Begin BKP File]\r\r\nx\n"},
      {"sections taken out from both sides of a marker inside a line open no block",
       "[B]\r[Begin BKP File]\r[A]\n[C]\n",
       [](CPackageEdit& e) { e.RemoveSection("A").RemoveSection("B"); },
       "[Begin BKP File]\r\r\n[C]\n"},
      {"behind a byte-order mark, a marker left alone in its line gets its CRs as well",
       "\xEF\xBB\xBF[B]\n[Begin BKP File]\r[A]\n",
       [](CPackageEdit& e) { e.RemoveSection("A").RemoveSection("B"); },
       "\xEF\xBB\xBF[Begin BKP File]\r\r\n"},
      {"a marker left at the end of the file behind a lone CR opens no block",
       "[B]\r[Begin BKP File]", [](CPackageEdit& e) { e.RemoveSection("B"); },
       "[Begin BKP File]\r"},
      {"a section taken out from behind a marker inside a line opens no block",
       "[Begin BKP File]\r[A]\r\n[Begin BKP File]\r\nx\r\n[End BKP File]\r\n",
       [](CPackageEdit& e) { e.RemoveSection("A"); },
       "[Begin BKP File]\r\r\n[Begin BKP File]\r\nx\r\n[End BKP File]\r\n"},
      {"sections taken out from behind a marker and a lone CR line",
       "[Begin BKP File]\r[X]\r[A]\nk=1\n[Begin BKP File]\nx\n[End BKP File]\n",
       [](CPackageEdit& e) { e.RemoveSection("X").RemoveSection("A"); },
       "[Begin BKP File]\r\r\n[Begin BKP File]\nx\n[End BKP File]\n"},
      {"started empty", details,
       [](CPackageEdit& e) { e.StartEmpty().Set(layout::kFlashSection, "CalcRoutine", "F"); },
       "[Flash]\r\nCalcRoutine=F\r\n"},
      {"changes apply in order", details,
       [](CPackageEdit& e) {
         e.Set(layout::kDetailsSection, layout::kObjectTypeKey, "3")
             .RemoveKey(layout::kDetailsSection, layout::kObjectTypeKey)
             .Set(layout::kDetailsSection, layout::kObjectTypeKey, "4");
       },
       "[Property Package Details]\r\nObject Type=4\r\n"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path());
    ASSERT_TRUE(CommitOn(c.before, c.changes)) << m_failure.message;
    EXPECT_FALSE(m_failure);
    EXPECT_FALSE(LastFailure());
    EXPECT_EQ(ReadBytes(Path()), c.after);
  }
}

// Random packages and random changes: one transaction of them all leaves
// the bytes that one transaction per change leaves, so that gathering the
// changes into one load and one save changes nothing but the cost. Values
// hold no blanks or quotes, so that each is stored as it is written.
// Besides the line ends of either kind, headers sometimes end at a lone CR
// and a begin marker's look-alike stands inside a line.
class CChangeMaker {
 public:
  explicit CChangeMaker(unsigned seed) : m_random(seed) {}

  std::string Package() {
    std::string text = Below(4) == 0 ? "\xEF\xBB\xBF" : "";
    const char* const end = Below(2) == 0 ? "\r\n" : "\n";
    for (unsigned section = Below(5); section > 0; --section) {
      // Now and then a begin marker's look-alike inside a longer line, and
      // headers that end at a lone CR, as taking lines out must handle.
      if (Below(4) == 0) text += "[Begin BKP File]\r";
      text += "[" + Section() + "]" + (Below(4) == 0 ? "\r" : end);
      for (unsigned entry = Below(4); entry > 0; --entry) text += Key() + "=" + Value() + end;
    }
    if (Below(2) == 0) text += std::string("[Begin BKP File]") + end + "raw" + end;
    if (Below(2) == 0) text += std::string("[End BKP File]") + end + Key() + "=" + Value() + end;
    return text;
  }

  Changes Change() {
    const std::string section = Section();
    const std::string key = Key();
    const std::string value = Value();
    switch (Below(6)) {
      case 0:
        return [=](CPackageEdit& e) { e.RemoveKey(section, key); };
      case 1:
        return [=](CPackageEdit& e) { e.RemoveSection(section); };
      case 2:
        return [names = Names()](CPackageEdit& e) { e.SetPropertyList(names); };
      case 3:
        return [lines = Names()](CPackageEdit& e) { e.EmbedBackup(lines); };
      case 4:
        return [](CPackageEdit& e) { e.ClearBackup(); };
      default:
        return [=](CPackageEdit& e) { e.Set(section, key, value); };
    }
  }

  unsigned Below(unsigned bound) {
    return std::uniform_int_distribution<unsigned>(0, bound - 1)(m_random);
  }

 private:
  std::string Section() { return Pick({"A", "b", "B", layout::kPropertiesSection, "P1"}); }
  std::string Key() {
    return Pick({"k", "K", "j", "Property1", "Property3", "Number of Properties"});
  }
  std::string Value() { return Pick({"1", "2", "v", "P1"}); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (unsigned n = Below(4); n > 0; --n) names.push_back(Pick({"P1", "P2", "x"}));
    return names;
  }
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Below(static_cast<unsigned>(choices.size())));
  }

  std::mt19937 m_random;
};

TEST_F(PackageEditTest, OneTransactionOfManyChangesEqualsOneTransactionEach) {
  for (unsigned seed = 0; seed < 600; ++seed) {
    CChangeMaker maker(seed);
    const std::string package = maker.Package();
    std::vector<Changes> changes;
    for (unsigned n = 1 + maker.Below(6); n > 0; --n) changes.push_back(maker.Change());
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + package);
    WriteBytes(Path(), package);
    for (const Changes& change : changes)
      ASSERT_TRUE(CommitOn(nullptr, change)) << m_failure.message;
    const std::string oneEach = ReadBytes(Path());
    ASSERT_TRUE(CommitOn(package.c_str(), [&](CPackageEdit& e) {
      for (const Changes& change : changes) change(e);
    })) << m_failure.message;
    EXPECT_EQ(ReadBytes(Path()), oneEach);
  }
}

// The same block bytes as the block operation writes, on every kind of
// place a block can be in.
TEST_F(PackageEditTest, ABlockIsWrittenAsTheBlockOperationWritesIt) {
  const char* const files[] = {
      "",
      "[A]\r\nk=v\r\n",
      "[A]\nk=v",
      "[A]\r\n[Begin BKP File]\r\nold\r\n[End BKP File]",
      "\xEF\xBB\xBF",
      "[A]\n[Begin BKP File]\nold\n[End BKP File]\n\nafter\n",
      "[Begin BKP File]\r\nunended\r\n",
  };
  const std::vector<std::string> lines = {"first", "", " spaced ", "cr\rinside", "[End BKP File] "};
  for (const char* bytes : files) {
    SCOPED_TRACE(bytes);
    WriteBytes(Path(), bytes);
    CVELKFile package(Path().c_str());
    ASSERT_EQ(package.WriteBKPContents(velkfile::testing::ToArray(lines)), 1);
    const std::string written = ReadBytes(Path());
    ASSERT_TRUE(CommitOn(bytes, [&](CPackageEdit& e) { e.EmbedBackup(lines); }));
    EXPECT_EQ(ReadBytes(Path()), written);
    CStringArray read;
    ASSERT_EQ(package.ReadBKPContents(read), 1);
    EXPECT_EQ(velkfile::testing::FromArray(read), lines);
  }
}

// The block operation and the edit refuse a line by one rule: a line that
// puts the end marker on a line of the file, also after a line feed inside
// it, is refused for that reason by both, with the same message; the edit
// refuses any other line feed because the line would not read back whole.
TEST_F(PackageEditTest, ALineThatWouldEndTheBlockIsRefusedAlikeByBothWrites) {
  const char* const existing = "[A]\r\nk=v\r\n[Begin BKP File]\r\nold\r\n[End BKP File]";
  const std::vector<std::string> refused[] = {
      {"[End BKP File]"},
      {"a", "x\n[End BKP File]"},
      {"[End BKP File]\ny"},
      {"x\n[End BKP File]\ny"},
  };
  for (const std::vector<std::string>& lines : refused) {
    SCOPED_TRACE(lines.back());
    const std::string expected = Path() + ": cannot store backup line " +
                                 std::to_string(lines.size()) +
                                 ": it would read as the block's end marker \"[End BKP File]\"";
    WriteBytes(Path(), existing);
    EXPECT_EQ(CVELKFile(Path().c_str()).WriteBKPContents(velkfile::testing::ToArray(lines)), 0);
    EXPECT_EQ(LastFailure().code, ErrorCode::kValueRefused);
    EXPECT_EQ(LastFailure().message, expected);
    EXPECT_FALSE(CommitOn(existing, [&](CPackageEdit& e) { e.EmbedBackup(lines); }));
    EXPECT_EQ(m_failure.code, ErrorCode::kValueRefused);
    EXPECT_EQ(m_failure.message, expected);
    EXPECT_EQ(ReadBytes(Path()), existing);
  }
  WriteBytes(Path(), existing);
  EXPECT_EQ(CVELKFile(Path().c_str()).WriteBKPContents(velkfile::testing::ToArray({"x\ny"})), 1);
  EXPECT_FALSE(CommitOn(existing, [&](CPackageEdit& e) { e.EmbedBackup({"x\ny"}); }));
  EXPECT_NE(m_failure.message.find("holds a line feed or zero byte"), std::string::npos);
}

struct RefusalCase {
  const char* what;
  Changes changes;
  ErrorCode code;
};

Changes SetObjectType(std::string text) {
  return [text](CPackageEdit& e) { e.Set(layout::kDetailsSection, layout::kObjectTypeKey, text); };
}

TEST_F(PackageEditTest, WhatWouldReadBackDifferentlyIsRefusedAndTheFileStaysAsItWas) {
  const std::string longest(254, 'v');
  const std::string tooLong(255, 'v');
  const RefusalCase cases[] = {
      {"a value longer than reads return", [&](CPackageEdit& e) { e.Set("S", "k", tooLong); },
       ErrorCode::kValueRefused},
      {"the absence sentinel", [](CPackageEdit& e) { e.Set("S", "k", "Invalid"); },
       ErrorCode::kValueRefused},
      {"a line feed", [](CPackageEdit& e) { e.Set("S", "k", "a\nb"); }, ErrorCode::kValueRefused},
      {"a carriage return", [](CPackageEdit& e) { e.Set("S", "k", "a\rb"); },
       ErrorCode::kValueRefused},
      {"a zero byte", [](CPackageEdit& e) { e.Set("S", "k", "a\0b"s); }, ErrorCode::kValueRefused},
      {"'=' in a key", [](CPackageEdit& e) { e.Set("S", "k=j", "v"); }, ErrorCode::kNameRefused},
      {"']' in a section", [](CPackageEdit& e) { e.Set("S]", "k", "v"); }, ErrorCode::kNameRefused},
      {"a block marker for a section",
       [](CPackageEdit& e) { e.Set(layout::kBlockEndWords, "k", "v"); }, ErrorCode::kNameRefused},
      {"a property that can never be a section",
       [](CPackageEdit& e) {
         e.SetPropertyList({"A", "B]"});
       },
       ErrorCode::kNameRefused},
      {"an empty property name",
       [](CPackageEdit& e) {
         e.SetPropertyList({"A", ""});
       },
       ErrorCode::kValueRefused},
      {"a property named as the sentinel", [](CPackageEdit& e) { e.SetPropertyList({"Invalid"}); },
       ErrorCode::kValueRefused},
      {"a long property name", [&](CPackageEdit& e) { e.SetPropertyList({tooLong}); },
       ErrorCode::kValueRefused},
      {"a backup line with a line feed", [](CPackageEdit& e) { e.EmbedBackup({"a\nb"}); },
       ErrorCode::kValueRefused},
      {"a backup line that ends the block",
       [](CPackageEdit& e) { e.EmbedBackup({"[End BKP File]"}); }, ErrorCode::kValueRefused},
      {"an object type that is no number", SetObjectType("12abc"), ErrorCode::kValueRefused},
      {"an empty object type", SetObjectType(""), ErrorCode::kValueRefused},
      {"an object type with a leading zero, under names spelt as reads match them",
       [](CPackageEdit& e) { e.Set(" property package DETAILS", "object type ", "007"); },
       ErrorCode::kValueRefused},
      {"an object type with a plus sign", SetObjectType("+7"), ErrorCode::kValueRefused},
      {"an object type padded with blanks", SetObjectType(" 7"), ErrorCode::kValueRefused},
      {"an object type of minus zero", SetObjectType("-0"), ErrorCode::kValueRefused},
      {"an object type beyond int", SetObjectType("2147483648"), ErrorCode::kValueRefused},
      {"a refusal after good changes applies none of them",
       [&](CPackageEdit& e) {
         e.Set("S", "k", longest).RemoveSection("S").EmbedBackup({"x"}).Set("S", "k", tooLong);
       },
       ErrorCode::kValueRefused},
  };
  const std::string before = "[S]\r\nk=old\r\n[Begin BKP File]\r\nraw\r\n[End BKP File]";
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path(), before);
    const std::uint64_t identity = FileIdentity(Path());
    EXPECT_FALSE(CommitOn(nullptr, c.changes));
    EXPECT_EQ(m_failure.code, c.code);
    EXPECT_EQ(LastFailure().code, c.code);
    EXPECT_EQ(m_failure.path, Path());
    EXPECT_NE(m_failure.message.find(Path()), std::string::npos) << m_failure.message;
    EXPECT_EQ(m_failure.message.find('\n'), std::string::npos) << m_failure.message;
    EXPECT_EQ(ReadBytes(Path()), before);
    EXPECT_EQ(FileIdentity(Path()), identity);
  }
  ASSERT_TRUE(CommitOn(nullptr, [&](CPackageEdit& e) { e.Set("S", "k", longest); }));
  char buffer[256];
  EXPECT_EQ(velkfile::profile::GetPrivateProfileStringA("S", "k", "", buffer, 255, Path().c_str()),
            254u);
}

TEST_F(PackageEditTest, AFailedSaveLeavesTheFileAsItWas) {
  struct Fault {
    faults::Op op;
    int error;
    ErrorCode code;
  };
  // The seam reports the system's own codes: errno values, or Windows'.
  const Fault cases[] = {
#if defined(_WIN32)
    {faults::Op::kWrite, ERROR_DISK_FULL, ErrorCode::kNoSpace},
    {faults::Op::kSync, ERROR_WRITE_FAULT, ErrorCode::kWriteError},
    {faults::Op::kRename, ERROR_ACCESS_DENIED, ErrorCode::kPermissionDenied},
    {faults::Op::kRead, ERROR_READ_FAULT, ErrorCode::kReadError},
#else
    {faults::Op::kWrite, ENOSPC, ErrorCode::kNoSpace},
    {faults::Op::kSync, EIO, ErrorCode::kWriteError},
    {faults::Op::kRename, EACCES, ErrorCode::kPermissionDenied},
    {faults::Op::kRead, EIO, ErrorCode::kReadError},
#endif
  };
  const std::string before = "[S]\r\nk=old\r\n";
  for (const Fault& c : cases) {
    SCOPED_TRACE(c.error);
    WriteBytes(Path(), before);
    {
      const velkfile::testing::FaultGuard fault(c.op, 1, c.error);
      EXPECT_FALSE(
          CommitOn(nullptr, [](CPackageEdit& e) { e.Set("S", "k", "new").EmbedBackup({"b"}); }));
    }
    EXPECT_EQ(m_failure.code, c.code);
    EXPECT_EQ(m_failure.systemError, c.error);
    EXPECT_EQ(ReadBytes(Path()), before);
    EXPECT_EQ(velkfile::testing::DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
  }
}

#if !defined(_WIN32)
TEST_F(PackageEditTest, OnlyARegularFileIsEverReplaced) {
  ASSERT_EQ(mkfifo(File("fifo.pkg").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(File("dir.pkg").c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo.pkg", File("link.pkg").c_str()), 0);
  for (const char* name : {"fifo.pkg", "dir.pkg", "link.pkg"}) {
    SCOPED_TRACE(name);
    CPackageEdit edit(File(name));
    edit.StartEmpty().Set("S", "k", "v");
    EXPECT_FALSE(edit.Commit());
    EXPECT_EQ(edit.CommitFailure().code, ErrorCode::kNotRegularFile);
  }
  struct stat info {};
  ASSERT_EQ(stat(File("fifo.pkg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(File("link.pkg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST_F(PackageEditTest, AnExistingFileIsNeverTakenForANewOne) {
  WriteBytes(Path(), "[S]\nk=v\n");
  EXPECT_FALSE(CommitOn(nullptr, [](CPackageEdit& e) { e.RequireNew().Set("S", "k", "w"); }));
  EXPECT_EQ(m_failure.code, ErrorCode::kAlreadyExists);
  EXPECT_EQ(ReadBytes(Path()), "[S]\nk=v\n");
  std::filesystem::remove(Path());
  EXPECT_TRUE(CommitOn(nullptr, [](CPackageEdit& e) { e.RequireNew().Set("S", "k", "w"); }));
  EXPECT_EQ(ReadBytes(Path()), "[S]\r\nk=w\r\n");
}

// An edit of an existing file never creates one: neither where nothing is
// nor behind a link that leads nowhere.
TEST_F(PackageEditTest, AMissingFileIsNeverMadeByAnEditOfAnExistingOne) {
  std::vector<std::string> paths = {Path()};
  std::error_code error;
  std::filesystem::create_symlink("gone.pkg", File("dangling.pkg"), error);
  if (!error) paths.push_back(File("dangling.pkg"));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    CPackageEdit edit(path);
    EXPECT_FALSE(edit.RequireExisting().Set("S", "k", "w").Commit());
    EXPECT_EQ(edit.CommitFailure().code, ErrorCode::kNotFound);
    EXPECT_FALSE(Exists(Path()));
    EXPECT_FALSE(Exists(File("gone.pkg")));
  }
  EXPECT_TRUE(
      CommitOn("[S]\nk=v\n", [](CPackageEdit& e) { e.RequireExisting().Set("S", "k", "w"); }));
  EXPECT_EQ(ReadBytes(Path()), "[S]\nk=w\n");
}

TEST_F(PackageEditTest, PermissionsAndOwnerAreKeptAndAnUnchangedFileIsNotSaved) {
  WriteBytes(Path(), "[S]\nk=v\n");
  ASSERT_EQ(chmod(Path().c_str(), 0600), 0);
  ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
  const std::uint64_t identity = FileIdentity(Path());
  ASSERT_TRUE(CommitOn(nullptr, [](CPackageEdit& e) { e.Set("S", "k", "v").RemoveKey("S", "j"); }));
  EXPECT_EQ(FileIdentity(Path()), identity);
  ASSERT_TRUE(CommitOn(nullptr, [](CPackageEdit& e) { e.Set("S", "k", "w"); }));
  EXPECT_NE(FileIdentity(Path()), identity);
  struct stat info {};
  ASSERT_EQ(stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(PackageEditTest, ALinkStaysALinkAndItsTargetTakesTheEdit) {
  WriteBytes(Path(), "[S]\nk=v\n");
  ASSERT_EQ(symlink("Water.pkg", File("link.pkg").c_str()), 0);
  CPackageEdit edit(File("link.pkg"));
  edit.Set("S", "k", "w");
  ASSERT_TRUE(edit.Commit()) << edit.CommitFailure().message;
  struct stat info {};
  ASSERT_EQ(lstat(File("link.pkg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadBytes(Path()), "[S]\nk=w\n");
}

// A user who may read the package but not write beside it: the system's
// refusal comes back as the failure, and the package stays as it was.
TEST_F(PackageEditTest, TheSystemsRefusalIsTheFailure) {
  const std::string before = "[S]\nk=v\n";
  WriteBytes(Path(), before);
  ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  const int denied = velkfile::testing::RunInChild([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    CPackageEdit edit(Path());
    edit.Set("S", "k", "w").EmbedBackup({"b"});
    if (edit.Commit()) return 1;
    const velkfile::Failure& failure = edit.CommitFailure();
    return failure.code == ErrorCode::kPermissionDenied && failure.systemError == EACCES &&
                   LastFailure().code == ErrorCode::kPermissionDenied
               ? 0
               : 3;
  });
  EXPECT_EQ(denied, 0);
  EXPECT_EQ(ReadBytes(Path()), before);
  EXPECT_EQ(velkfile::testing::DirectoryEntries(Dir()), std::vector<std::string>{"Water.pkg"});
}
#endif

// Every write of the library takes the file's update lock, so a write that
// runs while a transaction holds its load is neither overwritten by the
// transaction's save nor lost.
TEST_F(PackageEditTest, LibraryWritesDuringTransactionsAreNeverLost) {
  constexpr int kKeys = 60;
  std::thread writer(
      [&] { EXPECT_TRUE(velkfile::testing::WriteTaggedKeys(Path(), "lib", kKeys)); });
  for (int round = 0; round < kKeys; ++round) {
    CPackageEdit edit(Path());
    edit.Set("Edits", "round" + std::to_string(round), std::to_string(round))
        .SetPropertyList({"A" + std::to_string(round)})
        .EmbedBackup({std::to_string(round)});
    ASSERT_TRUE(edit.Commit()) << edit.CommitFailure().message;
  }
  writer.join();
  EXPECT_TRUE(velkfile::testing::HasTaggedKeys(Path(), "lib", kKeys));
  char buffer[256];
  for (int round = 0; round < kKeys; ++round) {
    const std::string key = "round" + std::to_string(round);
    velkfile::profile::GetPrivateProfileStringA("Edits", key.c_str(), "", buffer, 255,
                                                Path().c_str());
    EXPECT_EQ(buffer, std::to_string(round));
  }
}

}  // namespace
