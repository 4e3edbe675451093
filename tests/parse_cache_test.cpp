// Reads served from what an earlier read of an unchanged file parsed: every
// way of changing the file is seen by the next read, a file changed a
// moment before it was read is never served from the cache, the cache keeps
// a bounded number of files and bytes, and it is shared safely by threads.
// Where the stamp cannot prove a file unchanged (another machine's file
// system, whole-second times) every read reads the file, on real file
// systems as through the seam.
//
// Whether a read was served from the cache shows by the file's opens failing
// through the fault seam: a cached read opens nothing and still finds the
// value. The seam's clock shift stands in for the wait until a file counts
// as settled.

#include "profile/parse_cache.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "profile/profile_store.h"
#include "support/fault_guard.h"
#if defined(__linux__)
#include "support/mounted_file_system.h"
#endif
#include "support/test_support.h"

namespace {

namespace faults = velkfile::platform::faults;
namespace fs = std::filesystem;
using velkfile::profile::GetPrivateProfileStringA;
using velkfile::profile::kMostCachedBytes;
using velkfile::profile::kMostCachedFiles;
using velkfile::profile::kProfileBufferChars;
using velkfile::profile::kTimestampGranularity;
using velkfile::profile::WritePrivateProfileStringA;
using velkfile::testing::FileTest;
using velkfile::testing::ReadBytes;
using velkfile::testing::WriteBytes;

constexpr std::int64_t kSecond = 1'000'000'000;

class ParseCacheTest : public FileTest {
 protected:
  const velkfile::testing::FaultGuard m_faults;

  static std::string Read(const std::string& path, const char* key = "Name") {
    char buffer[kProfileBufferChars + 1];
    GetPrivateProfileStringA("Fluid", key, "Invalid", buffer, kProfileBufferChars, path.c_str());
    return buffer;
  }

  // Lets the library's clock run ahead, so that files written now count as
  // settled when they are read.
  static void LetFilesSettle() { faults::ShiftClock(kTimestampGranularity + kSecond); }

  static void FailEveryOpen() { faults::FailNth(faults::Op::kOpen, 1, EIO, true); }
};

void OverwriteInPlace(const std::string& path, const std::string& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TEST_F(ParseCacheTest, SettledFileIsServedWithoutOpeningIt) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\n");
  LetFilesSettle();
  ASSERT_EQ(Read(path), "Water");
  FailEveryOpen();
  EXPECT_EQ(Read(path), "Water");
  EXPECT_EQ(Read(path, "Other"), "Invalid");
}

// A read that opens the file right after it was changed cannot tell a
// change in the same tick of the file system's clock from none, so it
// keeps nothing.
TEST_F(ParseCacheTest, FileChangedMomentsBeforeTheReadIsReadAnew) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\n");
  ASSERT_EQ(Read(path), "Water");
  FailEveryOpen();
  EXPECT_EQ(Read(path), "Invalid");
}

// Each way of changing a cached file, keeping whatever the way keeps (size,
// modification time, the file itself), is seen by the next read.
TEST_F(ParseCacheTest, EveryChangeOfACachedFileIsSeen) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& bytes)> change;
  };
  const Case cases[] = {
      {"in place, same size, modification time put back",
       [](const std::string& path, const std::string& bytes) {
         const fs::file_time_type modified = fs::last_write_time(path);
         OverwriteInPlace(path, bytes);
         fs::last_write_time(path, modified);
       }},
      {"replaced by a copy with the old modification time",
       [](const std::string& path, const std::string& bytes) {
         const fs::file_time_type modified = fs::last_write_time(path);
         WriteBytes(path + ".new", bytes);
         fs::last_write_time(path + ".new", modified);
         fs::rename(path + ".new", path);
       }},
      {"truncated and rewritten",
       [](const std::string& path, const std::string& bytes) { WriteBytes(path, bytes); }},
      {"written by the library",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(WritePrivateProfileStringA("Fluid", "Name", "Steam", path.c_str()), 1);
       }},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File("Water" + std::to_string(++file) + ".pkg");
    WriteBytes(path, "[Fluid]\nName=Water\n");
    LetFilesSettle();
    ASSERT_EQ(Read(path), "Water");
    ASSERT_EQ(Read(path), "Water");
    c.change(path, "[Fluid]\nName=Steam\n");
    ASSERT_EQ(ReadBytes(path), "[Fluid]\nName=Steam\n");
    EXPECT_EQ(Read(path), "Steam");
    faults::ShiftClock(0);
  }
}

