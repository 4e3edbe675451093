// Every operation leaves the calling thread's last failure behind: the cause
// of a failure, or of a read that found nothing, in the system's words, and
// no failure at all after a call that succeeded.

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "support/fault_guard.h"
#include "support/test_support.h"
#include "velkfile/Failure.h"
#include "velkfile/Package.h"
#include "velkfile/VELKFile.h"

namespace {

namespace faults = velkfile::platform::faults;
using velkfile::ErrorCode;
using velkfile::LastFailure;
using velkfile::testing::FileTest;
using velkfile::testing::MessageBoxRecorder;
using velkfile::testing::ReadBytes;
using velkfile::testing::ToArray;
using velkfile::testing::WriteBytes;

// What the seam injects is what the system would report: errno values on
// POSIX systems, the system's own codes on Windows.
#if defined(_WIN32)
constexpr int kIoError = ERROR_IO_DEVICE;
constexpr int kDiskFull = ERROR_DISK_FULL;
#else
// The recorded code depends on the operation as well as on the error: this one is expected as
// kReadError from a failed read, kWriteError from a failed write and kNotDurable from a failed
// directory flush. A full disk is expected as kNoSpace.
constexpr int kIoError = EIO;
constexpr int kDiskFull = ENOSPC;
#endif

// The gaps are deliberate, and the cases below rest on them: there is no Property Package Name key
// and no [Flash] section, the description is empty, and Property2 is empty although the count says
// 2. The durability test also edits this text by searching for the first "3", "Property2=" and
// "raw", so an earlier occurrence of one of these would change the wrong place.
constexpr const char* kPackage =
    "[Property Package Details]\r\nObject Type=3\r\nProperty Package Description=\r\n"
    "[Properties]\r\nNumber of Properties=2\r\nProperty1=Density\r\nProperty2=\r\n"
    "[Begin BKP File]\r\nraw\r\n[End BKP File]\r\n";

class FailureCauseTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;

  std::string Path() const { return File("Water.pkg"); }
  // Builds a new object on each call, so what carries over from one operation to the next is the
  // file on disk and the thread's failure record, not the state of a CVELKFile.
  CVELKFile Package() const { return CVELKFile(Path().c_str()); }
  CVELKFile At(const std::string& path) const { return CVELKFile(path.c_str()); }
};

std::string SystemText(int error) {
  return velkfile::platform::SystemErrorText(error);
}

// What LastFailure() must hold after an operation. systemError also picks the check made on the
// message: 0 looks for inMessage, any other value looks for the system's text and ignores
// inMessage. Reading a directory, for example, is expected with EISDIR, while writing over one is
// expected with 0 and the words "not a regular file".
struct Expected {
  ErrorCode code;
  // The errno value of a failure the system reported (Windows reports its
  // own codes, so there any nonzero one will do); 0 for one the library
  // decided.
  int systemError;
  std::string path;       // the failure's path; also named in the message
  std::string inMessage;  // for a failure the library decided: a part of its message
};

// Compares the calling thread's record with `expected`. It has to run on the thread that made the
// failing call, and before that thread's next library operation, because a later operation
// replaces or clears the record.
void ExpectFailure(const Expected& expected) {
  const velkfile::Failure& failure = LastFailure();
  EXPECT_EQ(failure.code, expected.code) << velkfile::ErrorCodeName(failure.code);
  if (expected.systemError == 0) {
    EXPECT_EQ(failure.systemError, 0);
    EXPECT_NE(failure.message.find(expected.inMessage), std::string::npos) << failure.message;
  } else {
#if defined(_WIN32)
    EXPECT_NE(failure.systemError, 0);
#else
    EXPECT_EQ(failure.systemError, expected.systemError);
#endif
    // The text is looked up from the code that was recorded, not from the expected one, so the
    // check also works on Windows, where the two may differ.
    EXPECT_NE(failure.message.find(SystemText(failure.systemError)), std::string::npos)
        << failure.message;
  }
  EXPECT_EQ(failure.path, expected.path);
  EXPECT_NE(failure.message.find(expected.path), std::string::npos) << failure.message;
  // The message stays on one line even when the refused input does not, as with the value
  // "Wa\nter" in the table below.
  EXPECT_EQ(failure.message.find('\n'), std::string::npos) << failure.message;
}

