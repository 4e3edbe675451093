// Running out of memory, and files larger than any package could be: every
// operation keeps to its documented results and exceptions, and nothing
// asks for memory in proportion to a file it refuses.

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory.h"
#include "support/fault_guard.h"
#include "support/operation_outcomes.h"
#include "support/test_support.h"
#include "velkfile/Failure.h"
#include "velkfile/MessageBox.h"
#include "velkfile/VELKFile.h"

namespace {

using velkfile::testing::Expected;
using velkfile::testing::ExpectOutcomes;
using velkfile::testing::FileIdentity;
using velkfile::testing::FileTest;
using velkfile::testing::FromArray;
using velkfile::testing::ReadBytes;
using velkfile::testing::RunOperations;
using velkfile::testing::ToArray;
using velkfile::testing::WriteBytes;
namespace platform = velkfile::platform;

// A package in which every operation finds something to read.
const std::string kPackage =
    "[Property Package Details]\r\nObject Type=3\r\nProperty Package Name=Water\r\n"
    "Property Package Description=Steam\r\n[Properties]\r\nNumber of Properties=1\r\n"
    "Property1=Density\r\n[Density]\r\nCalcRoutine=Ideal\r\nObjectDisplayName=Gas\r\n"
    "[Flash]\r\nCalcRoutine=PT\r\nObjectDisplayName=Server\r\n"
    "[Begin BKP File]\r\nsaved\r\n[End BKP File]\r\n";

// What every operation gives on the package above, for the control runs:
// each read sees the stored value, each write succeeds.
const std::vector<Expected> kOnThePackage = {
    {"ReadObjectType", "1 3"},
    {"WriteObjectType", "1"},
    {"ReadPropPkgName", "5 Water"},
    {"WritePropPkgName", "1"},
    {"ReadPropPkgDesc", "5 Steam"},
    {"WritePropPkgDesc", "1"},
    {"ReadNoOfProperties", "1 1"},
    {"WriteNoOfProperties", "1"},
    {"GetPropList", "7 Density,"},
    {"WritePropNames", "1"},
    {"ReadPropCalcRotnName", "5 Ideal"},
    {"WritePropCalcRotnName", "1"},
    {"ReadPropCalcRotnObjDispName", "3 Gas"},
    {"WritePropCalcRotnObjDispName", "1"},
    {"ReadFlashCalcRotnName", "2 PT"},
    {"WriteFlashCalcRotnName", "1"},
    {"ReadFlashCalcRotnObjDispName", "6 Server"},
    {"WriteFlashCalcRotnObjDispName", "1"},
    {"ReadBKPContents", "1 keep,saved"},
    {"WriteBKPContents", "1"},
    {"IsBKPStuffEmpty", "0"},
    {"CreateBKPFile", "1"},
};

// The names in `directory`, to tell that no temporary file was left behind.
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class MemoryTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;
};

// The resize compares with the memory the process can get now, which the
// test sets through the platform seam: a machine with plenty of memory in
// total may have little of it left.
TEST_F(MemoryTest, ResizeIsMeasuredAgainstTheMemoryAvailable) {
  constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t available;
    INT_PTR size;
    bool fits;
  } cases[] = {
      {64 * kMebibyte, 100'000, true},
      {64 * kMebibyte, 3'000'000, false},
      {0, 10, true},  // too small to be worth asking about
      {kMebibyte, 1'000'000, false},
      {std::uint64_t{1} << 40, 1'000'000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.available) + " bytes available, " + std::to_string(c.size) +
                 " elements");
    platform::faults::SetAvailableMemory(c.available);
    CStringArray names = ToArray({"keep"});
    bool raised = false;
    try {
      names.SetSize(c.size);
    } catch (CMemoryException* e) {
      e->Delete();
      raised = true;
    }
    EXPECT_EQ(raised, !c.fits);
    EXPECT_EQ(names.GetSize(), c.fits ? c.size : 1);
    EXPECT_EQ(names[0], "keep");
  }
}