// The stamp proves a file unchanged only on a local file system that keeps
// times finer than a second, for a file still before it was read; anywhere
// else every read opens the file, so a failing open fails it as it fails a
// read of a file never read before.
TEST_F(ParseCacheTest, OnlyAStampThatCanProveTheFileUnchangedSparesTheRead) {
  const struct {
    const char* name;
    bool remote;
    std::int64_t granularity;
    bool settled;
    bool served;
  } cases[] = {
      {"local, fine times, settled", false, 0, true, true},
      {"another machine's file system", true, 0, true, false},
      {"whole-second times", false, kSecond, true, false},
      {"changed a moment before the read", false, 0, false, false},
  };
  int file = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File("Water" + std::to_string(++file) + ".pkg");
    WriteBytes(path, "[Fluid]\nName=Water\n");
    faults::PretendRemoteFileSystems(c.remote);
    faults::CoarsenStampTimes(c.granularity);
    faults::ShiftClock(c.settled ? kTimestampGranularity + kSecond : 0);
    ASSERT_EQ(Read(path), "Water");
    FailEveryOpen();
    EXPECT_EQ(Read(path), c.served ? "Water" : "Invalid");
    faults::Clear();
  }
}

// The file system is asked whether it is local only where its answer
// decides whether the stamp can prove anything, and a device it called
// another machine's counts as one at the path's next read, which still
// reads the file.
TEST_F(ParseCacheTest, TheFileSystemIsAskedOnlyWhereItsAnswerCounts) {
  // Windows asks its volume more than one question, so only whether it was
  // asked at all counts.
  const auto asked = [](const std::function<void()>& step) {
    return velkfile::testing::CallsMade(faults::Op::kFileSystem, step) > 0;
  };
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\n");
  EXPECT_FALSE(asked([&] { EXPECT_EQ(Read(path), "Water"); })) << "just changed";
  faults::PretendRemoteFileSystems(true);
  LetFilesSettle();
  EXPECT_TRUE(asked([&] { EXPECT_EQ(Read(path), "Water"); })) << "settled";
  EXPECT_FALSE(asked([&] { EXPECT_EQ(Read(path), "Water"); })) << "the same device again";
  FailEveryOpen();
  EXPECT_EQ(Read(path), "Invalid");
}

// With whole-second times a rewrite of the same size, its modification time
// put back, keeps the stamp as it was (the change time stays in the same
// second); so does a server whose attribute cache answers for it. The
// bytes, read anew, show the change.
TEST_F(ParseCacheTest, AChangeThatKeepsTheStampIsSeen) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\n");
  // A granularity of a thousand seconds keeps the change time where it was.
  faults::CoarsenStampTimes(1000 * kSecond);
  LetFilesSettle();
  ASSERT_EQ(Read(path), "Water");
  velkfile::platform::FileStamp before;
  ASSERT_TRUE(velkfile::platform::StampOf(path, before).ok());
  const fs::file_time_type modified = fs::last_write_time(path);
  OverwriteInPlace(path, "[Fluid]\nName=Steam\n");
  fs::last_write_time(path, modified);
  velkfile::platform::FileStamp after;
  ASSERT_TRUE(velkfile::platform::StampOf(path, after).ok());
  if (after != before) GTEST_SKIP() << "the change time crossed into the next thousand seconds";
  EXPECT_EQ(Read(path), "Steam");
}

// Where every read reads the file, the parse (and the index that a second
// lookup built) is still used again while the text is the same.
TEST_F(ParseCacheTest, AReadOfTheSameTextUsesTheEarlierParse) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\n");
  faults::PretendRemoteFileSystems(true);
  LetFilesSettle();
  const auto first = velkfile::profile::LoadForReading(path);
  EXPECT_EQ(velkfile::profile::LoadForReading(path), first);
  WriteBytes(path, "[Fluid]\nName=Steam\n");
  const auto changed = velkfile::profile::LoadForReading(path);
  EXPECT_NE(changed, first);
  EXPECT_EQ(changed->Bytes(), "[Fluid]\nName=Steam\n");
  EXPECT_EQ(velkfile::profile::LoadForReading(path), changed);
}

