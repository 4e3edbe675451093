// The platform seam's table of system calls: every entry can be failed, and
// a failure of each is handled as the system's own would be.

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/narrow_text.h"
#include "platform/system_error.h"
#include "platform/system_message_box.h"
#include "platform/thread_slot.h"
#include "support/fault_guard.h"
#include "support/test_support.h"
#include "velkfile/Failure.h"

namespace {

namespace platform = velkfile::platform;
namespace faults = velkfile::platform::faults;
using velkfile::testing::CallsMade;
using velkfile::testing::DirectoryEntries;
using velkfile::testing::FaultGuard;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;

TEST(PlatformSeamTableTest, NamesEveryEntryOnce) {
  std::set<std::string> names;
  for (const faults::Entry& entry : faults::kCalls) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(faults::NameOf(entry.op), std::string(entry.name));
    EXPECT_TRUE(names.insert(entry.name).second);
  }
}

// The entries that only Windows calls, with a table of their own below.
const std::set<faults::Op> kWindowsOnly = {faults::Op::kMessageBox, faults::Op::kTextConversion,
                                           faults::Op::kCaseFolding, faults::Op::kPause};

#if !defined(_WIN32)

// What a thread slot made now holds once a value is set in it.
std::string SetInNewSlot() {
  platform::CThreadSlot slot([](void*) {});
  int value = 0;
  const bool set = slot.Set(&value);
  return std::string(set ? "set" : "not set") + (slot.Get() == nullptr ? ", reads null" : "");
}

// The code of the library's failure record as a thread sees it on its first
// call.
std::string NewThreadsFailureRecord() {
  std::string code;
  std::thread([&code] { code = velkfile::ErrorCodeName(velkfile::LastFailure().code); }).join();
  return code;
}

constexpr char kOld[] = "[S]\r\nk=old\r\n";
constexpr char kNew[] = "[S]\r\nk=new\r\n";
constexpr char kLeftover[] = ".Water.pkg.0123456789abcdef.tmp";

class PlatformSeamTest : public FileTest {
 public:
  using FileTest::File;
  std::string Path() const { return File("Water.pkg"); }

  // What a replacement of the package with kNew reports, and whether the
  // package then holds the old or the new bytes, with what else is there.
  std::string Replace() const { return Replace(Path()); }
  std::string Replace(const std::string& path) const {
    const platform::IoStatus status = platform::ReplaceFile(path, kNew);
    return Describe(status) + ", " + Contents();
  }

  std::string Contents() const {
    const std::string bytes = ReadBytes(Path());
    std::string text = bytes == kOld ? "old" : bytes == kNew ? "new" : "other bytes";
    for (const std::string& name : DirectoryEntries(Dir())) {
      if (name != "Water.pkg") text += " + " + name;
    }
    return text;
  }

  static std::string Describe(const platform::IoStatus& status) {
    if (status.ok()) return "ok";
    std::string text = "error " + std::to_string(status.error);
    if (status.cause != velkfile::ErrorCode::kNone) {
      text += std::string(" (") + velkfile::ErrorCodeName(status.cause) + ")";
    }
    return text;
  }

  // What a replacement through a link of the writer's own, in a directory
  // that everyone may write and someone else owns, reports.
  std::string ReplaceThroughSharedLink() const {
    const std::string shared = File("shared");
    const std::string link = shared + "/link.pkg";
    if (mkdir(shared.c_str(), 0777) != 0 || chown(shared.c_str(), 65534, 65534) != 0 ||
        chmod(shared.c_str(), 01777) != 0 || symlink(Path().c_str(), link.c_str()) != 0) {
      return "no shared directory";
    }
    const platform::IoStatus status = platform::ReplaceFile(link, kNew);
    unlink(link.c_str());
    rmdir(shared.c_str());
    return Describe(status) + ", " + Contents();
  }

  // What taking the package's update lock reports, and whether a dead
  // writer's leftover is still there afterwards.
  std::string Lock() const {
    WriteBytes(File(kLeftover), "half");
    platform::IoStatus status;
    {
      platform::CUpdateLock lock;
      status = lock.Acquire(Path());
    }
    return Describe(status) + ", " + Contents();
  }

 private:
  FaultGuard m_faults;
};

struct Row {
  faults::Op op;
  unsigned nth;
  // What the step reports with the entry failed.
  std::function<std::string(const PlatformSeamTest&)> step;
  std::string expected;
};