// Runs each operation once and checks both its result and its record. The result alone does not
// tell the cause: an absent key gives 7 and an absent binding gives 0, yet both are kValueAbsent,
// while an empty description also gives 0 but is kValueEmpty.
TEST_F(FailureCauseTest, EachOperationRecordsWhyItFailedOrFoundNothing) {
  WriteBytes(Path(), kPackage);
  velkfile::testing::TempDir other;
  const std::string missing = File("missing.pkg");
  const std::string inMissingDir = File("no/such/dir/Water.pkg");
  const std::string directory = other.path();
  struct Case {
    const char* name;
    std::function<int()> operation;
    int result;
    Expected expected;
  };
  // The lambdas in the table capture these by reference, so they must be declared before it and
  // outlive it. They only give the reads somewhere to put a result; their contents are not
  // checked.
  int type = 0;
  unsigned count = 0;
  CStringA text;
  CStringArray lines;
  const Case cases[] = {
    {"read of a missing file",
     [&] { return At(missing).ReadObjectType(type); },
     7,
     {ErrorCode::kNotFound, ENOENT, missing, {}}},
#if !defined(_WIN32)
    {"read of a directory",
     [&] { return At(directory).ReadPropPkgDesc(text); },
     7,
     {ErrorCode::kNotRegularFile, EISDIR, directory, {}}},
#endif
    {"read of an absent key",
     [&] { return Package().ReadPropPkgName(text); },
     7,
     {ErrorCode::kValueAbsent, 0, Path(), "\"Property Package Name\""}},
    {"read of an empty value",
     [&] { return Package().ReadPropPkgDesc(text); },
     0,
     {ErrorCode::kValueEmpty, 0, Path(), "\"Property Package Description\""}},
    {"read of an absent binding",
     [&] { return Package().ReadFlashCalcRotnName(text); },
     0,
     {ErrorCode::kValueAbsent, 0, Path(), "[Flash]"}},
    {"binding read for a name that is no section",
     [&] { return Package().ReadPropCalcRotnName("Den]sity", text); },
     7,
     {ErrorCode::kNameRefused, 0, Path(), "']'"}},
    {"list that stops at an empty name",
     [&] { return Package().GetPropList(lines); },
     0,
     {ErrorCode::kValueEmpty, 0, Path(), "\"Property2\""}},
    {"count of a missing file",
     [&] { return At(missing).ReadNoOfProperties(count); },
     7,
     {ErrorCode::kNotFound, ENOENT, missing, {}}},
    {"write of a value with a line feed",
     [&] { return Package().WritePropPkgName("Wa\nter"); },
     0,
     {ErrorCode::kValueRefused, 0, Path(), "line feed"}},
    {"write of a binding for a name that is no section",
     [&] { return Package().WritePropCalcRotnObjDispName("", "Ideal"); },
     0,
     {ErrorCode::kNameRefused, 0, Path(), "empty"}},
    {"write of a list name with a zero byte",
     [&] {
       // The length is passed explicitly because a string built from the bare literal would end at
       // the zero byte and hold just "Ent". With 9 the zero byte and "halpy" stay in. It is the
       // second name, so the message must speak of Property2.
       CStringArray names = ToArray({"Density", std::string("Ent\0halpy", 9)});
       return Package().WritePropNames(names);
     },
     0,
     {ErrorCode::kValueRefused, 0, Path(), "\"Property2\": it holds a zero byte"}},
    {"write into a missing directory",
     [&] { return At(inMissingDir).WriteObjectType(1); },
     0,
     {ErrorCode::kNotFound, ENOENT, inMissingDir, {}}},
    {"write over a directory",
     [&] { return At(directory).WriteNoOfProperties(1); },
     0,
     {ErrorCode::kNotRegularFile, 0, directory, "not a regular file"}},
    {"block that would end early",
     [&] {
       // The second line equals the marker that closes the block, so if it were stored, a reader
       // would take it for the end and lose what follows. The write must be refused instead.
       return Package().WriteBKPContents(ToArray({"a", "[End BKP File]"}));
     },
     0,
     {ErrorCode::kValueRefused, 0, Path(), "[End BKP File]"}},
    {"block test on a missing file",
     [&] { return At(missing).IsBKPStuffEmpty(); },
     0,
     {ErrorCode::kNotFound, ENOENT, missing, {}}},
    {"block read of a missing file",
     [&] { return At(missing).ReadBKPContents(lines); },
     0,
     {ErrorCode::kNotFound, ENOENT, missing, {}}},
    {"backup into a missing directory",
     [&] { return Package().CreateBKPFile(inMissingDir.c_str()); },
     0,
     {ErrorCode::kNotFound, ENOENT, inMissingDir, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.operation(), c.result);
    // Has to come before the successful read below, which clears the record.
    ExpectFailure(c.expected);
    // The next call that succeeds leaves no failure behind.
    EXPECT_EQ(Package().ReadObjectType(type), 1);
    EXPECT_FALSE(LastFailure());
    EXPECT_TRUE(LastFailure().message.empty());
  }
}

TEST_F(FailureCauseTest, SucceedingOperationsLeaveNoFailure) {
  int type = 0;
  CStringA text;
  CStringArray lines;
  // The order matters: the writes come first and leave the values, the binding and the block that
  // the reads and the backup after them need in order to succeed.
  const std::function<int()> operations[] = {
      [&] { return Package().WriteObjectType(4); },
      [&] { return Package().WritePropPkgName("Water"); },
      [&] { return Package().WriteFlashCalcRotnName("PTFlash"); },
      [&] { return Package().WriteBKPContents(ToArray({"raw"})); },
      [&] { return Package().ReadObjectType(type); },
      [&] { return Package().ReadPropPkgName(text); },
      [&] { return Package().ReadFlashCalcRotnName(text); },
      [&] { return Package().ReadBKPContents(lines); },
      [&] { return Package().CreateBKPFile(File("Water.bkp").c_str()); },
  };
  for (const auto& operation : operations) {
    // Leaves a failure behind on purpose. Without it the record could be empty already, and the
    // check after the operation would pass even if a success cleared nothing.
    CVELKFile(File("missing.pkg").c_str()).ReadObjectType(type);
    ASSERT_TRUE(LastFailure());
    EXPECT_NE(operation(), 0);
    EXPECT_FALSE(LastFailure()) << LastFailure().message;
  }
}

TEST_F(FailureCauseTest, FailuresTheSeamInjectsAreRecordedInTheSystemsWords) {
  struct Case {
    const char* name;
    faults::Op op;
    int error;
    std::function<int()> operation;
    ErrorCode code;
  };
  const Case cases[] = {
      {"profile write", faults::Op::kWrite, kIoError, [&] { return Package().WriteObjectType(5); },
       ErrorCode::kWriteError},
      {"profile write on a full disk", faults::Op::kWrite, kDiskFull,
       [&] { return Package().WritePropPkgDesc("Steam"); }, ErrorCode::kNoSpace},
      {"profile read", faults::Op::kRead, kIoError,
       [&] {
         // A failed profile read returns 7 where the other operations here return 0. Mapping 7 to
         // 0 lets the loop test every case against the same value.
         int type = 0;
         return Package().ReadObjectType(type) == 7 ? 0 : 1;
       },
       ErrorCode::kReadError},
      {"block element write", faults::Op::kWrite, kDiskFull,
       [&] {
         return Package().WriteBKPContents(ToArray({"a", "b"}));
       },
       ErrorCode::kNoSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same package, whatever the case before it did to the file.
    WriteBytes(Path(), kPackage);
    const MessageBoxRecorder boxes;
    {
      // The inner scope ends the guard right after the operation, so the fault covers that one
      // call: the first read or write it makes fails with c.error.
      const velkfile::testing::FaultGuard fault(c.op, 1, c.error);
      EXPECT_EQ(c.operation(), 0);
    }
    ExpectFailure({c.code, c.error, Path(), {}});
  }
}

// A handler that calls the library while a failure is shown must not wipe
// the failure of the call that showed it.
TEST_F(FailureCauseTest, FailureShownInABoxSurvivesTheHandlersOwnCalls) {
  WriteBytes(Path(), kPackage);
  // The handler's read succeeds, and a successful call normally clears the record, so this would
  // lose the write's failure if the library did not keep it across the handler. The injected fault
  // is for writes and does not hit this read.
  velkfile::SetMessageBoxHandler([&](const char*, unsigned int, unsigned int) {
    int type = 0;
    return Package().ReadObjectType(type);
  });
  int result = 0;
  {
    const velkfile::testing::FaultGuard fault(faults::Op::kWrite, 1, kDiskFull);
    result = Package().WriteBKPContents(ToArray({"a"}));
  }
  // The handler captures this test object by reference, so it must not stay installed once the
  // test has ended.
  velkfile::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(result, 0);
  ExpectFailure({ErrorCode::kNoSpace, kDiskFull, Path(), {}});
}

TEST_F(FailureCauseTest, ExceptionsThatPassCarryTheirCauseAndLeaveItRecorded) {
  WriteBytes(Path(), kPackage);
  CStringArray lines;
  CStringA message;
  try {
    const velkfile::testing::FaultGuard fault(faults::Op::kRead, 1, kIoError);
    // An I/O error while the block is read leaves as a CFileException, unlike a missing file, for
    // which the same method returns 0. Reaching the next line therefore means that the test has
    // failed.
    Package().ReadBKPContents(lines);
    ADD_FAILURE() << "no exception";
  } catch (CFileException* e) {
    // The message is taken before Delete(), since the exception object may not be used afterwards.
    // `message` is declared outside the try block so that it can be checked after it.
    message = e->GetErrorMessage();
    e->Delete();
  }
  EXPECT_NE(message.View().find(Path()), std::string_view::npos) << message.GetString();
  EXPECT_NE(message.View().find(SystemText(kIoError)), std::string_view::npos)
      << message.GetString();
  ExpectFailure({ErrorCode::kReadError, kIoError, Path(), {}});

  const CStringArray three = ToArray({"a", "b", "c"});
  try {
    // Three elements make 0 to 2 the valid indexes, so 7 must throw, and the message must name
    // both the index and the size.
    three.GetAt(7);
    ADD_FAILURE() << "no exception";
  } catch (CInvalidArgException* e) {
    message = e->GetErrorMessage();
    e->Delete();
  }
  EXPECT_EQ(message, "Invalid argument: index 7 outside the array's 3 elements");
}

// The failure is recorded on this thread first. The other thread must start with an empty record,
// and its successful write must clear only its own, so that kNotFound is still here after the
// join.
TEST_F(FailureCauseTest, EachThreadKeepsItsOwnFailure) {
  int type = 0;
  CVELKFile(File("missing.pkg").c_str()).ReadObjectType(type);
  std::thread other([&] {
    EXPECT_FALSE(LastFailure());
    CVELKFile(Path().c_str()).WriteObjectType(2);
    EXPECT_FALSE(LastFailure());
  });
  other.join();
  EXPECT_EQ(LastFailure().code, ErrorCode::kNotFound);
}

#if !defined(_WIN32)
// Real refusals of the system: a file-size limit, and a user without the
// right to write in the package's directory.
TEST_F(FailureCauseTest, RealRefusalsOfTheSystemAreRecorded) {
  WriteBytes(Path(), kPackage);
  // The limit of 1024 bytes passed at the end is smaller than the 4096-byte value, so the write
  // fails with EFBIG, which is expected as kNoSpace just like a full disk. The record is checked
  // inside the child because it lives in that process; only the exit code comes back, with 0 for a
  // match.
  const int full = velkfile::testing::RunInChild(
      [&] {
        const int result = Package().WritePropPkgDesc(std::string(4096, 'x').c_str());
        const velkfile::Failure& failure = LastFailure();
        return result == 0 && failure.code == ErrorCode::kNoSpace && failure.systemError == EFBIG &&
                       failure.message.find(SystemText(EFBIG)) != std::string::npos
                   ? 0
                   : 1;
      },
      1024);
  EXPECT_EQ(full, 0);

  // The directory and the file belong to root; nobody may read the file but
  // not write beside it.
  ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  const int denied = velkfile::testing::RunInChild([&] {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. The separate exit code 2 tells a failed change of user, as when the tests do not
    // run as root, from a wrong result, which gives 1.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    const int result = Package().WriteObjectType(9);
    const velkfile::Failure& failure = LastFailure();
    return result == 0 && failure.code == ErrorCode::kPermissionDenied &&
                   failure.systemError == EACCES &&
                   failure.message.find(SystemText(EACCES)) != std::string::npos
               ? 0
               : 1;
  });
  EXPECT_EQ(denied, 0);
}
#endif

// The new name may not survive a power cut until its directory is on disk.
// Every write that renames reports a directory it cannot flush as a failure
// of its own, with the new content already in place.
TEST_F(FailureCauseTest, ADirectoryThatCannotBeFlushedIsReportedAsNotDurable) {
  struct Case {
    const char* name;
    faults::Op op;
    // Which call of `op` is to fail, counted from 1. It depends on how many such calls the write
    // makes before the one meant, so it must follow any change in that sequence.
    unsigned nth;
    // Whether the write reported a failure; its result, or an exception.
    std::function<bool()> write;
    std::string written;  // the file the write replaces, and what it then holds
    std::string content;
  };
  const std::string backup = File("Water.bkp");
  // Some writes report this failure by their result and others by a CFileException. This turns
  // both into true, and a result of 1 into false; an exception of another type passes through.
  const auto threw = [](const std::function<int()>& write) {
    try {
      return write() != 1;
    } catch (CFileException* e) {
      e->Delete();
      return true;
    }
  };
  // The first "3" in the package is the value of Object Type, so this is the whole file as it
  // should read once that field has become 5.
  const std::string withType5 =
      std::string(kPackage).replace(std::string(kPackage).find('3'), 1, "5");
  const Case cases[] = {
    {"field write", faults::Op::kSyncDirectory, 1,
     [&] { return Package().WriteObjectType(5) != 1; }, Path(), withType5},
    {"list write", faults::Op::kSyncDirectory, 1,
     [&] {
       CStringArray names = ToArray({"Density", "Viscosity"});
       return Package().WritePropNames(names) != 1;
     },
     Path(),
     std::string(kPackage).replace(std::string(kPackage).find("Property2="), 10,
                                   "Property2=Viscosity")},
    {"block write", faults::Op::kSyncDirectory, 1,
     [&] { return threw([&] { return Package().WriteBKPContents(ToArray({"new"})); }); }, Path(),
     std::string(kPackage).replace(std::string(kPackage).find("raw"), 3, "new")},
    {"backup file", faults::Op::kSyncDirectory, 1,
     [&] { return threw([&] { return Package().CreateBKPFile(backup.c_str()); }); }, backup,
     "raw\r\n"},
#if !defined(_WIN32)
    // The profile store's writes flush the directory their update lock holds
    // open; the backup file's stream opens it for the flush, after the lock
    // and the listing of leftovers.
    {"backup file, directory not opened", faults::Op::kOpenDirectory, 3,
     [&] { return threw([&] { return Package().CreateBKPFile(backup.c_str()); }); }, backup,
     "raw\r\n"},
#endif
    {"edit transaction", faults::Op::kSyncDirectory, 1,
     [&] {
       // Commit() reports the failure by returning false, and the edit keeps the cause itself, so
       // CommitFailure() is checked here as well as the thread's record below.
       velkfile::CPackageEdit edit(Path());
       edit.Set("Property Package Details", "Object Type", "5");
       return !edit.Commit() && edit.CommitFailure().code == ErrorCode::kNotDurable;
     },
     Path(), withType5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(Path(), kPackage);
    const MessageBoxRecorder boxes;
    {
      const velkfile::testing::FaultGuard fault(c.op, c.nth, kIoError);
      EXPECT_TRUE(c.write());
    }
    EXPECT_EQ(LastFailure().code, ErrorCode::kNotDurable) << LastFailure().message;
    // Compared exactly on Windows too, unlike in ExpectFailure, because the code was injected and
    // is known there.
    EXPECT_EQ(LastFailure().systemError, kIoError);
    EXPECT_EQ(LastFailure().path, c.written);
    EXPECT_NE(LastFailure().message.find("writing it again is safe"), std::string::npos)
        << LastFailure().message;
    // The flush comes after the rename, so a failure at this point must still leave the complete
    // new content under the final name, not the old one.
    EXPECT_EQ(ReadBytes(c.written), c.content);
  }
}

}  // namespace