// The system's own figure, read in its units: a list of a million names
// (32 MiB of elements), which any machine that runs the tests can hold,
// must fit.
TEST_F(MemoryTest, TheSystemsFigureLeavesRoomForALargeList) {
  constexpr INT_PTR kElements = 1'000'000;
  EXPECT_GT(platform::AvailableMemoryBytes(), std::uint64_t{kElements} * sizeof(CStringA));
  CStringArray names;
  names.SetSize(kElements);
  EXPECT_EQ(names.GetSize(), kElements);
}

// A file with a count that the memory left cannot hold (though the file has
// a line for each name): the list read raises CMemoryException before any
// name is read, with the caller's array as it was, and the same file reads
// in full once memory is there.
TEST_F(MemoryTest, ListTooLongForTheMemoryLeftRaisesAtOnce) {
  constexpr unsigned kCount = 200'000;
  const std::string path = File("Water.pkg");
  std::string bytes = "[Properties]\r\nNumber of Properties=" + std::to_string(kCount) +
                      "\r\nProperty1=A\r\nProperty2=B\r\n";
  for (unsigned line = 0; line < kCount; ++line) bytes += "\r\n";
  WriteBytes(path, bytes);
  CVELKFile package(path.c_str());
  platform::faults::SetAvailableMemory(std::uint64_t{kCount} * sizeof(CStringA) / 2);
  CStringArray names = ToArray({"keep"});
  try {
    package.GetPropList(names);
    ADD_FAILURE() << "GetPropList succeeded";
  } catch (CMemoryException* e) {
    e->Delete();
  }
  EXPECT_EQ(FromArray(names), std::vector<std::string>{"keep"});

  ASSERT_EQ(package.WriteNoOfProperties(2), 1);
  EXPECT_EQ(package.GetPropList(names), 1);
  EXPECT_EQ(FromArray(names), (std::vector<std::string>{"A", "B"}));
}

// The bound holds to the byte: a file of exactly the bound can be opened
// (opening reads nothing), one byte more cannot.
TEST_F(MemoryTest, TheLoadBoundIsTheLargestFileOpened) {
  const std::string path = File("sparse.pkg");
  WriteBytes(path, "");
  for (const std::uint64_t size :
       {platform::kLargestLoadableBytes, platform::kLargestLoadableBytes + 1}) {
    SCOPED_TRACE(size);
    std::filesystem::resize_file(path, size);
    platform::CInputFile input;
    const platform::IoStatus status = input.Open(path);
    if (size <= platform::kLargestLoadableBytes) {
      EXPECT_TRUE(status.ok()) << status.error;
      EXPECT_EQ(input.Size(), size);
    } else {
      EXPECT_EQ(status.error, platform::kFileTooLargeError);
      EXPECT_FALSE(input.IsOpen());
    }
  }
}

#if !defined(_WIN32)
// What the address space already holds counts against its limit: with room
// for 64 MiB more, no more than that is reported available, however much
// the machine has.
TEST_F(MemoryTest, AvailableMemoryStaysWithinTheAddressSpaceLeft) {
  if (!velkfile::testing::CanLimitAddressSpace()) GTEST_SKIP() << "no address-space limit here";
  constexpr std::uint64_t kHeadroom = std::uint64_t{64} << 20;
  const int code = velkfile::testing::RunInChild([&] {
    if (!velkfile::testing::LimitAddressSpace(kHeadroom)) return 10;
    const std::uint64_t available = platform::AvailableMemoryBytes();
    return available > 0 && available <= kHeadroom ? 0 : 11;
  });
  EXPECT_EQ(code, 0);
}

// With the heap exhausted, not even a new exception object can be had; the
// library then throws the one it keeps for that, and freeing it is harmless.
TEST_F(MemoryTest, ExhaustedHeapStillRaisesCMemoryException) {
  if (!velkfile::testing::CanLimitAddressSpace()) GTEST_SKIP() << "no address-space limit here";
  const int code = velkfile::testing::RunInChild([] {
    if (!velkfile::testing::LeaveOnlyMemory(0)) return 10;
    int caught = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        const CStringA grown(std::string_view("a text too long for the string's own buffer"));
        return 11;
      } catch (CMemoryException* e) {
        e->Delete();
        ++caught;
      } catch (const std::bad_alloc&) {
        return 12;
      }
    }
    return caught == 2 ? 0 : 13;
  });
  EXPECT_EQ(code, 0);
}