TEST_F(PlatformSeamTest, EveryEntryCanBeFailedAndItsFailureIsHandled) {
  using Op = faults::Op;
  const std::vector<Row> rows = {
      {Op::kOpen, 1,
       [](const PlatformSeamTest& t) {
         std::string bytes;
         return t.Describe(platform::ReadWholeFile(t.Path(), bytes));
       },
       "error 5"},
      {Op::kRead, 1,
       [](const PlatformSeamTest& t) {
         std::string bytes;
         return t.Describe(platform::ReadWholeFile(t.Path(), bytes));
       },
       "error 5"},
      {Op::kWrite, 1, [](const PlatformSeamTest& t) { return t.Replace(); }, "error 5, old"},
      {Op::kSync, 1, [](const PlatformSeamTest& t) { return t.Replace(); }, "error 5, old"},
      {Op::kRename, 1, [](const PlatformSeamTest& t) { return t.Replace(); }, "error 5, old"},
      // The new content's own close is the first.
      {Op::kClose, 1, [](const PlatformSeamTest& t) { return t.Replace(); }, "error 5, old"},
      {Op::kLock, 1, [](const PlatformSeamTest& t) { return t.Lock(); },
       std::string("error 5 (lock-not-taken), old + ") + kLeftover},
      // Closing the directory releases the lock all the same: it can be
      // taken again at once.
      {Op::kUnlock, 1,
       [](const PlatformSeamTest& t) {
         t.Lock();
         return t.Lock();
       },
       "ok, old"},
      {Op::kSetMode, 1, [](const PlatformSeamTest& t) { return t.Replace(); }, "error 5, old"},
      {Op::kOpenDirectory, 1, [](const PlatformSeamTest& t) { return t.Lock(); },
       std::string("error 5 (lock-not-taken), old + ") + kLeftover},
      // The listing for leftovers is the second.
      {Op::kOpenDirectory, 2, [](const PlatformSeamTest& t) { return t.Lock(); },
       std::string("ok, old + ") + kLeftover},
      // The rename has happened: a directory that cannot be flushed leaves
      // the new content in place, and says that it may not be durable.
      {Op::kSyncDirectory, 1, [](const PlatformSeamTest& t) { return t.Replace(); },
       "error 5 (not-durable), new"},
      {Op::kReadDirectory, 1, [](const PlatformSeamTest& t) { return t.Lock(); },
       std::string("ok, old + ") + kLeftover},
      {Op::kRemove, 1, [](const PlatformSeamTest& t) { return t.Lock(); },
       std::string("ok, old + ") + kLeftover},
      {Op::kStat, 1,
       [](const PlatformSeamTest& t) {
         platform::FileKind kind = platform::FileKind::kMissing;
         return t.Describe(platform::Inspect(t.Path(), kind));
       },
       "error 5"},
      {Op::kResolvePath, 1,
       [](const PlatformSeamTest& t) {
         if (symlink("Water.pkg", t.File("link.pkg").c_str()) != 0) return std::string("no link");
         return t.Replace(t.File("link.pkg"));
       },
       "error 5, old + link.pkg"},
      {Op::kAccess, 1, [](const PlatformSeamTest& t) { return t.Replace(); }, "error 5, old"},
      {Op::kSeek, 1,
       [](const PlatformSeamTest& t) {
         platform::CInputFile file;
         const platform::IoStatus opened = file.Open(t.Path());
         return t.Describe(opened.ok() ? file.Seek(2) : opened);
       },
       "error 5"},
      {Op::kClock, 1,
       [](const PlatformSeamTest&) {
         return platform::ClockNow() < 1'000'000'000 ? std::string("no time") : "a time";
       },
       "no time"},
      // A file system that cannot be asked about counts as another machine's.
      {Op::kFileSystem, 1,
       [](const PlatformSeamTest& t) {
         platform::CInputFile file;
         const platform::IoStatus status = file.Open(t.Path());
         return t.Describe(status) + (file.IsOnLocalFileSystem() ? ", local" : ", not local");
       },
       "ok, not local"},
      {Op::kStandardError, 1,
       [](const PlatformSeamTest&) {
         const int written =
             CallsMade(Op::kStandardError, [] { platform::WriteToStandardError("seam test\n"); });
         return std::to_string(written) + " written";
       },
       "0 written"},
      // A figure that cannot be had counts as no limit, as the system's own
      // failure to give one does.
      {Op::kMemoryFigures, 1,
       [](const PlatformSeamTest&) {
         faults::FailNth(Op::kMemoryFigures, 1, EIO, true);
         return platform::detail::SystemAvailableMemoryBytes() == UINT64_MAX ? std::string("none")
                                                                             : "a figure";
       },
       "none"},
      {Op::kThreadSlot, 1, [](const PlatformSeamTest&) { return SetInNewSlot(); },
       "not set, reads null"},
      {Op::kThreadValue, 1, [](const PlatformSeamTest&) { return SetInNewSlot(); },
       "not set, reads null"},
      // A thread whose record cannot be kept sees the shared one that says
      // memory ran out.
      {Op::kThreadValue, 1, [](const PlatformSeamTest&) { return NewThreadsFailureRecord(); },
       "out-of-memory"},
      {Op::kErrorText, 1, [](const PlatformSeamTest&) { return platform::SystemErrorText(ENOSPC); },
       "error " + std::to_string(ENOSPC)},
      // In a directory that everyone may write, a link is then followed only
      // when it is the directory owner's.
      {Op::kUserId, 1, [](const PlatformSeamTest& t) { return t.ReplaceThroughSharedLink(); },
       "error 13 (link-refused), old"},
  };
  std::set<Op> covered(kWindowsOnly);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(faults::NameOf(row.op)) + " #" + std::to_string(row.nth));
    for (const std::string& name : DirectoryEntries(Dir())) std::remove(File(name).c_str());
    WriteBytes(Path(), kOld);
    const FaultGuard fault(row.op, row.nth, EIO);
    EXPECT_EQ(row.step(*this), row.expected);
    covered.insert(row.op);
  }
  // The owner's entry has a test of its own.
  covered.insert(Op::kSetOwner);
  for (const faults::Entry& entry : faults::kCalls) {
    EXPECT_EQ(covered.count(entry.op), 1u) << entry.name << " has no row";
  }
}