// Where every read reads the file, one that now holds more or less than the
// text kept for it, or the same amount that differs only at its end, is
// read as it is now.
TEST_F(ParseCacheTest, ATextThatDiffersFromTheKeptOneAnywhereIsReadAnew) {
  const std::string kept = "[Fluid]\nName=Water\n";
  const std::string changes[] = {kept + "Name=Steam\n", kept.substr(0, kept.size() - 2),
                                 kept.substr(0, kept.size() - 2) + "s\n",
                                 std::string(200'000, ';') + "\n" + kept};
  faults::PretendRemoteFileSystems(true);
  const std::string path = File("Water.pkg");
  for (const std::string& changed : changes) {
    SCOPED_TRACE(::testing::Message() << changed.size() << " bytes");
    WriteBytes(path, kept);
    const auto first = velkfile::profile::LoadForReading(path);
    ASSERT_EQ(velkfile::profile::LoadForReading(path), first);
    WriteBytes(path, changed);
    EXPECT_EQ(velkfile::profile::LoadForReading(path)->Bytes(), changed);
    WriteBytes(path, kept);
    EXPECT_EQ(velkfile::profile::LoadForReading(path)->Bytes(), kept);
  }
}

#if defined(__linux__)
// On real file systems: tmpfs keeps nanosecond times on this machine, so
// its stamps serve reads; ext2 with 128-byte inodes keeps whole seconds,
// and sshfs answers a stat from its attribute cache (with a change time
// equal to the modification time), so every read there reads the file. A
// change that keeps the stamp (the same size, the modification time put
// back, as cp -p and rsync -t leave it), and a plain change made on the
// server, are seen at the next read on each, with the library's clock
// ahead of the file system's by more than two seconds throughout.
TEST_F(ParseCacheTest, ChangesAreSeenOnRealFileSystems) {
  using velkfile::testing::FileSystemKind;
  const struct {
    FileSystemKind kind;
    bool served;
  } cases[] = {{FileSystemKind::kTmpfs, true},
               {FileSystemKind::kExt2WholeSeconds, false},
               {FileSystemKind::kSshfs, false}};
  const struct {
    const char* name;
    bool timesPutBack;
  } changes[] = {{"times put back", true}, {"plain write", false}};
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(NameOf(c.kind));
    const velkfile::testing::MountedFileSystem mounted(c.kind);
    if (!mounted.Unavailable().empty()) {
      skipped +=
          std::string(skipped.empty() ? "" : "; ") + NameOf(c.kind) + ": " + mounted.Unavailable();
      continue;
    }
    for (const auto& change : changes) {
      SCOPED_TRACE(change.name);
      const std::string name = std::string(change.name) + ".pkg";
      WriteBytes(mounted.ServerFile(name), "[Fluid]\nName=Water\n");
      LetFilesSettle();
      ASSERT_EQ(Read(mounted.File(name)), "Water");
      ASSERT_EQ(Read(mounted.File(name)), "Water");
      FailEveryOpen();
      EXPECT_EQ(Read(mounted.File(name)), c.served ? "Water" : "Invalid");
      faults::Clear();
      const fs::file_time_type modified = fs::last_write_time(mounted.ServerFile(name));
      OverwriteInPlace(mounted.ServerFile(name), "[Fluid]\nName=Steam\n");
      if (change.timesPutBack) fs::last_write_time(mounted.ServerFile(name), modified);
      EXPECT_EQ(Read(mounted.File(name)), "Steam");
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}
#endif

TEST_F(ParseCacheTest, KeepsTheMostRecentlyReadFilesUpToItsBound) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i <= kMostCachedFiles; ++i) {
    paths.push_back(File("Fluid" + std::to_string(i) + ".pkg"));
    WriteBytes(paths.back(), "[Fluid]\nName=Fluid" + std::to_string(i) + "\n");
  }
  LetFilesSettle();
  for (const std::string& path : paths) ASSERT_NE(Read(path), "Invalid");
  FailEveryOpen();
  EXPECT_EQ(Read(paths.front()), "Invalid");
  for (std::size_t i = 1; i < paths.size(); ++i) {
    EXPECT_EQ(Read(paths[i]), "Fluid" + std::to_string(i));
  }
}

// Short lines cost their index most; a file of them beyond the bound is
// read, but not kept.
TEST_F(ParseCacheTest, KeepsNoFileBeyondItsBound) {
  const std::string path = File("Long.pkg");
  std::string bytes = "[Fluid]\nName=Water\n";
  while (bytes.size() + bytes.size() / 4 * velkfile::profile::kIndexBytesPerLine <=
         kMostCachedBytes) {
    bytes += "k=\n";
  }
  WriteBytes(path, bytes);
  LetFilesSettle();
  ASSERT_EQ(Read(path), "Water");
  FailEveryOpen();
  EXPECT_EQ(Read(path), "Invalid");
}

// Readers on several threads meet a writer replacing the file under them:
// every read finds one of the values the file held, never anything else.
TEST_F(ParseCacheTest, ThreadsShareTheCacheWhileTheFileIsReplaced) {
  const std::string path = File("Water.pkg");
  WriteBytes(path, "[Fluid]\nName=Water\nPhase=Liquid\n");
  LetFilesSettle();
  std::atomic<bool> writing{true};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const char* key = t % 2 == 0 ? "Name" : "Phase";
      while (writing.load()) {
        const std::string value = Read(path, key);
        const bool known = t % 2 == 0 ? value == "Water" || value == "Steam" : value == "Liquid";
        if (!known) ++wrong;
      }
    });
  }
  // Each refused write on Windows waits for the readers first.
#if defined(_WIN32)
  constexpr int kWrites = 4;
#else
  constexpr int kWrites = 20;
#endif
  std::string last = "Water";
  int written = 0;
  for (int i = 0; i < kWrites; ++i) {
    const char* value = i % 2 == 0 ? "Steam" : "Water";
    if (WritePrivateProfileStringA("Fluid", "Name", value, path.c_str()) == 1) {
      last = value;
      ++written;
    }
  }
  writing = false;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Read(path), last);
#if defined(_WIN32)
  EXPECT_GT(written, 0);
#else
  EXPECT_EQ(written, kWrites);
#endif
}

}  // namespace