// With no memory at all left, the field operations still keep to their
// results: the store reports the file it cannot load as absent and a write
// that cannot be made as 0, and saying why, which takes memory too, is left
// out rather than raised.
TEST_F(MemoryTest, FieldOperationsKeepTheirResultsWithTheHeapExhausted) {
  if (!velkfile::testing::CanLimitAddressSpace()) GTEST_SKIP() << "no address-space limit here";
  const std::string path = File("Water.pkg");
  WriteBytes(path, kPackage);
  const int code = velkfile::testing::RunInChild([&] {
    CVELKFile package(path.c_str());
    const CStringA property("Density");
    const CStringA value("Real");
    CStringA output("old");
    int type = 99;
    unsigned count = 99;
    if (!velkfile::testing::LeaveOnlyMemory(0)) return 10;
    try {
      if (package.ReadObjectType(type) != 7 || type != 99) return 11;
      if (package.ReadNoOfProperties(count) != 7 || count != 99) return 12;
      if (package.ReadPropCalcRotnObjDispName(property, output) != 0) return 13;
      if (package.ReadFlashCalcRotnObjDispName(output) != 7 || output != "old") return 14;
      if (package.WriteObjectType(5) != 0) return 15;
      if (package.WritePropCalcRotnName(property, value) != 0) return 16;
    } catch (CMemoryException* e) {
      e->Delete();
      return 17;
    } catch (...) {
      return 18;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadBytes(path), kPackage);
}

// A thread's first call into the library sets up the thread's failure
// record. With no memory left for it, the call still keeps to its result,
// and the thread is told that memory ran out.
TEST_F(MemoryTest, AThreadsFirstCallNeedsNoMemory) {
  if (!velkfile::testing::CanLimitAddressSpace()) GTEST_SKIP() << "no address-space limit here";
  const std::string path = File("Water.pkg");
  WriteBytes(path, kPackage);
  const int code = velkfile::testing::RunInChild([&] {
    CVELKFile package(path.c_str());
    int go[2];
    if (pipe(go) != 0) return 10;
    int result = -1;
    bool toldWhy = false;
    // Started before memory runs out, since a thread's stack takes memory;
    // it calls the library only once none is left.
    std::thread thread([&] {
      char signal = 0;
      if (read(go[0], &signal, 1) != 1) return;
      int type = 99;
      try {
        result = package.ReadObjectType(type) == 7 && type == 99 ? 0 : 11;
      } catch (...) {
        result = 12;
      }
      toldWhy = velkfile::LastFailure().code == velkfile::ErrorCode::kOutOfMemory;
    });
    const bool starved = velkfile::testing::LeaveOnlyMemory(0);
    const char signal = 1;
    const bool signalled = write(go[1], &signal, 1) == 1;
    thread.join();
    if (!starved || !signalled) return 13;
    return result == 0 && !toldWhy ? 14 : result;
  });
  EXPECT_EQ(code, 0);
}

// A message about a failed write may have to be shown when memory has run
// out: neither a host's handler nor the default needs any to show it.
TEST_F(MemoryTest, MessagesAreShownWithTheHeapExhausted) {
  if (!velkfile::testing::CanLimitAddressSpace()) GTEST_SKIP() << "no address-space limit here";
  const int code = velkfile::testing::RunInChild([] {
    // A handler with state of its own, which the std::function keeps on
    // the heap.
    const std::array<int, 32> state{41};
    velkfile::SetMessageBoxHandler(
        [state](const char*, unsigned, unsigned) { return state[0] + 1; });
    const char* text = "Exception at velkFile.WriteString : \n28";
    if (!velkfile::testing::LeaveOnlyMemory(0)) return 10;
    try {
      if (AfxMessageBox(text) != 42) return 11;
      velkfile::SetMessageBoxHandler({});
      if (AfxMessageBox(text) != 1) return 12;
    } catch (...) {
      return 13;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// The outcomes, passed from a forked child to the test as "name\toutcome"
// lines in a file.
void SaveOutcomes(const std::map<std::string, std::string>& outcomes, const std::string& path) {
  std::string text;
  for (const auto& [name, outcome] : outcomes) text += name + "\t" + outcome + "\n";
  WriteBytes(path, text);
}

std::map<std::string, std::string> LoadOutcomes(const std::string& path) {
  std::map<std::string, std::string> outcomes;
  std::istringstream lines(ReadBytes(path));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos) outcomes[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return outcomes;
}

// Peak resident size of the calling process, in bytes.
std::uint64_t PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A package behind a 16 MiB comment line, in a child that may have 8 MiB
// more than it holds: loading the file, or reading its first line, runs out
// of memory for real. Field reads then find nothing and writes return 0, as
// the profile store reports every failure; the operations that document
// exhausted memory raise CMemoryException, never std::bad_alloc. Nothing is
// written and no temporary file is left behind.
TEST_F(MemoryTest, OutOfMemoryOperationsKeepToTheirDocumentedFailures) {
  if (!velkfile::testing::CanLimitAddressSpace()) GTEST_SKIP() << "no address-space limit here";
  const std::string path = File("Hungry.pkg");
  const std::string backup = File("backup.txt");
  const std::string bytes = ";" + std::string(std::size_t{16} << 20, 'x') + "\r\n" + kPackage;
  WriteBytes(path, bytes);
  WriteBytes(backup, "old backup\r\n");
  const std::string results = File("outcomes");
  const int code = velkfile::testing::RunInChild([&] {
    if (!velkfile::testing::LeaveOnlyMemory(std::uint64_t{8} << 20)) return 10;
    SaveOutcomes(RunOperations(path, backup), results);
    return 0;
  });
  EXPECT_EQ(code, 0);
  ExpectOutcomes(LoadOutcomes(results), {
                                            {"ReadObjectType", "7 99"},
                                            {"WriteObjectType", "0"},
                                            {"ReadPropPkgName", "7 Hungry"},
                                            {"WritePropPkgName", "0"},
                                            {"ReadPropPkgDesc", "7 old"},
                                            {"WritePropPkgDesc", "0"},
                                            {"ReadNoOfProperties", "7 99"},
                                            {"WriteNoOfProperties", "0"},
                                            {"GetPropList", "CMemoryException keep"},
                                            {"WritePropNames", "0"},
                                            {"ReadPropCalcRotnName", "7 old"},
                                            {"WritePropCalcRotnName", "0"},
                                            {"ReadPropCalcRotnObjDispName", "0 old"},
                                            {"WritePropCalcRotnObjDispName", "0"},
                                            {"ReadFlashCalcRotnName", "0 old"},
                                            {"WriteFlashCalcRotnName", "0"},
                                            {"ReadFlashCalcRotnObjDispName", "7 old"},
                                            {"WriteFlashCalcRotnObjDispName", "0"},
                                            {"ReadBKPContents", "CMemoryException keep"},
                                            {"WriteBKPContents", "CMemoryException"},
                                            {"IsBKPStuffEmpty", "CMemoryException"},
                                            {"CreateBKPFile", "CMemoryException"},
                                        });
  EXPECT_TRUE(ReadBytes(path) == bytes);
  EXPECT_EQ(ReadBytes(backup), "old backup\r\n");
  EXPECT_EQ(Entries(Dir()), (std::set<std::string>{"Hungry.pkg", "backup.txt", "outcomes"}));

  // With memory to spare, the same file is read and written as usual.
  ExpectOutcomes(RunOperations(path, backup), kOnThePackage);
}
#endif

// A file over the bound whose first bytes are a whole package, the rest a
// hole that costs no disk where the file system has sparse files. Loading it
// would need over a GiB; a child may have a quarter of that, and every
// operation must behave as for a file that cannot be read: reads find
// nothing, writes and block operations return 0, and the file stays as it
// was.
TEST_F(MemoryTest, AFileLargerThanAnyPackageIsNeverLoaded) {
  const std::string path = File("Huge.pkg");
  const std::string backup = File("backup.txt");
  WriteBytes(path, kPackage);
  WriteBytes(backup, "old backup\r\n");
  std::filesystem::resize_file(path, platform::kLargestLoadableBytes + 1);
  const std::uint64_t identity = FileIdentity(path);
#if defined(_WIN32)
  // Windows cannot hold a process to a memory limit; the outcomes alone
  // show that nothing was loaded.
  const std::map<std::string, std::string> outcomes = RunOperations(path, backup);
#else
  constexpr std::uint64_t kHeadroom = std::uint64_t{256} << 20;
  const std::string results = File("outcomes");
  const int code = velkfile::testing::RunInChild([&] {
    if (velkfile::testing::CanLimitAddressSpace() &&
        !velkfile::testing::LimitAddressSpace(kHeadroom)) {
      return 10;
    }
    const std::uint64_t peakBefore = PeakResidentBytes();
    SaveOutcomes(RunOperations(path, backup), results);
    return PeakResidentBytes() - peakBefore < kHeadroom ? 0 : 11;
  });
  EXPECT_EQ(code, 0);
  const std::map<std::string, std::string> outcomes = LoadOutcomes(results);
#endif
  ExpectOutcomes(outcomes, {
                               {"ReadObjectType", "7 99"},
                               {"WriteObjectType", "0"},
                               {"ReadPropPkgName", "7 Huge"},
                               {"WritePropPkgName", "0"},
                               {"ReadPropPkgDesc", "7 old"},
                               {"WritePropPkgDesc", "0"},
                               {"ReadNoOfProperties", "7 99"},
                               {"WriteNoOfProperties", "0"},
                               {"GetPropList", "0 "},
                               {"WritePropNames", "0"},
                               {"ReadPropCalcRotnName", "7 old"},
                               {"WritePropCalcRotnName", "0"},
                               {"ReadPropCalcRotnObjDispName", "0 old"},
                               {"WritePropCalcRotnObjDispName", "0"},
                               {"ReadFlashCalcRotnName", "0 old"},
                               {"WriteFlashCalcRotnName", "0"},
                               {"ReadFlashCalcRotnObjDispName", "7 old"},
                               {"WriteFlashCalcRotnObjDispName", "0"},
                               {"ReadBKPContents", "0 keep"},
                               {"WriteBKPContents", "0"},
                               {"IsBKPStuffEmpty", "0"},
                               {"CreateBKPFile", "0"},
                           });
  EXPECT_EQ(FileIdentity(path), identity);
  EXPECT_EQ(std::filesystem::file_size(path), platform::kLargestLoadableBytes + 1);
#if defined(_WIN32)
  EXPECT_EQ(Entries(Dir()), (std::set<std::string>{"Huge.pkg", "backup.txt"}));
#else
  EXPECT_EQ(Entries(Dir()), (std::set<std::string>{"Huge.pkg", "backup.txt", "outcomes"}));
#endif
  EXPECT_EQ(ReadBytes(backup), "old backup\r\n");

  // The operations that found nothing say why: the file is too large to
  // load, as a field or as a stream.
  CVELKFile package(path.c_str());
  int type = 99;
  for (const auto& call :
       std::vector<std::function<int()>>{[&] { return package.ReadObjectType(type); },
                                         [&] { return package.IsBKPStuffEmpty(); }}) {
    call();
    EXPECT_EQ(velkfile::LastFailure().code, velkfile::ErrorCode::kOutOfMemory);
    EXPECT_EQ(velkfile::LastFailure().systemError, platform::kFileTooLargeError);
    EXPECT_EQ(velkfile::LastFailure().path, path);
  }

  // The same bytes cut back to the package are read and written as usual.
  std::filesystem::resize_file(path, kPackage.size());
  ExpectOutcomes(RunOperations(path, backup), kOnThePackage);
}

}  // namespace