// Owner and mode go to the new content before it is flushed, so that the
// flush puts them on disk with it, before the new name reaches the disk.
TEST_F(PlatformSeamTest, OwnerAndModeAreSetBeforeTheNewContentIsFlushed) {
  using Op = faults::Op;
  WriteBytes(Path(), kOld);
  std::vector<Op> steps;
  faults::Observe(
      [](const faults::Event& event, void* context) {
        const Op step = event.op;
        if (step == Op::kSetOwner || step == Op::kSetMode || step == Op::kSync ||
            step == Op::kRename || step == Op::kSyncDirectory) {
          static_cast<std::vector<Op>*>(context)->push_back(step);
        }
      },
      &steps);
  ASSERT_EQ(Replace(), "ok, new");
  faults::Observe(nullptr, nullptr);
  const std::vector<Op> expected = {Op::kSetOwner, Op::kSetMode, Op::kSync, Op::kRename,
                                    Op::kSyncDirectory};
  EXPECT_EQ(steps, expected);
}

// A replacement that cannot give the file back to its owner keeps the
// permission bits but not the setuid and setgid bits, which would otherwise
// run with the writer's rights.
TEST_F(PlatformSeamTest, AnOwnerThatCannotBeRestoredTakesTheSetuidBitWithIt) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user takes root";
  WriteBytes(Path(), kOld);
  ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(Path().c_str(), 06755), 0);
  {
    const FaultGuard fault(faults::Op::kSetOwner, 1, EPERM);
    ASSERT_EQ(Replace(), "ok, new");
  }
  struct stat info {};
  ASSERT_EQ(stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777u, 0755u);
  EXPECT_EQ(info.st_uid, 0u);
  WriteBytes(Path(), kOld);
  ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(Path().c_str(), 06755), 0);
  ASSERT_EQ(Replace(), "ok, new");
  ASSERT_EQ(stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777u, 06755u);
  EXPECT_EQ(info.st_uid, 65534u);
}

#else

// What the entries that only Windows calls do when they fail.
TEST(PlatformSeamWindowsTest, EveryWindowsEntryCanBeFailedAndItsFailureIsHandled) {
  using Op = faults::Op;
  struct WindowsRow {
    Op op;
    std::function<std::string()> step;
    std::string expected;
  };
  const std::vector<WindowsRow> rows = {
      // A box that cannot be shown puts the text and a line end on standard
      // error, and counts as read.
      {Op::kMessageBox,
       [] {
         int chosen = 0;
         const int written = CallsMade(Op::kStandardError, [&chosen] {
           chosen = platform::ShowSystemMessageBox("seam test", MB_OK);
         });
         return std::to_string(chosen) + " chosen, " + (written > 0 ? "written" : "not written");
       },
       "1 chosen, written"},
      {Op::kTextConversion,
       [] {
         std::u16string wide;
         return std::string(platform::NarrowToUtf16("abc", wide) ? "converted" : "refused");
       },
       "refused"},
      // The text keeps its lines, names and length.
      {Op::kTextConversion,
       [] {
         std::string narrow;
         platform::Utf16ToNarrow(u"k\u00e9\u4e00=v", narrow);
         return narrow;
       },
       "k?"
       "?=v"},
      // ASCII letters are still folded: a pipe's name is told by its form.
      {Op::kCaseFolding,
       [] {
         platform::FileStamp stamp;
         const platform::IoStatus status = platform::StampOf(R"(\\.\PIPE\velkfile)", stamp);
         return std::to_string(status.error);
       },
       std::to_string(ERROR_INVALID_FUNCTION)},
  };
  std::set<Op> covered;
  for (const WindowsRow& row : rows) {
    SCOPED_TRACE(faults::NameOf(row.op));
    const FaultGuard fault(row.op, 1, ERROR_GEN_FAILURE, true);
    EXPECT_EQ(row.step(), row.expected);
    covered.insert(row.op);
  }
  // A pause only sets the pace of retries, which no test can see without
  // timing it; its failure takes the next attempt at once.
  covered.insert(Op::kPause);
  EXPECT_EQ(covered, kWindowsOnly);
}

#endif

}  // namespace
