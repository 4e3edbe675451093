// Power cuts at every step of every write: whatever a file system that keeps
// only what was flushed may leave, the written file reads as its old or its
// new bytes with its mode and owner, a write that returned is durable, and
// the next write clears what a cut write left behind.

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/fault_guard.h"
#include "support/power_loss.h"
#include "support/test_support.h"
#include "velkfile/Package.h"
#include "velkfile/VELKFile.h"

namespace {

namespace faults = velkfile::platform::faults;
using velkfile::testing::CheckPowerLoss;
using velkfile::testing::CSeamPowerLossRecorder;
using velkfile::testing::Describe;
using velkfile::testing::DirectoryState;
using velkfile::testing::FaultGuard;
using velkfile::testing::FileTest;
using velkfile::testing::ReadDirectoryState;
using velkfile::testing::ToArray;
using velkfile::testing::WriteBytes;
using velkfile::testing::WriteDirectoryState;

constexpr char kPackage[] =
    "[Property Package Details]\r\nObject Type=3\r\nProperty Package Name=Water\r\n"
    "[Properties]\r\nNumber of Properties=1\r\nProperty1=Density\r\n"
    "[Begin BKP File]\r\nold raw\r\n[End BKP File]\r\n";
// The package's owner and mode: someone other than the writer, and bits that
// no temporary file starts with.
constexpr unsigned kOwner = 65534;
constexpr unsigned kMode = 0644;

struct WritePath {
  const char* name;
  const char* target;  // the file it writes, in the directory
  // The write, in `directory`; true when it reported success.
  std::function<bool(const std::string& directory)> write;
};

// A package made as the tool's new makes one (which has a test of its own
// with the tool): one transaction from an empty start, replacing the file.
std::function<bool(const std::string&)> NewPackage(const std::string& name) {
  return [name](const std::string& directory) {
    velkfile::CPackageEdit edit(directory + "/" + name);
    edit.StartEmpty()
        .Set("Property Package Details", "Property Package Name", "Steam")
        .SetPropertyList({"Density"});
    return edit.Commit();
  };
}

const std::vector<WritePath>& WritePaths() {
  static const std::vector<WritePath> paths = {
      {"field write", "Water.pkg",
       [](const std::string& directory) {
         return CVELKFile((directory + "/Water.pkg").c_str()).WritePropPkgDesc("Steam") == 1;
       }},
      {"list write", "Water.pkg",
       [](const std::string& directory) {
         CStringArray names = ToArray({"Density", "Enthalpy"});
         return CVELKFile((directory + "/Water.pkg").c_str()).WritePropNames(names) == 1;
       }},
      {"block write", "Water.pkg",
       [](const std::string& directory) {
         return CVELKFile((directory + "/Water.pkg").c_str())
                    .WriteBKPContents(ToArray({"new raw 1", "new raw 2"})) == 1;
       }},
      {"backup file", "Water.bkp",
       [](const std::string& directory) {
         return CVELKFile((directory + "/Water.pkg").c_str())
                    .CreateBKPFile((directory + "/Water.bkp").c_str()) == 1;
       }},
      {"edit transaction", "Water.pkg",
       [](const std::string& directory) {
         velkfile::CPackageEdit edit(directory + "/Water.pkg");
         edit.Set("Property Package Details", "Object Type", "4")
             .SetPropertyList({"Density", "Entropy"})
             .EmbedBackup({"edited raw"});
         return edit.Commit();
       }},
      {"new package", "Water.pkg", NewPackage("Water.pkg")},
      {"new package where there was none", "New.pkg", NewPackage("New.pkg")},
  };
  return paths;
}

class PowerLossTest : public FileTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "giving the package to another user takes root";
  }

  // The directory as every write starts from it.
  static void Prepare(const std::string& directory) {
    DirectoryState start;
    start["Water.pkg"] = {kPackage, kMode, kOwner, kOwner};
    start["Water.bkp"] = {"old backup\r\n", 0640, kOwner, kOwner};
    WriteDirectoryState(directory, start);
  }

  // Runs `path` with every step recorded, and checks every crash state of
  // every step; returns the first thing wrong ("" for none).
  std::string CrashAtEveryStep(const WritePath& path,
                               const std::function<void(CSeamPowerLossRecorder&)>& alter = {}) {
    Prepare(Dir());
    const DirectoryState before = ReadDirectoryState(Dir());
    CSeamPowerLossRecorder recorder(Dir());
    if (alter) alter(recorder);
    const bool succeeded = path.write(Dir());
    recorder.StopRecording();
    if (!succeeded) return "the write failed";
    const DirectoryState after = ReadDirectoryState(Dir());
    const auto old = before.find(path.target);
    const auto& written = after.at(path.target);
    if (old != before.end() &&
        (written.mode != old->second.mode || written.owner != old->second.owner)) {
      return std::string(path.target) + " lost its mode or owner: " + Describe(after);
    }
    return CheckPowerLoss(recorder, path.target, before, after, path.write);
  }
};

TEST_F(PowerLossTest, EveryWriteLeavesTheOldOrTheNewFileAtEveryStep) {
  for (const WritePath& path : WritePaths()) {
    SCOPED_TRACE(path.name);
    for (const std::string& name : velkfile::testing::DirectoryEntries(Dir())) {
      std::remove(File(name).c_str());
    }
    EXPECT_EQ(CrashAtEveryStep(path), "");
  }
}

// The model sees what a missing step would cost: each step taken out of the
// seam (or moved) makes some crash state wrong.
TEST_F(PowerLossTest, AMissingStepOfTheSaveIsCaught) {
  struct Mutation {
    const char* name;
    std::function<void(CSeamPowerLossRecorder&)> alter;
  };
  const Mutation mutations[] = {
      {"no fsync before the rename",
       [](CSeamPowerLossRecorder&) { faults::Skip(faults::Op::kSync); }},
      {"no directory sync after it",
       [](CSeamPowerLossRecorder&) { faults::Skip(faults::Op::kSyncDirectory); }},
      {"no removal of a cut write's leftovers",
       [](CSeamPowerLossRecorder&) { faults::Skip(faults::Op::kRemove); }},
      {"the mode set after the fsync",
       [](CSeamPowerLossRecorder& recorder) {
         faults::Skip(faults::Op::kSetMode);
         recorder.ChangeModeAfterSync(kMode);
       }},
  };
  for (const Mutation& mutation : mutations) {
    SCOPED_TRACE(mutation.name);
    for (const std::string& name : velkfile::testing::DirectoryEntries(Dir())) {
      std::remove(File(name).c_str());
    }
    const FaultGuard guard;
    EXPECT_NE(CrashAtEveryStep(WritePaths().front(), mutation.alter), "");
  }
}

}  // namespace

#endif
